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
    # ZUM.zum as it is then.
    def convert(text, reader, writer, flags, replacement, letters, newline_flag, raw)
      to = Options.writer_encoding(writer)
      if raw && reader != Options::UTF8
        source = text
        input = Registry::READER_FAMILIES.fetch(reader) == :sjis ? "-S" : "-E"
      else
        pre_flags = flags | Options::OTHER_READINGS | (newline_flag.zero? ? 0 : NEWLINE_LF)
        source = ZUM.send(:transcode, text, reader, Options::CORE_EUC, pre_flags, replacement)
        raise ConversionError.build(text, source, Options.reader_encoding(reader), to, NOTE) unless source.is_a?(String)

        input = "-E"
      end
      family = Registry::WRITER_FAMILIES.fetch(writer)
      letters = letters.map { |l| l == "x" ? "X" : l } if Options::KANA_COMPOSING_WRITERS.include?(writer)
      options = ([input] + letters.map { |l| "-#{l}" } << OUTPUT_LETTERS.fetch(family)).join(" ")
      result = ZUM.zum(options, source)
      microsoft = Options::MICROSOFT_READERS.include?(reader)
      return to_utf8(result, microsoft ? CP51932 : EUC_JP, flags, replacement) if family == :utf8

      result.force_encoding(tag(result, writer, family, microsoft))
    end

    def to_utf8(euc, reader, flags, replacement)
      utf8 = ZUM.send(:transcode, euc, reader, Options::UTF8, flags, replacement)
      raise ConversionError.build(euc, utf8, Options.reader_encoding(reader), Encoding::UTF_8) unless utf8.is_a?(String)

      utf8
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
