# encoding: utf-8
# (Stated for RDoc, which otherwise mistakes a comment that names an Encoding constant for one.)

require_relative "registry"

module ZUM
  module Mail
    # Lays out a header: plain ASCII tokens as they are, each run of tokens
    # that needs encoding (non-ASCII, or text that a reader would take for an
    # encoded-word) as B words of whole characters. Lines are folded only
    # where every reader unfolds them alike: between two encoded-words, and
    # in the blanks between two plain tokens (foldable?). Decoders differ on the
    # blank between a plain token and a word when a fold stands there
    # (RFC 2047 keeps it, Python's decode_header drops it), so a plain token
    # and the word beside it are kept on one line: a plain token before a
    # run moves to the next line when the run's first character would not
    # fit after it, and a run leaves its last characters for the next line
    # when the plain token after it would not fit. A token too long for a
    # line stays whole.
    #
    # Where a line outgrows the limit because plain tokens between two runs
    # are glued to the words on both sides, those tokens join the runs,
    # encoded with them, so that the line can fold between words: the first
    # such gap on the first such line, and the layout goes on from the last
    # word of the run before the gap, the only part of what came before that
    # the join can change. Outside unstructured fields not where a token
    # holds an RFC 5322 special: an address, a comma or a quote in From or To
    # stays plain.
    #
    # The cost is linear in the text: a run is encoded once, as a whole, and
    # kept as segments of characters of one size each, so that a word is cut
    # by arithmetic and written from slices of its bytes.
    class HeaderWriter # :nodoc:
      # Segments of an encoded run whose characters have one size: ASCII,
      # and the characters of each byte length (JIS: jis_segments).
      SEGMENTS = {
        Encoding::UTF_8 => /[\x00-\x7F]+|(?:[\xC2-\xDF][\x80-\xBF])+|(?:[\xE0-\xEF][\x80-\xBF]{2})+|(?:[\xF0-\xF4][\x80-\xBF]{3})+/n,
        Encoding::EUC_JP => /[\x00-\x7F]+|(?:[\xA1-\xFE][\xA1-\xFE]|\x8E[\xA1-\xDF])+|(?:\x8F[\xA1-\xFE][\xA1-\xFE])+/n,
        Encoding::Shift_JIS => /[\x00-\x7F]+|[\xA1-\xDF]+|(?:[\x81-\x9F\xE0-\xFC][\x40-\x7E\x80-\xFC])+/n
      }.freeze

      # A run's text as segments: [jis_kanji, bytes per character, characters, bytes]
      # (for JIS the pairs of a kanji section without their escapes).
      Run = Struct.new(:segments, :size, :blank, :after, :resume)

      # The transcoder's writer of each charset (ZUM::Registry), which writes
      # each character as String#encode does, many times faster.
      WRITERS = Registry::ENCODING_IDS.slice(Encoding::ISO_2022_JP, Encoding::EUC_JP, Encoding::Shift_JIS).freeze
      UTF8_READER = Registry::UTF8

      def initialize(name, encoding, newline)
        @prefix = "=?#{name}?B?"
        @encoding = encoding
        @newline = newline
        @jis = encoding == Encoding::ISO_2022_JP
        @joiner = "?=#{newline} #{@prefix}".b
      end

      # [kind, white space before, token] where kind is :plain or :run; a run
      # holds the blanks between its tokens. Blanks at the end are a plain
      # item without a token.
      def items(value)
        list = []
        # Tokens and the blanks between them: token, blanks, token, ..., token
        # (the first empty when the text begins with blanks, the last when it
        # ends with them).
        parts = value.split(/([ \t]+)/, -1)
        list << item("", parts[0]) unless parts.empty? || parts[0].empty?
        (1...parts.size).step(2) do |k|
          blank = parts[k]
          token = parts[k + 1]
          if token.empty?
            list << [:plain, blank, ""]
          elsif encode?(token) && list.last&.first == :run
            list.last[2] << blank << token
          else
            list << item(blank, token)
          end
        end
        list
      end

      # The header laid out for +plan+ (items), as a US-ASCII String.
      def write(plan)
        prepare(plan)
        @out = "".b
        @column = 0
        @line = 0
        @line_start = 0
        @candidate = nil # the first plain token between two runs ending on this line
        @last = nil # :plain or :word, what the output ends with
        i = 0
        resume = nil
        loop do
          joined = catch(:join) do
            while i < @kinds.size
              if @kinds[i] == :plain
                put_plain(i)
              elsif @kinds[i] == :run
                put_run(i, resume)
                resume = nil
              end
              i += 1
            end
            line_done
            return @out.force_encoding(Encoding::US_ASCII)
          end
          i, resume = join(joined)
        end
      end

      private

      def item(blank, token) = [encode?(token) ? :run : :plain, blank, token]

      def encode?(token)
        !token.ascii_only? || token.include?("=?")
      end

      # Per item: its kind, blanks, plain token or Run, the columns glued
      # after it (glued_after), and for a plain token between two runs
      # whose gap may be encoded the run before it.
      def prepare(plan)
        @kinds = plan.map(&:first)
        @blanks = plan.map { |item| item[1] }
        @tokens = plan.map { |item| item[2] }
        runs = plan.each_index.select { |i| plan[i][0] == :run }
        # All runs encoded in one call, parted by line feeds (which the text
        # has none of, and which end a JIS section as the end of a word does).
        encoded = encoded(runs.map { |i| plan[i][2] }.join("\n")).split("\n", -1)
        runs.each_with_index { |i, n| @tokens[i] = run_of(encoded[n], plan[i][1]) }
        @owner = Array.new(plan.size) # a run joined into an earlier one: that one
        @glued = glued_after_all(plan)
        @gap_before = gap_starts(plan)
      end

      # +text+ (UTF-8) in the charset, as binary bytes; a character the
      # charset has no place for raises String#encode's own error.
      def encoded(text)
        return text.b if @encoding == Encoding::UTF_8

        ZUM.send(:transcode, text, Request.new(UTF8_READER, WRITERS.fetch(@encoding), false)).b
      rescue EncodingError
        text.encode(@encoding).b
      end

      def run_of(encoded, blank)
        segments = @jis ? jis_segments(encoded) : encoded.scan(SEGMENTS.fetch(@encoding)).map { |bytes| segment(bytes) }
        Run.new(segments, segments.sum { |s| s[2] }, blank)
      end

      # JIS as String#encode writes it: ASCII, and JIS X 0208 pairs after
      # ESC $ B up to ESC ( B.
      def jis_segments(encoded)
        encoded.split("\e").filter_map.with_index do |piece, n|
          if n.zero?
            [false, 1, piece.bytesize, piece] unless piece.empty?
          elsif piece.getbyte(0) == 0x24 # ESC $ B
            [true, 2, (piece.bytesize - 2) / 2, piece.byteslice(2, piece.bytesize - 2)]
          elsif piece.bytesize > 2 # ESC ( B
            [false, 1, piece.bytesize - 2, piece.byteslice(2, piece.bytesize - 2)]
          end
        end
      end

      def segment(bytes)
        width = char_width(bytes.getbyte(0))
        [false, width, bytes.bytesize / width, bytes]
      end

      def char_width(byte)
        return 1 if byte < 0x80

        if @encoding == Encoding::UTF_8
          byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2
        elsif @encoding == Encoding::EUC_JP
          byte == 0x8F ? 3 : 2
        else
          byte >= 0xA1 && byte <= 0xDF ? 1 : 2
        end
      end

      # The columns after each item up to the next place a fold may go:
      # plain tokens not parted by a single blank from a plain token before
      # them, and the first word of a run that follows (from the end back).
      def glued_after_all(plan)
        glued = Array.new(plan.size, 0)
        (plan.size - 2).downto(0) do |i|
          kind, blank, token = plan[i + 1]
          glued[i] =
            if kind == :run then blank.bytesize + char_word_size(@tokens[i + 1].segments.first)
            elsif foldable?(plan[i][0], blank, token) then blank.bytesize - 1
            else blank.bytesize + token.bytesize + glued[i + 1]
            end
        end
        glued
      end

      # For each plain token between two runs, the run before it when the
      # tokens between the two may be encoded: any in an unstructured field
      # (Subject), else none holding an RFC 5322 special.
      def gap_starts(plan)
        free = plan.first && plan.first[1].empty? && plan.first[2].match?(UNSTRUCTURED)
        starts = Array.new(plan.size)
        runs = plan.each_index.select { |k| plan[k][0] == :run }
        runs.each_cons(2) do |start, stop|
          next unless free || plan[start + 1...stop].none? { |_, _, token| token.match?(SPECIALS) }

          (start + 1...stop).each { |k| starts[k] = start }
        end
        starts
      end

      # A fold can go in the blanks before a plain token that follows a plain
      # token, when they end in a space: the blanks but their last space stay
      # on the line, and that space begins the next one. RFC 5322 unfolding
      # gives the blanks back; decode_header, which joins the plain parts of
      # two lines with one space after stripping the second line's blanks,
      # too. Not before a tab (decode_header would give a space) and not
      # before the blanks at the end, which decode_header would strip.
      def foldable?(previous_kind, blank, token)
        previous_kind == :plain && blank.end_with?(" ") && !token.empty?
      end

      def put_plain(i)
        blank = @blanks[i]
        token = @tokens[i]
        if foldable?(@last, blank, token) && @column + blank.bytesize + token.bytesize + @glued[i] > LINE_LIMIT
          emit(blank[0...-1])
          fold
        else
          emit(blank)
        end
        emit(token)
        @last = :plain
        @candidate ||= i if @gap_before[i]
      end

      # Writes the run of item i (from its start, or from where +resume+
      # says); +@glued[i]+ are the columns that have to share the line of its
      # last word. Remembers where its last words began (Run#resume): from
      # there on, a run joined with what follows may be laid out otherwise.
      def put_run(i, resume)
        run = @tokens[i]
        after = @glued[i]
        if resume
          seg, at, done = resume
        else
          emit(run.blank)
          seg = at = done = 0
          run.resume = nil # from an earlier layout
        end
        pending_fold = false
        while done < run.size
          first = run.segments[seg]
          fold if @last == :word && (pending_fold || char_word_size(first) > LINE_LIMIT - @column)
          if @column == 1 && @last == :word && (words = full_lines(first, at))
            seg, at, done = put_full_lines(run.segments, seg, at, done, *words)
            next
          end
          room = [LINE_LIMIT - @column, WORD_LIMIT].min
          count, bytes = fitting(run.segments, seg, at, room)
          rest = run.size - done
          if count == rest
            run.resume ||= [@out.bytesize, @column, @line, @line_start, @candidate, @last, seg, at, done]
            # All the rest fits here but what follows it would not: leave a
            # character for the next line, where both fit.
            last = run.segments.last
            pending_fold = count > 1 && @column + word_size(bytes) + after > LINE_LIMIT &&
                           1 + char_word_size(last) + after <= LINE_LIMIT
            count -= 1 if pending_fold
          end
          seg, at = put_word(run.segments, seg, at, count)
          done += count
          @last = :word
        end
      end

      # At the start of a continuation line inside a segment of many
      # characters: [words, characters each] for the words, each a line of its
      # own, that come out alike (each the most characters that fit, none
      # reaching the segment's end, each line folded after it), or nil.
      def full_lines(segment, at)
        jis_kanji, width, chars, = segment
        budget = (WORD_LIMIT - @prefix.size - 2) / 4 * 3 - (jis_kanji ? 6 : 0)
        per_word = budget / width
        return nil if per_word < 1

        words = (chars - at - 1) / per_word
        return nil if words < 2
        # The next character goes on the next line: the fold that put_run
        # makes before each word.
        return nil unless char_word_size(segment) > LINE_LIMIT - 1 - word_size(per_word * width + (jis_kanji ? 6 : 0))

        [words, per_word]
      end

      # Writes the words of full_lines: one base64 pass over their bytes, cut
      # into words (a word of whole base64 quanta, or each padded alone).
      def put_full_lines(segments, seg, at, done, words, per_word)
        jis_kanji, width, _, text = segments[seg]
        size = per_word * width
        block = text.byteslice(at * width, words * size)
        pieces = block.unpack("a#{size}" * words)
        pieces.map! { |piece| "\e$B#{piece}\e(B" } if jis_kanji
        encoded_size = ((size + (jis_kanji ? 6 : 0) + 2) / 3) * 4
        text64 = pieces.pack("m0" * words)
        @out << @prefix << text64.unpack("a#{encoded_size}" * words).join(@joiner) << "?="
        line_bytes = @prefix.size + encoded_size + 2
        @line_start = @out.bytesize - line_bytes - 1
        @line += words - 1
        @column = 1 + line_bytes
        [seg, at + words * per_word, done + words * per_word]
      end

      # How many characters from segment +seg+, character +at+ on (at least
      # one), make a word of +room+ columns, and their encoded size.
      def fitting(segments, seg, at, room)
        words = room - @prefix.size - 2
        budget = words.negative? ? -1 : words / 4 * 3
        count = used = 0
        kanji = false
        while seg < segments.size
          jis_kanji, width, chars, = segments[seg]
          escapes = jis_kanji && !kanji ? 6 : 0
          available = chars - at
          take = (budget - used - escapes) / width
          take = available if take > available
          break if take <= 0

          used += escapes + take * width
          count += take
          kanji = jis_kanji
          break if take < available

          seg += 1
          at = 0
        end
        return [count, used] if count.positive?

        jis_kanji, width, = segments[seg]
        [1, width + (jis_kanji ? 6 : 0)]
      end

      # Emits the word of +count+ characters from segment +seg+, character
      # +at+; returns where the next word starts.
      def put_word(segments, seg, at, count)
        bytes = "".b
        kanji = false
        while count.positive?
          jis_kanji, width, chars, text = segments[seg]
          take = [chars - at, count].min
          bytes << (jis_kanji ? "\e$B" : "\e(B") if jis_kanji != kanji
          bytes << text.byteslice(at * width, take * width)
          kanji = jis_kanji
          count -= take
          at += take
          if at == chars
            seg += 1
            at = 0
          end
        end
        bytes << "\e(B" if kanji
        emit("#{@prefix}#{[bytes].pack("m0")}?=")
        [seg, at]
      end

      # The columns of a word of one character of +segment+.
      def char_word_size(segment)
        word_size(segment[1] + (segment[0] ? 6 : 0))
      end

      def word_size(bytes)
        @prefix.size + (bytes + 2) / 3 * 4 + 2
      end

      def fold
        line_done
        @out << @newline << " "
        @column = 1
        @line += 1
        @line_start = @out.bytesize - 1
        @candidate = nil
      end

      # A line is complete: when it is too long and a plain token between two
      # runs whose gap may be encoded ends on it, the first such gap is joined.
      def line_done
        throw :join, @candidate if @candidate && @out.bytesize - @line_start > LINE_LIMIT
      end

      # Joins the gap of plain token k into the run before it and goes back
      # to where the layout of that run can change; returns the item to go on
      # with and where in it.
      def join(k)
        before = @gap_before[k]
        start = owner(before)
        stop = k + 1
        stop += 1 while @kinds[stop] != :run
        run = @tokens[start]
        plain = (before + 1...stop).map { |j| @blanks[j] + @tokens[j] }.join + @blanks[stop]
        plain.encode(@encoding) # a byte the charset has no place for raises as before
        tail = @tokens[stop]
        run.segments << [false, 1, plain.bytesize, plain.b]
        run.segments.concat(tail.segments)
        run.size += plain.bytesize + tail.size
        (before + 1..stop).each { |j| @kinds[j] = nil }
        @owner[stop] = start
        @glued[start] = @glued[stop]
        out_size, @column, @line, @line_start, @candidate, @last, seg, at, done = run.resume
        run.resume = nil
        @out.slice!(out_size..)
        [start, [seg, at, done]]
      end

      def owner(run)
        run = @owner[run] while @owner[run]
        run
      end

      def emit(text)
        @out << text
        @column += text.bytesize
      end
    end
    private_constant :HeaderWriter
  end
end
