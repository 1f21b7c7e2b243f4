# encoding: utf-8
module ZUM
  # Converts a text that arrives in pieces (a file read in blocks, a pipe)
  # with the result of ZUM.convert on the whole text: for every way of
  # cutting the input into chunks, the outputs of #convert and #finish joined
  # are the bytes ZUM.convert gives for the whole, and an error is the one it
  # raises (class, message, +byte_offset+ counted from the start of the stream).
  #
  #   converter = ZUM::Converter.new(to: :utf8, from: :sjis)
  #   File.open("notes.sjis", "rb") do |f|
  #     while (block = f.read(65_536))
  #       $stdout.write(converter.convert(block))
  #     end
  #   end
  #   $stdout.write(converter.finish)
  #
  # The converter holds back the bytes after the last point where the whole
  # conversion's state is known and neutral, and converts each complete
  # piece with ZUM.convert: a line end (CR LF kept together; with MIME
  # decoding not before a continuation line that may join an encoded-word;
  # with +fold+ a blank line, since folding reflows paragraphs); on a long
  # stretch with no such line end, a point between two ASCII characters
  # outside any escape sequence, shift or encoded-word. What the pieces carry
  # from one to the next is carried by hand: the JIS set in force at a line
  # end (JIS-Roman), and for the families (:jis, :euc, :sjis) the members
  # that still read the whole result alike, which the whole conversion keeps
  # narrowing. Held back is at most about HOLD_LIMIT bytes beyond one line,
  # except what a treatment needs whole: a paragraph with +fold+, and the
  # whole text with +repair+ or <tt>mime: :b</tt> / <tt>:q</tt>.
  #
  # Without +from+, the code is decided as soon as the bytes decide it: an
  # ISO 2022 designation makes it JIS; complete lines that read as UTF-8,
  # not as EUC-JP, and that ZUM.detect takes for UTF-8 make it UTF-8 (so a
  # log read from a pipe goes out line by line); otherwise the first
  # DETECTION_WINDOW bytes are held and the code is what ZUM.detect says of
  # them (a stream shorter than that is decided on the whole, exactly as
  # ZUM.convert decides; plain ASCII before the first other byte does not
  # count towards the window). This is the one place where the result may
  # differ from ZUM.convert on the whole: its detection sees bytes the
  # window (or the first UTF-8 lines) did not, so a stream may be taken in
  # another code. A later byte that the
  # chosen code cannot read is then an error at its offset, never a silent
  # change. The encoding tags of the chunks play no part (ZUM.convert reads
  # the tag of a whole String; here the bytes are what counts), except that
  # a chunk tagged with an encoding that is not ASCII-compatible (UTF-16,
  # UTF-32) raises ArgumentError: its bytes are no code of ZUM, and a chunk
  # of them may end inside a character.
  class Converter
    # Bytes held back with no safe point before a cut is looked for between
    # two ASCII characters.
    HOLD_LIMIT = 64 * 1024
    # Bytes seen before an undecided code is decided.
    DETECTION_WINDOW = 64 * 1024

    # The UTF-8 byte-order mark, dropped at the start as ZUM.convert drops it.
    BOM = "\xEF\xBB\xBF".b.freeze
    # Bytes that keep a text plain ASCII for every code (no escape, no shift).
    NOT_PLAIN = /[\x80-\xFF\e\x0E\x0F]/n
    # A byte that is no second byte of a Shift_JIS pair.
    SJIS_NO_TRAIL = /[\x00-\x3F]/n
    # Treatments that ZUM.zum applies: the transcoder's family narrowing
    # plays no part in their result, whose tag is the widest piece's.
    CORE_TREATMENTS = %i[narrow fold rot repair ascii_escape kanji_escape].freeze
    # The keywords of ZUM.convert's common route (with +to+ and +from+).
    DIRECT_KEYWORDS = %i[mime kana newline].freeze
    # The members of each family, in the order its writer tries them.
    FAMILIES = Registry::FAMILY_MEMBERS
    # UTF-8, and the code that must not read complete lines for UTF-8 to be
    # decided early.
    EARLY_READINGS = [Encoding::UTF_8, Encoding::EUC_JP].freeze
    # A blank at the end of a text, as folding counts blanks: a space, a TAB,
    # or the ideographic space in EUC-JP, Shift_JIS, UTF-8 or a JIS kanji
    # section ("!!"); or nothing at all (the start of the text).
    BLANK_AT_END = /(?:[ \t]|\xA1\xA1|\x81\x40|\xE3\x80\x80|!!)\z|\A\z/n
    # The escape sequences of the core's grammar (codec/jis_escape.h), and
    # those of the sets read as ASCII (ASCII, JIS-Roman, ISO 646 Swedish);
    # but for ASCII itself, the designations a piece starts with when the
    # piece before left them in force.
    JIS_DESIGNATIONS = ZUM.const_get(:JIS_DESIGNATIONS)
    ASCII_DESIGNATIONS = JIS_DESIGNATIONS.select { |_, set| ZUM.const_get(:JIS_ASCII_SETS).include?(set) }.keys.freeze
    CARRIED_DESIGNATIONS = (ASCII_DESIGNATIONS - [JIS_DESIGNATIONS.key(:ascii)]).freeze
    # Held back at most while lines that hold an ESC beginning no designation
    # keep line ends from being cuts (stray_escape_before?).
    STRAY_ESCAPE_HOLD = 4 * HOLD_LIMIT
    # An ESC that begins no designation of the grammar.
    STRAY_ESCAPE = /\e(?!#{Regexp.union(JIS_DESIGNATIONS.keys.map { |d| d.delete_prefix("\e") }).source})/n
    # A designation of a set read as ASCII at the end of a text.
    JIS_TO_ASCII_AT_END = /(?:#{Regexp.union(ASCII_DESIGNATIONS).source})\z/n
    # The codes read as JIS.
    JIS_READERS = (Registry::SYMBOL_FAMILIES.select { |_, f| f == :jis }.keys +
                   ENCODING_CODES.select { |_, f| f == :jis }.keys).freeze
    private_constant :JIS_DESIGNATIONS, :ASCII_DESIGNATIONS, :CARRIED_DESIGNATIONS, :STRAY_ESCAPE_HOLD, :STRAY_ESCAPE, :BLANK_AT_END, :JIS_TO_ASCII_AT_END, :BOM, :EARLY_READINGS, :NOT_PLAIN, :SJIS_NO_TRAIL, :CORE_TREATMENTS, :DIRECT_KEYWORDS, :FAMILIES, :JIS_READERS

    # The bytes held back now: read, not yet converted.
    def held_bytesize = @held.bytesize

    # The largest number of bytes held back after a #convert returned.
    attr_reader :peak_held_bytesize

    # Takes the keywords of ZUM.convert and checks them as it does.
    def initialize(to:, from: nil, **treatments)
      @to = to
      @from = from.is_a?(String) ? Encoding.find(from) : from
      @treatments = treatments
      ZUM.convert("".b, to: to, from: from || :utf8, **treatments) # raises for what ZUM.convert refuses
      @code = @from
      @held = "".b
      @offset = 0          # stream offset of the first held byte
      @jis_set = "".b      # the designation in force where the held bytes start, if not ASCII
      @peak_held_bytesize = 0
      mime = treatments.fetch(:mime, true)
      @mime_words = mime == true
      @whole = treatments[:repair] || !(mime == true || mime == false)
      @paragraphs = treatments[:fold]
      @core = @whole || CORE_TREATMENTS.any? { |k| treatments[k] }
      # Pieces go on ZUM.convert's common route (direct_piece) unless a
      # treatment or an error handling other than the route's is asked for.
      @direct = (treatments.keys - DIRECT_KEYWORDS).empty? && [true, false].include?(mime)
      @routes = {}
      @family = FAMILIES[to] if to.is_a?(Symbol)
      # A family's writer narrows its members as it goes (but on the core's
      # route, and with fallback:, which writes its first member): each
      # piece is written by those the text before it left (@tags, the
      # transcoder's bits), as the whole text's conversion writes it there.
      @narrowing = @family && !@core && !treatments[:fallback]
      @tags = Registry::FAMILY_TAGS.fetch(Options.writer(to)) if @narrowing
      @widest = nil
      @result_encoding = nil
      @error = nil
    end

    # Converts +chunk+ (bytes; its encoding tag plays no part) and returns
    # the output that can be written so far, a binary String, possibly empty.
    # Given a +buffer+ (a String), the output replaces its contents and
    # +buffer+ is returned: its memory serves again for the next block, as
    # IO#readpartial's buffer does. Raises as ZUM.convert raises on the whole
    # text, with the offset in the stream; after an error or #finish every
    # call raises.
    def convert(chunk, buffer = nil)
      check_open
      chunk = String.try_convert(chunk) or raise TypeError, "no implicit conversion of #{chunk.class} into String"
      if WideText.tagged?(chunk)
        raise ArgumentError, "a chunk tagged #{chunk.encoding} is no bytes of a code ZUM reads, and a piece of " \
                             "it may cut a character: give its text in UTF-8 (String#encode), or its bytes (String#b)"
      end
      @held << (chunk.encoding == Encoding::BINARY ? chunk : chunk.b)
      out = output_buffer(buffer)
      guarded(out) { convert_held(out) }
      @peak_held_bytesize = @held.bytesize if @held.bytesize > @peak_held_bytesize
      out
    end

    # Converts what is held back and returns it (in +buffer+ when given, as
    # for #convert); raises where the text ends half-read (a cut character,
    # an escape sequence) as ZUM.convert does.
    def finish(buffer = nil)
      check_open
      out = output_buffer(buffer)
      guarded(out) do
        decide(@held) unless @code
        convert_piece(@held.bytesize, out) unless @held.empty?
      end
      @result_encoding = final_encoding
      @finished = true
      out
    end

    # Added to the error that #convert or #finish raises: the output of the
    # text before it that the call had not returned, to be written before
    # the error is reported (as iconv writes what it converted). Empty when
    # a later call raises the error again.
    module Converted
      # The output before the error, a binary String.
      attr_reader :converted
    end

    # The encoding ZUM.convert gives the whole result; known once #finish
    # has returned (a later character may make it wider: Windows-31J for an
    # NEC character in Shift_JIS output), nil before.
    attr_reader :result_encoding

    private

    # +buffer+ emptied, its capacity kept, or a new binary String.
    def output_buffer(buffer)
      return "".b if buffer.nil?

      ZUM.__send__(:keep_bytes, buffer, 0, 0).force_encoding(Encoding::BINARY)
    end

    # Raises the error met before, or once the conversion is finished.
    def check_open
      raise @error if @error
      raise IOError, "the conversion is finished" if @finished
    end

    # Runs the block, which appends to +out+; an error it raises carries
    # +out+ and the output of the held text before the error, and is raised
    # again, without them, by every later call.
    def guarded(out)
      yield
    rescue EncodingError => e
      out << converted_before(e)
      raise with_converted(e, out)
    end

    # Gives +error+ the output +out+ written before it (Converted), and keeps
    # a copy without it to raise again from every later call.
    def with_converted(error, out)
      error.extend(Converted).instance_variable_set(:@converted, out)
      @error = error.exception(error.message)
      @error.instance_variable_set(:@converted, "".b)
      @error.instance_variable_set(:@byte_offset, error.byte_offset) if error.respond_to?(:byte_offset)
      error
    end

    # The output of the held bytes before the line (or the stretch between
    # two safe cuts) that holds the error, or "" when there is none.
    def converted_before(error)
      return "".b unless @code && error.respond_to?(:byte_offset) && error.byte_offset

      limit = error.byte_offset - @offset
      return "".b if limit <= 0 || limit > @held.bytesize || @whole

      cut = line_cut(limit)
      cut = [cut, ascii_cut(limit)].max unless @paragraphs
      cut.positive? ? convert_piece(cut) : "".b
    rescue EncodingError
      "".b
    end

    # Decides the code when it can, then converts the held bytes up to the
    # last safe cut, appending to +out+.
    def convert_held(out)
      unless @code
        jis = Detection.jis?(@held)
        plain = !NOT_PLAIN.match?(@held)
        lines = !jis && !plain && complete_lines
        if lines && utf8_lines?(lines)
          decide(lines)
        elsif !jis && !plain && (@held.bytesize < self.class::DETECTION_WINDOW || escape_at_end?)
          return
        elsif jis
          decide(@held)
        elsif plain
          # Plain ASCII reads alike in every code: it goes on undecided.
          cut = line_cut
          cut = ascii_cut if cut.zero? && !@whole && !@paragraphs && @held.bytesize > self.class::HOLD_LIMIT
          convert_piece(cut, out, :utf8) if cut.positive?
          return
        else
          last = @held.rindex("\n")
          window = last && NOT_PLAIN.match?(@held.byteslice(0, last + 1)) ? @held.byteslice(0, last + 1) : @held
          decide(window)
        end
      end
      cut = @whole ? 0 : line_cut
      cut = ascii_cut if cut.zero? && !@whole && !@paragraphs && @held.bytesize > self.class::HOLD_LIMIT
      convert_piece(cut, out) if cut.positive?
    end

    # The held bytes up to the last line end, or nil when no line is complete.
    def complete_lines
      last = @held.rindex("\n")
      last && @held.byteslice(0, last + 1)
    end

    # True when +lines+ hold a byte other than plain ASCII, read as UTF-8
    # and not as EUC-JP, and ZUM.detect takes them for UTF-8: the code is
    # decided there, without waiting for the window, as a log in UTF-8 read
    # from a pipe needs. Between EUC-JP and Shift_JIS the window decides, as
    # ZUM.detect weighs the two on more text.
    def utf8_lines?(lines)
      return false unless NOT_PLAIN.match?(lines)
      return false unless EARLY_READINGS.map { |enc| lines.dup.force_encoding(enc).valid_encoding? } == [true, false]

      ZUM.__send__(:detected_code, lines) == :utf8
    end

    # Whether the held bytes may end in the first bytes of a designation.
    def escape_at_end?
      at = @held.rindex("\e")
      at && at > @held.bytesize - 4
    end

    # The code of the stream from +window+, as ZUM.convert decides it for a
    # whole text; a byte-order mark before UTF-8 is dropped as it drops it.
    def decide(window)
      @code = ZUM.__send__(:detected_code, window)
      return unless @code == :utf8 && @offset.zero? && @held.start_with?(BOM)

      @held = @held.byteslice(3..)
      @offset = 3
    end

    # Converts the first +size+ held bytes onto the end of +out+, drops
    # them and returns +out+. The bytes left move down in the held buffer,
    # which keeps its memory for the next block; a piece that ZUM.convert
    # converts on its common route goes straight from the held bytes into
    # +out+ (direct_piece): a stream then makes no String per block. The
    # Strings of the other route are released (String#clear) as soon as they
    # are used, rather than left to the garbage collector.
    def convert_piece(size, out = "".b, code = @code)
      unless direct_piece(size, out, code)
        piece = held_copy(size)
        source = @jis_set.empty? ? piece : @jis_set + piece
        result = Offsets.shifted(@offset - @jis_set.bytesize) { convert_text(source, code) }
        out << result.force_encoding(Encoding::BINARY)
        result.clear
        source.clear
        piece.clear
      end
      @jis_set = jis_set_after(size) if JIS_READERS.include?(code)
      ZUM.__send__(:keep_bytes, @held, size, @held.bytesize - size)
      @offset += size
      out
    end

    # A String of its own holding the first +size+ held bytes (byteslice
    # would share the held buffer for all of them).
    def held_copy(size)
      return @held.byteslice(0, size) if size < @held.bytesize

      String.new(capacity: size, encoding: Encoding::BINARY) << @held
    end

    # Converts the first +size+ held bytes onto the end of +out+ as
    # ZUM.convert converts them on its common route (ZUM.transcode_into),
    # and notes the result's tag, or into a family the members left. False,
    # +out+ as it was, where the piece takes another route: a treatment or
    # an error handling was asked for, a JIS set is carried in, the piece
    # holds an error or an encoded-word.
    def direct_piece(size, out, code)
      return false unless @direct && @jis_set.empty?

      route = (@routes[code] ||= direct_route(code))
      tag, tags = ZUM.__send__(:transcode_into, out, @held, 0, size, *route, @mime_words, @tags)
      return false unless tag

      @narrowing ? @tags = tags : note_tag(tag)
      true
    end

    # The transcoder's reader, writer and flags of ZUM.convert for pieces in +code+.
    def direct_route(code)
      reader = Options.reader(code)
      writer = Options.writer(@to)
      [reader, writer, Options.transcode_flags(reader, writer, @treatments[:kana], @treatments[:newline])]
    end

    # ZUM.convert of one piece, its tag noted (into a family, the members
    # left).
    def convert_text(source, code)
      if @narrowing
        result, @tags = ZUM.__send__(:convert_after, source, @tags, to: @to, from: code, **@treatments)
        return result
      end

      result = ZUM.convert(source, to: @to, from: code, **@treatments)
      note_tag(result.encoding)
      result
    end

    # The designation in force after the first +size+ held bytes of JIS
    # when it is one that reads ASCII bytes as characters (JIS-Roman): the
    # next piece starts with it.
    def jis_set_after(size)
      at = size.positive? && @held.rindex("\e", size - 1)
      return @jis_set unless at

      escape = @held.byteslice(at, [3, size - at].min)
      CARRIED_DESIGNATIONS.include?(escape) ? escape : "".b
    end

    # The end of the last complete line (or paragraph, with +fold+) held
    # whose end is a safe cut, or 0.
    def line_cut(limit = @held.bytesize)
      from = limit
      while from.positive?
        at = @paragraphs ? @held.rindex(/\n\r?\n/n, from - 1) : @held.rindex("\n", from - 1)
        return 0 unless at

        cut = @paragraphs ? @held.index("\n", at + 1) + 1 : at + 1
        return cut unless cut > limit || (@mime_words && joins_next_line?(cut)) || (@paragraphs && more_blank_lines?(cut)) ||
                          (@core && @held.bytesize <= STRAY_ESCAPE_HOLD && stray_escape_before?(at, cut))

        from = at
      end
      0
    end

    # Whether the line that ends at +at+ (a line end), or what follows it up
    # to +cut+, holds an ESC that begins no designation of the core's
    # grammar. The core passes such an escape's bytes on as they are, one by
    # one, and so may read the byte after them as the second of a pair: the
    # line end, which it then drops, so that a piece cut there would be
    # treated (folded, checked) as the whole text is not. Asked only while
    # less than STRAY_ESCAPE_HOLD is held: a text with such an escape on every
    # line would otherwise be held whole, each piece searched again from its
    # start; past it such a text is cut at its last line end.
    def stray_escape_before?(at, cut)
      from = at.positive? ? (@held.rindex("\n", at - 1) || -1) + 1 : 0
      @held.index(STRAY_ESCAPE, from).then { |esc| esc && esc < cut }
    end

    # Whether a cut at +cut+, after blank lines, would change what folding
    # makes of the text: folding carries its state from one line end to the
    # next, and only after a paragraph break (two line ends after text
    # that is no blank) followed by something other than a line end is it
    # where a conversion of its own starts. A line end after a blank is
    # dropped, so "ab \n\ncd" is one paragraph.
    def more_blank_lines?(cut)
      following = @held.getbyte(cut)
      return true if following.nil? || following == 0x0A || following == 0x0D

      start = cut
      start -= 1 while start.positive? && [0x0A, 0x0D].include?(@held.getbyte(start - 1))
      before = @held.byteslice([start - 8, 0].max, [start, 8].min)
      before = before.sub(JIS_TO_ASCII_AT_END, "") # the text before a return to ASCII
      before.match?(BLANK_AT_END)
    end

    # Whether an encoded-word ending the line before +cut+ may be joined with
    # one on the next line (folding white space), or the next line is unknown.
    def joins_next_line?(cut)
      # The 200 bytes from cut - 200 (or from the start), looked into in
      # place: a slice that reached the end of the held bytes would share
      # their buffer, which then stays until a collection.
      from = [cut - 200, 0].max
      at = @held.index("?=", from)
      return false unless at && at + 2 <= from + 200

      following = @held.getbyte(cut)
      following.nil? || following == 0x20 || following == 0x09
    end

    # A cut between two ASCII characters, as late as possible, that no
    # character, escape, shift, kana mark or encoded-word spans; or 0.
    def ascii_cut(limit = @held.bytesize)
      pos = limit - 1
      low = 1
      while pos >= low
        pos = @held.rindex(/[\x21-\x3C\x3E\x40-\x7E][\x21-\x3C\x3E\x40-\x7E]/n, pos - 1)
        return 0 unless pos && pos >= low - 1

        cut = pos + 1
        return cut if ascii_cut_safe?(cut)
      end
      0
    end

    # Whether no character, JIS set or encoded-word of the code spans +cut+.
    def ascii_cut_safe?(cut)
      # In Shift_JIS an ASCII letter may be the second byte of a pair: the
      # byte before the cut, or the one before that, must be none.
      return false if sjis_code? && !(SJIS_NO_TRAIL.match?(@held.byteslice(cut - 1, 1)) ||
                                      (cut >= 2 && SJIS_NO_TRAIL.match?(@held.byteslice(cut - 2, 1))))
      # Escapes are read in every code (a JIS kana designation in Shift_JIS
      # text, say): the cut must be where ASCII is in force.
      return false unless jis_ascii_at?(cut)
      return false if @mime_words && in_word?(cut)

      true
    end

    # Whether the code is Shift_JIS or Windows-31J.
    def sjis_code?
      @code == :sjis || @code == :cp932 || @code == :windows31j ||
        @code == Encoding::Shift_JIS || @code == Encoding::Windows_31J
    end

    # Whether the JIS reader is in ASCII (or JIS-Roman) at +cut+, past the
    # escape sequence that put it there.
    def jis_ascii_at?(cut)
      head = @held.byteslice(0, cut)
      shift = head.rindex(/[\e\x0E\x0F]/n)
      return @jis_set.empty? || ASCII_DESIGNATIONS.include?(@jis_set) if shift.nil?

      ASCII_DESIGNATIONS.include?(head.byteslice(shift, 3)) && cut >= shift + 4
    end

    # Whether +cut+ lies in a run of non-blank bytes that holds the start of
    # an encoded-word before it.
    def in_word?(cut)
      head = @held.byteslice(0, cut)
      blank = head.rindex(/[ \t\r\n]/n)
      token = blank ? head.byteslice(blank + 1..) : head
      token.include?("=?")
    end

    # Keeps the widest tag of the pieces' results: the whole conversion's,
    # where its writer narrows no family's members.
    def note_tag(tag)
      @widest = tag if @widest.nil? || wider?(tag, @widest)
    end

    # Whether +tag+ comes after +than+ in their family.
    def wider?(tag, than)
      order = FAMILIES.values.find { |members| members.include?(than) } or return false
      (order.index(tag) || -1) > order.index(than)
    end

    # The tag of the whole result, from what the pieces noted.
    def final_encoding
      # The first member left, as the transcoder tags a family's result.
      return @family.find { |member| @tags[Options.writer(member)] == 1 } || @family.first if @narrowing

      empty = ZUM.convert("".b, to: @to, from: @code || :utf8, **@treatments).encoding
      @widest.nil? || wider?(empty, @widest) ? empty : @widest
    end
  end

  module_function

  # Reads +input+ (an IO, or anything with +readpartial+ or +read+) in
  # blocks, converts it as ZUM.convert converts the whole text (through
  # ZUM::Converter, whose held-back bytes stay bounded) and writes each
  # converted block to +output+ (anything with +write+). Returns the number
  # of bytes written. An error is raised as ZUM.convert raises it, after the
  # output converted before it has been written.
  #
  #   File.open("big.euc", "rb") { |i| File.open("big.sjis", "wb") { |o| ZUM.convert_stream(i, o, to: :sjis) } }
  def convert_stream(input, output, to:, from: nil, **treatments)
    converter = Converter.new(to: to, from: from, **treatments)
    written = 0
    # The same Strings for every block, memory already in use and no
    # garbage that only the collector frees: the block read, and the output
    # where +output+ copies what it is given (an IO, a StringIO); another
    # writer may keep the String, and gets a new one each time.
    block = String.new(capacity: STREAM_BLOCK, encoding: Encoding::BINARY)
    reused = String.new(encoding: Encoding::BINARY) if output.is_a?(IO) || (defined?(StringIO) && output.is_a?(StringIO))
    begin
      while read_block(input, block)
        out = converter.convert(block, reused)
        written += output.write(out) unless out.empty?
      end
      out = converter.finish(reused)
    rescue EncodingError => e
      output.write(e.converted) if e.respond_to?(:converted) && !e.converted.empty?
      raise
    end
    written += output.write(out) unless out.empty?
    written
  end

  # The size of the blocks ZUM.convert_stream reads.
  STREAM_BLOCK = 256 * 1024

  # Reads the next block of +input+ into +block+; false at the end.
  def read_block(input, block)
    if input.respond_to?(:readpartial)
      input.readpartial(STREAM_BLOCK, block)
    else
      input.read(STREAM_BLOCK, block)
    end
  rescue EOFError
    false
  end
  private_class_method :read_block
end
