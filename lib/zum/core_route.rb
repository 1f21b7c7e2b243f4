# encoding: utf-8
module ZUM
  # ZUM.convert with a treatment that only ZUM.zum has (narrowing, folding,
  # ROT, repair, escape finals, MIME decoding): the transcoder first takes the
  # text into EUC-JP limited to what ZUM.zum carries (ASCII, JIS X 0208,
  # half-width kana), checking every character and normalising line ends; ZUM.zum
  # then treats it and writes the output code; UTF-8 comes from its EUC-JP by
  # the transcoder again, read with the readings of the source's code.
  module CoreRoute # :nodoc:
    NOTE = "narrow:, fold:, rot:, repair:, the escape finals and MIME decoding " \
           "work on ASCII, JIS X 0208 and half-width kana only"
    OUTPUT_LETTERS = { jis: "-j", euc: "-e", sjis: "-s", utf8: "-e" }.freeze
    # The readers of ZUM.zum's EUC-JP on the way to UTF-8, with the readings
    # of JIS X 0208 of the source's code.
    EUC_JP = Registry::ENCODING_IDS.fetch(Encoding::EUC_JP)
    CP51932 = Registry::ENCODING_IDS.fetch(Encoding::CP51932)
    NEWLINE_LF = 8

    module_function

    # rot: and repair: are for bytes that are no text of their code (ROT47
    # output, escapes that lost their ESC): a source in a byte code reaches
    # ZUM.zum as it is then, and its bytes are ZUM.zum's whatever they are.
    # Otherwise the result must read in its code: where ZUM.zum made of the
    # text something its code cannot read (an escape sequence cut short
    # before kana, say), the conversion fails at the bytes that did it.
    def convert(text, reader, writer, flags, replacement, letters, newline_flag, raw)
      result, readable = begin
        through_core(text, reader, writer, flags, replacement, letters, newline_flag, raw)
      rescue EncodingError => e
        raise earlier_unreadable(text, e, reader, writer, flags, replacement, letters, newline_flag) || e unless raw

        raise
      end
      return result if readable

      raise unreadable(text, reader, writer, flags, replacement, letters, newline_flag)
    end

    # The first pass reads the whole text into EUC-JP before ZUM.zum makes
    # anything of it: where an error of that pass is raised, the text before
    # it may already hold the bytes that ZUM.zum makes unreadable, which
    # come first. Their error, or nil.
    def earlier_unreadable(text, error, reader, writer, *rest)
      at = error.respond_to?(:byte_offset) && error.byte_offset
      return nil unless at&.positive?

      head = text.byteslice(0, at)
      fails?(head, reader, writer, *rest) ? unreadable(head, reader, writer, *rest) : nil
    end

    # [result, whether it reads in its code].
    def through_core(text, reader, writer, flags, replacement, letters, newline_flag, raw)
      to = Options.writer_encoding(writer)
      if raw && reader != Options::UTF8
        source = text
        input = Registry::READER_FAMILIES.fetch(reader) == :sjis ? "-S" : "-E"
      else
        pre_flags = flags | Options::OTHER_READINGS | (newline_flag.zero? ? 0 : NEWLINE_LF)
        source = ZUM.send(:transcode, text, reader, Options::CORE_EUC, pre_flags, replacement)
        raise ConversionError.build(text, source, Options.reader_name(reader), to, NOTE) unless source.is_a?(String)

        input = "-E"
      end
      family = Registry::WRITER_FAMILIES.fetch(writer)
      letters = letters.map { |l| l == "x" ? "X" : l } if Options::KANA_COMPOSING_WRITERS.include?(writer)
      options = ([input] + letters.map { |l| "-#{l}" } << OUTPUT_LETTERS.fetch(family)).join(" ")
      result = ZUM.zum(options, source)
      microsoft = Options::MICROSOFT_READERS.include?(reader)
      if family == :utf8
        utf8 = ZUM.send(:transcode, result, microsoft ? CP51932 : EUC_JP, Options::UTF8, flags, replacement)
        return [utf8, utf8.is_a?(String)]
      end

      result.force_encoding(tag(result, writer, family, microsoft))
      [result, raw || reads?(result)]
    end

    # Whether +result+ reads in the code it is tagged with. ESC ( H, the
    # return to ASCII that ascii_escape: "H" asks for, is read as ESC ( B (the
    # JIS readers, as String#encode, refuse it).
    def reads?(result)
      bytes = result.b # the bytes, read in from: (a JIS tag is no ASCII-compatible one)
      bytes = bytes.gsub("\e(H", "\e(B") if bytes.include?("\e(H")
      ZUM.convert(bytes, from: result.encoding, to: Encoding::UTF_8, mime: false, kana: :keep)
      true
    rescue EncodingError
      false
    end

    # The error of a text whose conversion does not read in its code: the
    # shortest start of the text whose conversion does not read either (found
    # by halving, on this failing path only) ends at the bytes that did it,
    # from the escape sequence before them where there is one.
    def unreadable(text, reader, writer, *rest)
      low = 0
      high = text.bytesize
      while high - low > 1
        mid = (low + high) / 2
        if fails?(text.byteslice(0, mid), reader, writer, *rest) then high = mid else low = mid end
      end
      back = [high - 4, 0].max
      esc = text.byteslice(back, high - back).rindex("\e")
      at = esc ? back + esc : high - 1
      from = Options.reader_encoding(reader)
      message = "#{ConversionError.hex(text.byteslice(at, high - at))} at byte #{at} of #{from}: #{NOTE} " \
                "(converting to #{Options.writer_encoding(writer)})"
      error = Encoding::UndefinedConversionError.new(message)
      error.instance_variable_set(:@byte_offset, at)
      error.extend(ByteOffset)
    end

    # Whether the start +piece+ of a text, up to its last whole character
    # and escape sequence, converts to something that does not read. A start
    # cut inside a character or an escape is taken without it, so that which
    # start fails first depends only on the text up to it, not on where the
    # halving happens to cut (and so a text gives the error a stream of it
    # in pieces gives).
    def fails?(piece, reader, writer, flags, replacement, letters, newline_flag)
      piece = without_cut_escape(piece)
      2.times do
        return !through_core(piece, reader, writer, flags, replacement, letters, newline_flag, false)[1]
      rescue EncodingError => e
        at = e.respond_to?(:byte_offset) && e.byte_offset
        return false unless at && at < piece.bytesize

        piece = without_cut_escape(piece.byteslice(0, at)) # the bytes before the first unreadable one read
      end
      false
    end

    # +piece+ without an escape sequence cut at its end.
    def without_cut_escape(piece)
      size = piece.bytesize
      at = piece.rindex("\e", size - 1)
      return piece unless at && at >= size - 3

      whole = piece.byteslice(at + 1, 2) == "$(" ? 4 : 3
      at + whole > size ? piece.byteslice(0, at) : piece
    end

    # Explicit encodings tag their result; a family takes the member that
    # reads it with the source's readings.
    def tag(result, writer, family, microsoft)
      return Options.writer_encoding(writer) if Registry::CODE_WRITERS.include?(writer)

      case family
      when :jis then microsoft || result.include?("\e(I") ? Encoding::CP50221 : Encoding::ISO_2022_JP
      when :euc then microsoft ? Encoding::CP51932 : Encoding::EUC_JP
      else microsoft ? Encoding::Windows_31J : Encoding::Shift_JIS
      end
    end
  end
  private_constant :CoreRoute
end
