# encoding: utf-8
# (Stated for RDoc, which otherwise mistakes a comment that names an Encoding constant for one.)
require_relative "zum/version"
require "zum/zum"
require_relative "zum/detection"
require_relative "zum/mail"

# ZUM converts Japanese text between the three byte codes of JIS X 0208 in
# common use: JIS (the 7-bit ISO-2022-JP escape form), EUC-JP and Shift_JIS,
# and, through Ruby's own transcoder, UTF-8.
#
# Two layers are offered:
#
# * ZUM.zum(options, source) and ZUM.guess(source), the native core. The
#   option string is written like command-line switches (<tt>"-e"</tt>,
#   <tt>"-s -Z1 -f72"</tt>); the result is a new binary (ASCII-8BIT) string.
# * ZUM.convert(text, to:, ...) and ZUM.detect(text), the Ruby API: keyword
#   options, Encoding objects, results tagged with their encoding, UTF-8.
#
#   ZUM.convert("\e$B0!\e(B", to: :euc)              # => "亜" tagged EUC-JP
#   ZUM.convert(sjis_bytes, to: Encoding::UTF_8)     # => a UTF-8 string
#   ZUM.convert(mail_header, to: :jis, fold: 72)
#   ZUM.detect(File.binread("notes.txt"))            # => Encoding::Shift_JIS
#
# The converter keeps its state in one process-wide record, so conversions
# from several threads run one after another (each call holds the GVL).
module ZUM
  # The codes that ZUM reads and writes, by the symbol the Ruby API uses.
  # Each names the Encoding that a result in that code is tagged with.
  CODE_ENCODINGS = {
    jis: Encoding::ISO_2022_JP,
    euc: Encoding::EUC_JP,
    sjis: Encoding::Shift_JIS,
    utf8: Encoding::UTF_8
  }.freeze

  # Encodings accepted for +to:+ and +from:+, with the code each stands for.
  # The Microsoft and "ms" variants share the JIS X 0208 part that ZUM
  # converts; a result asked for in one of them is tagged with it.
  ENCODING_CODES = {
    Encoding::ISO_2022_JP => :jis,
    Encoding::CP50220 => :jis,
    Encoding::CP50221 => :jis,
    Encoding::EUC_JP => :euc,
    Encoding::CP51932 => :euc,
    Encoding::EucJP_ms => :euc,
    Encoding::Shift_JIS => :sjis,
    Encoding::Windows_31J => :sjis,
    Encoding::UTF_8 => :utf8
  }.freeze

  # The codes of ZUM::Detection.code and the Encoding that ZUM.detect
  # returns for each.
  DETECTED_ENCODINGS = {
    jis: Encoding::ISO_2022_JP,
    euc: Encoding::EUC_JP,
    sjis: Encoding::Shift_JIS,
    cp932: Encoding::Windows_31J,
    utf8: Encoding::UTF_8
  }.freeze

  # ZUM.guess results and the Encoding of each.
  GUESS_ENCODINGS = {
    JIS => Encoding::ISO_2022_JP,
    EUC => Encoding::EUC_JP,
    SJIS => Encoding::Shift_JIS
  }.freeze

  module_function

  # Converts +text+ to the code +to+ and returns a new String tagged with the
  # encoding of that code.
  #
  # +to+ and +from+ take <tt>:jis</tt>, <tt>:euc</tt>, <tt>:sjis</tt>,
  # <tt>:utf8</tt>, an Encoding (Encoding::ISO_2022_JP, Encoding::EUC_JP,
  # Encoding::Shift_JIS, Encoding::UTF_8, or one of the variants in
  # ENCODING_CODES) or an encoding name. Without +from+ the input code is the
  # one +text+ is tagged with when that is one of those encodings (UTF-8 only
  # when the text is valid UTF-8 and not plain ASCII); otherwise ZUM finds it
  # while converting: escape sequences select JIS sets, and 8-bit bytes are
  # attributed to EUC-JP or Shift_JIS as soon as a byte value decides.
  #
  # UTF-8 goes through String#encode by way of EUC-JP, so characters outside
  # JIS X 0208 raise Encoding::UndefinedConversionError, and bytes that are no
  # character Encoding::InvalidByteSequenceError, unless +invalid+ / +undef+
  # (<tt>:replace</tt>), +replace+ or +fallback+ say otherwise, exactly as for
  # String#encode. JIS, EUC-JP and Shift_JIS never raise: malformed bytes are
  # passed on or dropped.
  #
  # Treatments (all off unless named; MIME decoding and kana composition on):
  #
  # mime::         +true+ decodes MIME encoded-words (<tt>=?ISO-2022-JP?B?...?=</tt>),
  #                +false+ leaves them, <tt>:b</tt> / <tt>:q</tt> decode the
  #                whole text as base64 / quoted-printable.
  # kana::         <tt>:compose</tt> turns half-width kana into full-width ones,
  #                <tt>:keep</tt> leaves them half-width; +nil+ composes them but
  #                takes raw 0xA0-0xDF bytes in Shift_JIS text as EUC-JP.
  # narrow::       +true+ turns full-width letters, digits and ASCII-like
  #                symbols into ASCII; <tt>:space</tt> also turns the
  #                ideographic space into one space, <tt>:two_spaces</tt> into two.
  # fold::         +true+ or a width (1-8191, default 60) reflows the lines.
  # newline::      <tt>:lf</tt> drops every CR, <tt>:crlf</tt> drops every CR and
  #                writes CR LF for every LF.
  # rot::          +true+ applies ROT13 to ASCII letters and ROT47 to JIS X 0208 characters.
  # repair::       +true+ restores JIS escapes whose ESC byte was lost;
  #                <tt>:escapes</tt> also takes an unknown escape final as a
  #                designation, <tt>:newlines</tt> returns to ASCII at each LF;
  #                an Array combines them.
  # ascii_escape:: the final of the JIS escape back to ASCII: "B" (default), "J", "H".
  # kanji_escape:: the final of the JIS escape to JIS X 0208: "B" (default), "@".
  #
  # An unknown keyword raises ArgumentError naming it; so does a value that a
  # keyword does not take. A +text+ that is no String (and has no +to_str+)
  # raises TypeError.
  #
  #   ZUM.convert("\x88\x9F".b, to: :euc).bytes        # => [0xB0, 0xA1]
  #   ZUM.convert("ＡＢＣ　１２３", to: :utf8, narrow: :space)   # => "ABC 123"
  #   ZUM.convert("=?ISO-2022-JP?B?GyRCMCEbKEI=?=", to: :utf8) # => "亜"
  def convert(text, to:, from: nil, mime: true, kana: nil, narrow: false, fold: nil,
              newline: nil, rot: false, repair: false, ascii_escape: nil, kanji_escape: nil,
              invalid: nil, undef: nil, replace: nil, fallback: nil)
    text = Options.text(text)
    to_code, to_encoding = Options.code(to, :to)
    from_code = from.nil? ? Options.tagged_code(text) : Options.code(from, :from).first
    # undef is a Ruby keyword, so its value is only reachable through the binding.
    encode_options = { invalid: invalid, undef: binding.local_variable_get(:undef),
                       replace: replace, fallback: fallback }.compact

    letters = Options.code_letters(to_code, from_code) +
              Options.treatment_letters(mime: mime, kana: kana, narrow: narrow, fold: fold, newline: newline,
                                        rot: rot, repair: repair, ascii_escape: ascii_escape,
                                        kanji_escape: kanji_escape)

    source = text
    source = String.new(text, encoding: Encoding::UTF_8).encode(Encoding::EUC_JP, **encode_options) if from_code == :utf8
    result = ZUM.zum(letters.map { |l| "-#{l}" }.join(" "), source)
    if to_code == :utf8
      result.force_encoding(Encoding::EUC_JP).encode(to_encoding, **encode_options)
    else
      result.force_encoding(to_encoding)
    end
  end

  # Tells the code of the whole +text+ by the rule of ZUM::Detection: an
  # ISO 2022 designation makes it Encoding::ISO_2022_JP; valid non-ASCII
  # UTF-8 is Encoding::UTF_8; otherwise the code in which every character
  # exists, Encoding::EUC_JP, Encoding::Shift_JIS, or Encoding::Windows_31J
  # where only CP932's extensions read it (ZUM.guess choosing where two
  # codes read it), and the code with the fewest errors where none does.
  # Returns +nil+ for plain ASCII, an empty string, binary data, and text
  # that EUC-JP and Shift_JIS read alike with nothing to tell them apart.
  # The encoding +text+ is tagged with plays no part.
  #
  #   ZUM.detect("\e$B0!\e(B")   # => Encoding::ISO_2022_JP
  #   ZUM.detect("\x88\x9F".b)   # => Encoding::Shift_JIS
  #   ZUM.detect("日本語")        # => Encoding::UTF_8
  #   ZUM.detect("plain")        # => nil
  def detect(text)
    DETECTED_ENCODINGS[Detection.code(Options.text(text))]
  end

  # Turns the keywords of ZUM.convert into the letters of ZUM.zum's option
  # string, checking each value.
  module Options # :nodoc:
    OUTPUT_LETTERS = { jis: "j", euc: "e", sjis: "s", utf8: "e" }.freeze
    INPUT_LETTERS = { jis: "E", euc: "E", sjis: "S", utf8: "E" }.freeze
    KANA_LETTERS = { compose: "X", keep: "x" }.freeze
    NARROW_LETTERS = { true => "Z", space: "Z1", two_spaces: "Z2" }.freeze
    NEWLINE_LETTERS = { lf: "d", crlf: "cd" }.freeze
    REPAIR_LETTERS = { true => "B", escapes: "B1", newlines: "B2" }.freeze
    ASCII_FINALS = %w[B J H].freeze
    KANJI_FINALS = %w[B @].freeze
    FOLD_WIDTHS = (1..8191).freeze

    module_function

    def code_letters(to_code, from_code)
      letters = [OUTPUT_LETTERS.fetch(to_code)]
      letters << INPUT_LETTERS.fetch(from_code) if from_code
      letters
    end

    def text(text)
      String.try_convert(text) or
        raise TypeError, "no implicit conversion of #{text.nil? ? "nil" : text.class} into String"
    end

    # [code symbol, Encoding to tag with] for a +to:+ / +from:+ value.
    def code(value, keyword)
      if CODE_ENCODINGS.key?(value)
        [value, CODE_ENCODINGS[value]]
      else
        encoding = value.is_a?(String) ? Encoding.find(value) : value
        found = ENCODING_CODES[encoding]
        return [found, encoding] if found

        raise ArgumentError, "#{keyword}: takes :jis, :euc, :sjis, :utf8 or their encodings, not #{value.inspect}"
      end
    rescue ArgumentError => e
      raise if e.message.start_with?("#{keyword}:")

      raise ArgumentError, "#{keyword}: #{e.message}"
    end

    # The input code that the tag of +text+ states, or nil to detect it.
    def tagged_code(text)
      code = ENCODING_CODES[text.encoding]
      return nil if code.nil?
      return nil if code == :utf8 && (text.ascii_only? || !text.valid_encoding?)

      code
    end

    def treatment_letters(mime:, kana:, narrow:, fold:, newline:, rot:, repair:, ascii_escape:, kanji_escape:)
      letters = []
      letters << mime_letters(mime) unless mime == true
      letters << pick(KANA_LETTERS, kana, :kana) unless kana.nil?
      letters << pick(NARROW_LETTERS, narrow, :narrow) if narrow
      letters << fold_letters(fold) if fold
      letters << pick(NEWLINE_LETTERS, newline, :newline) unless newline.nil? || newline == :keep
      letters << "r" if flag(rot, :rot)
      letters.concat(Array(repair).map { |r| pick(REPAIR_LETTERS, r, :repair) }) if repair
      letters << "o#{final(ascii_escape, ASCII_FINALS, :ascii_escape)}" if ascii_escape
      letters << "i#{final(kanji_escape, KANJI_FINALS, :kanji_escape)}" if kanji_escape
      letters
    end

    def mime_letters(mime)
      case mime
      when false then "m0"
      when :b, :B, "b", "B" then "mB"
      when :q, :Q, "q", "Q" then "mQ"
      else raise ArgumentError, "mime: takes true, false, :b or :q, not #{mime.inspect}"
      end
    end

    def fold_letters(fold)
      return "f" if fold == true
      return "f#{fold}" if fold.is_a?(Integer) && FOLD_WIDTHS.cover?(fold)

      raise ArgumentError, "fold: takes true or a width of #{FOLD_WIDTHS.min}-#{FOLD_WIDTHS.max}, not #{fold.inspect}"
    end

    def pick(table, value, keyword)
      table.fetch(value) do
        names = table.keys.map(&:inspect).join(", ")
        raise ArgumentError, "#{keyword}: takes #{names}, not #{value.inspect}"
      end
    end

    def flag(value, keyword)
      return value if value == true || value == false || value.nil?

      raise ArgumentError, "#{keyword}: takes true or false, not #{value.inspect}"
    end

    def final(value, finals, keyword)
      letter = value.to_s
      return letter if finals.include?(letter)

      raise ArgumentError, "#{keyword}: takes #{finals.map(&:inspect).join(", ")}, not #{value.inspect}"
    end
  end
  private_constant :Options
end
