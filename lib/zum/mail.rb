# encoding: utf-8
# (Stated for RDoc, which otherwise mistakes a comment that names an Encoding constant for one.)

require_relative "encodings"

module ZUM
  # MIME encoded-words of mail headers (RFC 2047), read and written through
  # Ruby's transcoders, so that any charset String#encode knows is read and
  # the words ZUM writes are read back exactly by other mail software.
  #
  # Reading splits a text into Segments: runs of plain text, left as the
  # source bytes for the caller to convert in the text's own code, and runs
  # of encoded-words, decoded to the bytes of their charset. White space
  # between two encoded-words, folding included, belongs to neither and goes
  # (RFC 2047 section 6.2); white space between a word and plain text stays
  # with the plain text. A word whose charset Ruby cannot convert, or whose
  # B or Q text is malformed, is plain text.
  module Mail
    # A piece of a text: +offset+ and +size+ say where it lies in the source
    # (in bytes); +bytes+ are the source bytes for plain text, or the decoded
    # bytes of a run of encoded-words; +encoding+ is +nil+ for plain text and
    # the Encoding of the words' charset otherwise. Adjacent words in one
    # charset form one Segment, so a character split over two words (as some
    # mailers write them) comes out whole.
    Segment = Struct.new(:offset, :size, :bytes, :encoding) do
      # True for a run of encoded-words.
      def encoded? = !encoding.nil?
    end

    # White space that may stand between two encoded-words and goes when
    # they are joined: blanks and tabs, and line breaks that fold the
    # header (each followed by a blank or tab).
    FOLDING_WHITE_SPACE = /\A(?:[ \t]|\r?\n[ \t])+\z/n

    # The characters of RFC 5322 that structure address fields.
    SPECIALS = /[()<>\[\]:;@\\,"]/

    # Fields of free text, where any of it may go into an encoded-word.
    UNSTRUCTURED = /\A(?:Subject|Comments|Content-Description|X-[!-9;-~]+)[ \t]*:/i

    # How many charset names decode_words remembers.
    CHARSET_MEMORY = 64

    # RFC 2047 limits: an encoded-word is at most 75 characters, a line
    # holding one at most 76.
    WORD_LIMIT = 75
    LINE_LIMIT = 76

    # The charset names ZUM.encode_header writes, by code.
    CHARSETS = {
      jis: ["ISO-2022-JP", Encoding::ISO_2022_JP],
      utf8: ["UTF-8", Encoding::UTF_8],
      euc: ["EUC-JP", Encoding::EUC_JP],
      sjis: ["Shift_JIS", Encoding::Shift_JIS]
    }.freeze

    module_function

    # The Segments of +text+ (any String; its bytes are read, its tag is not),
    # in order; their +offset+ and +size+ cover the text without gaps or
    # overlap. The white space between joined words lies within the span of
    # their Segment but is none of its +bytes+.
    #
    #   ZUM::Mail.segments("=?UTF-8?B?5pel5pys?=\r\n =?UTF-8?B?6Kqe?= <a@b>")
    #   # => [#<struct offset=0, size=39, bytes="日本語" (UTF-8 bytes), encoding=UTF-8>,
    #   #     #<struct offset=39, size=6, bytes=" <a@b>", encoding=nil>]
    def segments(text)
      bytes = binary(text)
      pieces = []
      plain_from = 0
      search_from = 0
      # The grammar of an encoded-word is the native one (codec/encoded_word.h),
      # by which ZUM.convert also decides that a text takes this route.
      while (found = ZUM.__send__(:encoded_word, bytes, search_from))
        from, to, charset, letter, encoded = found
        word = decode_word(charset, letter, encoded)
        if word.nil? # malformed: stays in the plain text; a word may begin inside it
          search_from = from + 1
          next
        end
        add_plain(pieces, bytes, plain_from, from)
        pieces << Segment.new(from, to - from, word.bytes, word.encoding)
        plain_from = search_from = to
      end
      add_plain(pieces, bytes, plain_from, bytes.bytesize)
      join_words(pieces)
    end

    # The text of +text+ with its encoded-words decoded, as a UTF-8 String.
    # Each run of plain text is given to the block as (bytes, offset), binary
    # bytes and their byte offset in +text+, and the block returns it as a
    # String that encodes to UTF-8 (the caller's converter, with its own
    # error rules); without a block plain text must be UTF-8 (ASCII
    # included). Words are decoded by String#encode from their charset with
    # +options+ (invalid:, undef:, replace:, fallback:, as for
    # String#encode); an error raises its usual class, with the message
    # naming the byte offset of the run of words in +text+.
    #
    #   ZUM::Mail.decode_words("=?ISO-2022-JP?B?GyRCTmtMWjBsTzobKEI=?= <a@b>")
    #   # => "鈴木一郎 <a@b>"
    def decode_words(text, **options, &plain)
      segments(text).map do |s|
        if s.encoded?
          decode_segment(s, options)
        elsif plain
          plain.call(s.bytes, s.offset).encode(Encoding::UTF_8)
        else
          utf8_plain(s)
        end
      end.join.force_encoding(Encoding::UTF_8)
    end

    # RFC 2047 B encoded-words for the parts of +text+ that are not plain
    # ASCII; see ZUM.encode_header.
    def encode_header(text, charset: :jis, newline: "\r\n")
      name, encoding = CHARSETS.fetch(charset) do
        raise ArgumentError, "charset: takes #{CHARSETS.keys.map(&:inspect).join(", ")}, not #{charset.inspect}"
      end
      unless ["\r\n", "\n"].include?(newline)
        raise ArgumentError, "newline: takes \"\\r\\n\" or \"\\n\", not #{newline.inspect}"
      end

      value = header_text(text)
      raise ArgumentError, "encode_header: the text holds a line break; give it unfolded" if value.match?(/[\r\n]/)

      writer = HeaderWriter.new(name, encoding, newline)
      plan = writer.items(value)
      # Nothing to encode: the text as it is, unfolded, since a reader of
      # encoded-words (decode_header) leaves such a header's folds in place.
      return value.dup.force_encoding(Encoding::US_ASCII) if plan.none? { |kind, _, _| kind == :run }

      writer.write(plan)
    end

    # ZUM.encode_header for each header field of +text+, one field a line
    # (a line that begins with a blank or tab continues the field before it
    # and is unfolded into it first). Each field keeps its line end, and its
    # folds use the same (CR LF or LF). A binary +text+ is read in the code
    # ZUM::Detection finds for the whole of it. This is zum --mime-encode.
    #
    #   ZUM::Mail.encode_fields("Subject: 件名\nFrom: 山田 <y@example.jp>\n")
    #   # => "Subject: =?ISO-2022-JP?B?GyRCN29MPhsoQg==?=\nFrom: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <y@example.jp>\n"
    def encode_fields(text, charset: :jis)
      fields = header_text(text).scan(/[^\n]*(?:\n|\z)/).reject(&:empty?)
      fields = fields.slice_before { |line| !line.start_with?(" ", "\t") }.map { |lines| unfold(lines) }
      fields.map do |field|
        body = field.chomp
        ending = field.delete_prefix(body)
        encode_header(body, charset: charset, newline: ending == "\r\n" ? "\r\n" : "\n") + ending
      end.join.force_encoding(Encoding::US_ASCII)
    end

    # The lines of one field joined: the line break before each continuation
    # goes, its blank stays (RFC 5322 unfolding).
    def unfold(lines)
      lines.size == 1 ? lines.first : lines[0...-1].map(&:chomp).join + lines.last
    end

    # Appends the plain text from +from+ to +to+ as a Segment, unless empty.
    def add_plain(pieces, bytes, from, to)
      pieces << Segment.new(from, to - from, bytes.byteslice(from, to - from), nil) if to > from
    end

    # Drops folding white space between two words and joins adjacent words
    # of one charset.
    def join_words(pieces)
      pieces.each_with_index.with_object([]) do |(piece, i), joined|
        last = joined.last
        next if !piece.encoded? && last&.encoded? && pieces[i + 1]&.encoded? &&
                FOLDING_WHITE_SPACE.match?(piece.bytes)

        if piece.encoded? && last&.encoded? && last.encoding == piece.encoding
          last.bytes << piece.bytes
          last.size = piece.offset + piece.size - last.offset
        else
          joined << piece
        end
      end
    end

    # The decoded word of the parts of an encoded-word, as a Segment without
    # place, or nil when the word is malformed or Ruby has no converter for
    # its charset.
    def decode_word(charset, letter, encoded)
      encoding = charset_encoding(charset)
      return nil unless encoding

      bytes = letter.casecmp?("b") ? base64(encoded) : quoted_printable(encoded)
      bytes && Segment.new(nil, nil, bytes, encoding)
    end

    # The Encoding of a charset name when String#encode can read it into
    # UTF-8. Found names are remembered; the input chooses the names, so the
    # memory is bounded.
    def charset_encoding(name)
      @charsets ||= {}
      key = name.downcase
      return @charsets[key] if @charsets.key?(key)

      encoding = Encoding.find(name)
      # Asked by converting nothing: Encoding::Converter.search_convpath
      # would also load every encoding on the way (ISO-2022-JP's pulls in
      # stateless-ISO-2022-JP), which Ruby 3.1 can deadlock on in a program
      # with threads (see encodings.rb).
      String.new(encoding: encoding).encode(Encoding::UTF_8)
      @charsets.clear if @charsets.size >= CHARSET_MEMORY
      @charsets[key] = encoding
    rescue ArgumentError, Encoding::ConverterNotFoundError
      nil
    end

    # Base64 text (the padding may be missing, as some mailers write it), or
    # nil when it is no base64.
    def base64(text)
      return "".b if text.empty?
      return nil if text.bytesize % 4 == 1

      text += "=" * (-text.bytesize % 4)
      text.unpack1("m0").b
    rescue ArgumentError
      nil
    end

    # The Q encoding: _ for a blank, =XX for a byte; nil for a stray '='.
    def quoted_printable(text)
      return nil if text.match?(/=(?![0-9A-Fa-f]{2})/n)

      text.gsub(/=([0-9A-Fa-f]{2})|_/n) { |m| m == "_" ? " " : Regexp.last_match(1).hex.chr }.b
    end

    # A run of words in UTF-8; an error names the run's offset.
    def decode_segment(segment, options)
      String.new(segment.bytes, encoding: segment.encoding).encode(Encoding::UTF_8, **options)
    rescue EncodingError => e
      raise e.exception("#{e.message} in the encoded-words at byte #{segment.offset}")
    end

    # Plain text without a reader from the caller: UTF-8 or an error.
    def utf8_plain(segment)
      text = String.new(segment.bytes, encoding: Encoding::UTF_8)
      return text if text.valid_encoding?

      # Only on this error path does Ruby walk the characters.
      chars = text.each_char.to_a
      first_bad = chars.index { |c| !c.valid_encoding? }
      at = segment.offset + chars.first(first_bad).sum(&:bytesize)
      raise Encoding::InvalidByteSequenceError, "#{chars[first_bad].b.inspect} at byte #{at} is not UTF-8 " \
                                                "(give decode_words a block to read plain text in its code)"
    end

    # +text+ in UTF-8, read in its tag's encoding or, when binary, in the
    # detected code.
    def header_text(text)
      text = String.try_convert(text) or
        raise TypeError, "no implicit conversion of #{text.nil? ? "nil" : text.class} into String"
      return text.encode(Encoding::UTF_8) unless text.encoding == Encoding::BINARY

      code = Detection.code(text)
      if code.nil?
        return String.new(text, encoding: Encoding::UTF_8) if text.ascii_only?

        raise ArgumentError, "the code of the text cannot be told (binary data?); give it tagged with its encoding"
      end

      String.new(text, encoding: DETECTED_ENCODINGS.fetch(code)).encode(Encoding::UTF_8)
    end

    # The bytes of +text+ as a binary String.
    def binary(text)
      text = String.try_convert(text) or
        raise TypeError, "no implicit conversion of #{text.nil? ? "nil" : text.class} into String"
      text.b
    end

    private_class_method :unfold, :add_plain, :join_words, :decode_word, :charset_encoding, :base64, :quoted_printable, :decode_segment,
                         :utf8_plain, :header_text, :binary
  end

  module_function

  # RFC 2047 B encoded-words for a mail header, folded at 76 columns, so a
  # reply's Subject or From can be written: each run of words that are not
  # plain ASCII becomes encoded-words of whole characters in +charset+
  # (:jis writes <tt>=?ISO-2022-JP?B?...?=</tt>, each word ending in ASCII;
  # :utf8 <tt>=?UTF-8?B?...?=</tt>; :euc and :sjis their charsets), the rest
  # stays as it is (a text without such a part comes back unchanged, not
  # folded). Give the whole field (<tt>"Subject: ..."</tt>) so the
  # folding counts its name; +newline+ ("\r\n" or "\n") precedes the blank
  # of each fold. A decoder that follows RFC 2047 (ZUM::Mail.decode_words,
  # Python's email.header.decode_header) reads back exactly +text+.
  #
  # +text+ is read in its encoding; a binary String in the code that
  # ZUM::Detection finds. A character that +charset+ cannot hold raises
  # Encoding::UndefinedConversionError. Returns a US-ASCII String.
  #
  #   ZUM.encode_header("Subject: 会議の件")
  #   # => "Subject: =?ISO-2022-JP?B?GyRCMnE1RCRON28bKEI=?="
  def encode_header(text, charset: :jis, newline: "\r\n")
    Mail.encode_header(text, charset: charset, newline: newline)
  end
end
