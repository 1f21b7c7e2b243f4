# encoding: utf-8
# (Stated for RDoc, which otherwise mistakes a comment that names an Encoding constant for one.)
require_relative "../registry"
require_relative "code_names"

module ZUM
  class CLI
    # One conversion of the command line through ZUM.convert, with the
    # no-silent-change contract: the code of the whole text decided as
    # ZUM.detect decides it (or named by --from, or limited by an input
    # letter), every character read in that code, the treatments of the
    # letters applied, and the result written into the output family (that
    # of the output letter, or --to). A byte that is no character, or a
    # character the output has no place for, raises Failure with a message
    # that names the codes the user asked for.
    class Contract
      # A file that cannot be converted: the message names the offset, the
      # bytes and the codes.
      class Failure < StandardError; end

      # The codes an input letter lets a text be read in, in the order they
      # are tried: the first member of the family, then the ones that add
      # to it. JIS is read where a designation says so (ZUM::Detection.jis?).
      FAMILY_READINGS = {
        jis_euc: [:euc, Encoding::CP51932, Encoding::EucJP_ms],
        sjis: [:sjis, :cp932]
      }.freeze

      # The codes a hint may name when the code read cannot read the text.
      HINT_CODES = [Encoding::Windows_31J, Encoding::CP51932, Encoding::EucJP_ms, Encoding::Shift_JIS,
                    Encoding::EUC_JP, Encoding::UTF_8].freeze

      # How each hinted code is written for --from.
      HINT_NAMES = { Encoding::Windows_31J => "cp932", Encoding::CP51932 => "cp51932",
                     Encoding::EucJP_ms => "eucjp-ms", Encoding::Shift_JIS => "sjis",
                     Encoding::EUC_JP => "euc", Encoding::UTF_8 => "utf8" }.freeze

      # ZUM.convert's messages, as conversion_error.rb writes them: an
      # invalid or unknown byte sequence of the code read ...
      READING = /\A(?<bytes>.*) at byte (?<at>\d+) (?<what>is not|is no character of) (?<code>[^ :(]+)(?<rest>.*?)(?: \(converting to [^)]*\))?\z/m.freeze
      # ... or a character with no place in the output (or in what the
      # treatments carry).
      WRITING = /\A(?<char>U\+\h+ ".*") at byte (?<at>\d+) of [^ :]+(?<rest>.*?)(?: \(converting to (?<to>[^)]*)\))?\z/m.freeze

      # What the treatments that only ZUM.zum has work on.
      CORE_NOTE = "-Z, -f, -r, -B, -o and -i work on ASCII, JIS X 0208 and half-width kana only"

      # +letters+: a Letters; +to+, +from+: what --to and --from name (a
      # family symbol or an Encoding) or nil; +replace+: true, the text of
      # --replace=TEXT, or nil; +treatments+: ZUM.convert's keywords, those
      # of the letters unless given.
      def initialize(letters, to: nil, from: nil, replace: nil, treatments: nil)
        @letters = letters
        @to = to || letters.output || :jis
        @from = from
        @keywords = (treatments || letters.treatments).dup
        return unless replace

        @keywords.update(invalid: :replace, undef: :replace)
        @keywords[:replace] = replace.dup.force_encoding(Encoding::UTF_8) if replace.is_a?(String)
      end

      # The conversion of +source+ (binary bytes), as binary bytes.
      def convert(source)
        return latin1(source) if @from.nil? && @letters.input == :latin1

        codes = readings(source)
        first = nil
        codes.each_with_index do |from, i|
          return ZUM.convert(source, to: @to, from: from, **@keywords).force_encoding(Encoding::BINARY)
        rescue Encoding::InvalidByteSequenceError, Encoding::UndefinedConversionError => e
          raise Failure, message(e, source, codes) unless reading_error?(e)

          first ||= e
          raise Failure, message(first, source, codes) if i + 1 == codes.size
        end
      end

      # True when the code is known before the text is read (--from) or is
      # decided by ZUM.detect's rule: the conversion can go block by block.
      # An input letter chooses among its family on the whole text.
      def streams?
        @from || @letters.input.nil?
      end

      # A ZUM::Converter of this conversion, for a text read in blocks.
      def streamer
        ZUM::Converter.new(to: @to, from: @from, **@keywords)
      end

      # The Failure for +error+, raised by a streamer; +source+ is the whole
      # text where it is at hand (for the hint), else nil.
      def failure(error, source)
        Failure.new(message(error, source, [@from].compact))
      end

      private

      # The codes to read +source+ in, tried in turn while the text is no
      # text of the one before: --from alone, an input letter's family, or
      # nil for the code ZUM.convert decides (ZUM.detect's decision).
      def readings(source)
        return [@from] if @from

        case @letters.input
        when :jis_euc then Detection.jis?(source) ? [:jis] : FAMILY_READINGS[:jis_euc]
        when :sjis then FAMILY_READINGS[:sjis]
        else [nil]
        end
      end

      # -l: every byte is an ISO-8859-1 character, read through UTF-8; an
      # error names the offset and the byte of the source.
      def latin1(source)
        text = String.new(source, encoding: Encoding::ISO_8859_1).encode(Encoding::UTF_8)
        ZUM.convert(text, to: @to, from: :utf8, **@keywords).force_encoding(Encoding::BINARY)
      rescue Encoding::UndefinedConversionError => e
        m = WRITING.match(e.message) or raise Failure, e.message
        at = text.byteslice(0, e.byte_offset).length
        char = format('U+%04X "\\x%02X"', source.getbyte(at), source.getbyte(at))
        raise Failure, "byte #{at}: #{char}#{writing_rest(m)}"
      end

      def reading_error?(error)
        error.message.match?(READING)
      end

      # "byte 1234: "\x82" is not Shift_JIS", with a hint where another code
      # reads the whole text, or "byte 5: U+00FC "\xC3\xBC" has no place in
      # Shift_JIS"; ZUM.convert's own message where neither form fits.
      def message(error, source, tried)
        if (m = READING.match(error.message))
          "byte #{m[:at]}: #{m[:bytes]} #{m[:what]} #{m[:code]}#{m[:rest]}#{hint(source, m[:code], tried)}"
        elsif (m = WRITING.match(error.message))
          "byte #{m[:at]}: #{m[:char]}#{writing_rest(m)}"
        else
          error.message
        end
      end

      # " has no place in EUC-JP", or with a treatment of ZUM.zum's alone,
      # what those treatments carry.
      def writing_rest(match)
        match[:rest].start_with?(":") ? " has no place in #{match[:to]}: #{CORE_NOTE}" : match[:rest]
      end

      # "; Windows-31J reads the whole text: try --from=cp932" when a code
      # not yet tried reads every byte of +source+. A JIS text reads as
      # ASCII in every 8-bit code, so those name nothing for it.
      def hint(source, code, tried)
        return "" if source.nil? || code.start_with?("ISO-2022", "CP5022") || Detection.jis?(source)

        read = tried.map { |c| c.is_a?(Symbol) ? CODE_ENCODINGS.fetch(c) : c } + [Encoding.find(code)]
        found = (HINT_CODES - read).find { |enc| readable?(source, enc) }
        return "" unless found

        letter = @letters.input && " instead of #{Letters::INPUT_NAMES.fetch(@letters.input)}"
        "; #{found.name} reads the whole text: try --from=#{HINT_NAMES.fetch(found)}#{letter}"
      rescue ArgumentError
        ""
      end

      def readable?(source, encoding)
        text = String.new(source, encoding: encoding)
        return false unless text.valid_encoding?

        text.encode(Encoding::UTF_8)
        true
      rescue EncodingError
        false
      end
    end
  end
end
