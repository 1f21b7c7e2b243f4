# encoding: utf-8
# (Stated for RDoc, which otherwise mistakes a comment that names an Encoding constant for one.)

require_relative "encodings"

module ZUM
  # Decides the code of a whole text before anything is converted, so that
  # ZUM.detect and a conversion without +from:+ never disagree.
  #
  # The rule, in this order:
  #
  # 1. An escape sequence that designates a character set (<tt>ESC $ B</tt>,
  #    <tt>ESC ( I</tt>, <tt>ESC $ ( D</tt>, ...) makes the text JIS.
  # 2. A text of ASCII bytes only (no designation) has no code: +nil+.
  # 3. A text that is valid UTF-8 is UTF-8; a leading byte order mark is
  #    reported by utf8_bom? so that the converter can drop it.
  # 4. Otherwise the code in which every character of the text exists:
  #    EUC-JP (JIS X 0208, JIS X 0212 and half-width kana, as Ruby's EUC-JP
  #    reads them), Shift_JIS, or CP932 (Windows-31J) where only its
  #    extensions (NEC row 13, the IBM and NEC-selected characters, the
  #    user-defined area) read it. Where EUC-JP and Shift_JIS both read the
  #    text, ZUM.guess chooses between them; where it names neither, the kana
  #    and kanji of the two readings do (tie_choice).
  # 5. Where no code reads the whole text, the one with the fewest errors
  #    (UTF-8 among them); a tie goes to ZUM.guess's answer, else to the
  #    first of UTF-8, EUC-JP, Shift_JIS, CP932. Text that ZUM.guess calls
  #    binary data and that no code reads is +nil+.
  #
  # "Reads" means that the transcoder reads the whole text from that code
  # without error, as String#encode to UTF-8 from its encoding does: the
  # bytes are well formed and each character has a place in the code's
  # table (an unassigned Shift_JIS pair is as wrong as a stray byte).
  # Validity in each code, the error counts and the whole rule but for the
  # choice between EUC-JP and Shift_JIS where both read the text are decided
  # natively, in one pass over the text per code (ext/zum/detect/), each
  # pass ending at the code's first error.
  module Detection
    # The UTF-8 byte order mark.
    BOM = "\xEF\xBB\xBF".b.freeze

    # The encoding whose table decides whether a text is valid in each code.
    ENCODINGS = {
      utf8: Encoding::UTF_8,
      euc: Encoding::EUC_JP,
      sjis: Encoding::Shift_JIS,
      cp932: Encoding::Windows_31J
    }.freeze

    # Sets of String#count for a UTF-8 reading: full-width kana, half-width
    # kana and their punctuation, anything but ASCII.
    FULL_WIDTH_KANA = "\u3041-\u30FF"
    HALF_WIDTH_KANA = "\uFF61-\uFF9F"
    NON_ASCII = "^\u0000-\u007F"

    # A half-width voiced mark after a kana that cannot take it, or a
    # semi-voiced mark after one that is no ha-row kana. Not the composition
    # of codec/kana_composition.h: ｳﾞ is real text (ヴ) here, though the core
    # leaves it as two characters.
    MISPLACED_MARK = /(?<![ｳｶ-ﾄﾊ-ﾎ])ﾞ|(?<![ﾊ-ﾎ])ﾟ/

    # In EUC-JP: a JIS X 0208 character of rows 48-94 (level-2 kanji and
    # beyond).
    RARE_EUC = Regexp.new("[\xD0\xA1-\xFE\xFE]".dup.force_encoding(Encoding::EUC_JP))

    # The first byte of a JIS X 0212 character in EUC-JP.
    SS3 = "\x8F".b.freeze
    # A JIS X 0212 character in EUC-JP bytes.
    SS3_CHARACTER = /\x8F[\xA1-\xFE]{2}/n

    module_function

    # The code of +text+: :jis, :euc, :sjis, :cp932, :utf8, or +nil+ when the
    # text decides nothing (empty, plain ASCII, binary data). The encoding
    # +text+ is tagged with plays no part.
    #
    #   ZUM::Detection.code("\e$B0!\e(B")            # => :jis
    #   ZUM::Detection.code("日本語")                 # => :utf8
    #   ZUM::Detection.code("\x88\x9F".b)            # => :sjis
    #   ZUM::Detection.code("\x87\x40".b)            # => :cp932 (①, NEC row 13)
    #   ZUM::Detection.code("\x8F\xB0\xA1".b)        # => :euc (丂, JIS X 0212)
    def code(text)
      bytes = binary(text)
      case (code = native_code(bytes))
      when :euc_or_sjis then euc_or(bytes, :sjis)
      when :euc_or_cp932 then euc_or(bytes, :cp932)
      else code
      end
    end

    # True when +text+ begins with the UTF-8 byte order mark. The converter
    # drops those three bytes when the code is :utf8.
    def utf8_bom?(text)
      binary(text).start_with?(BOM)
    end

    # True when +text+ holds an ISO 2022 designation (rule 1), by the native
    # grammar of designations (detect/detect.h).
    def jis?(text)
      native_designation?(binary(text))
    end

    # True when every character of +text+ exists in +code+ (:utf8, :euc,
    # :sjis or :cp932): String#encode to UTF-8 from that code would succeed.
    def valid?(text, code)
      native_first_error(binary(text), code).nil?
    end

    # The number of byte sequences of +text+ that are no character of
    # +code+: malformed ones and those missing from the code's table, each
    # counted once as String#encode replaces it.
    def errors(text, code)
      native_errors(binary(text), code)
    end

    # The code of +bytes+, which both EUC-JP and +sjis+ (:sjis or :cp932)
    # read: ZUM.guess's, else the readings'.
    def euc_or(bytes, sjis)
      guessed = euc_guess(bytes)
      return :euc if guessed == ZUM::EUC
      return sjis if guessed == ZUM::SJIS

      tie_choice(bytes, sjis)
    end

    # ZUM.guess's answer for text that EUC-JP reads. Its EUC-JP has no JIS
    # X 0212, so a 0x8F byte decides Shift_JIS for it; the three-byte 0x8F
    # characters (in valid EUC-JP a 0x8F byte only ever begins one) are set
    # aside before it is asked.
    def euc_guess(bytes)
      bytes = bytes.gsub(SS3_CHARACTER, "") if bytes.include?(SS3)
      ZUM.guess(bytes)
    end

    # For text that both EUC-JP and Shift_JIS read and ZUM.guess leaves open.
    # EUC-JP kana (rows 4 and 5) read as Shift_JIS turn into pairs of
    # half-width kana, Shift_JIS half-width kana read as EUC-JP into kanji,
    # and Shift_JIS kanji of lead byte 0x8E (実, 式, 謝) into EUC-JP half-width
    # kana. So full-width kana in the EUC-JP reading, or a voiced or
    # semi-voiced mark in the Shift_JIS reading after a kana that cannot take
    # it, mean EUC-JP; half-width kana in the EUC-JP reading mean Shift_JIS.
    # Else the EUC-JP reading is kanji and symbols: common ones (rows 1-47,
    # JIS level 1) and JIS X 0212 letters are taken for EUC-JP, as such text
    # mostly is; with a level-2 kanji, Shift_JIS wins when its reading is
    # half-width kana alone (ﾔﾏﾀﾞ), as real half-width text is.
    def tie_choice(bytes, sjis)
      euc = String.new(bytes, encoding: Encoding::EUC_JP)
      euc_reading = euc.encode(Encoding::UTF_8)
      return :euc if euc_reading.count(FULL_WIDTH_KANA).positive?

      reading = String.new(bytes, encoding: ENCODINGS[sjis]).encode(Encoding::UTF_8)
      return :euc if MISPLACED_MARK.match?(reading)
      return sjis if euc_reading.count(HALF_WIDTH_KANA).positive?
      return :euc unless RARE_EUC.match?(euc)

      reading.count(HALF_WIDTH_KANA) == reading.count(NON_ASCII) ? sjis : :euc
    end

    # The bytes of +text+ as a binary String (itself when already binary).
    def binary(text)
      text = String.try_convert(text) or
        raise TypeError, "no implicit conversion of #{text.nil? ? "nil" : text.class} into String"
      text.encoding == Encoding::BINARY ? text : text.b
    end

    private_constant :FULL_WIDTH_KANA, :HALF_WIDTH_KANA, :NON_ASCII, :MISPLACED_MARK, :RARE_EUC, :SS3, :SS3_CHARACTER
    private_class_method :euc_or, :euc_guess, :tie_choice, :binary
  end
end
