require_relative "test_helper"

# The exceptions of ZUM.convert against String#encode's for the same bytes,
# between every two of the encodings ZUM reads and writes: class,
# error_bytes, readagain_bytes, incomplete_input?, error_char,
# source_encoding and destination_encoding. Where ZUM differs on purpose,
# the difference is one of the named tables below (and the README's).
class TestErrorDetails < Minitest::Test
  ENCODINGS = [Encoding::ISO_2022_JP, Encoding::CP50220, Encoding::CP50221, Encoding::EUC_JP, Encoding::CP51932,
               Encoding::EucJP_ms, Encoding::Shift_JIS, Encoding::Windows_31J, Encoding::UTF_8].freeze
  PAIRS = ENCODINGS.product(ENCODINGS).reject { |from, to| from == to }.freeze

  DETAILS = %i[class error_bytes readagain_bytes incomplete_input? error_char source_encoding destination_encoding].freeze

  # The pairs String#encode converts without going through UTF-8. Its direct
  # converters take a pair that is no character of the source code (an
  # unassigned Shift_JIS or EUC-JP pair, NEC row 13 in ISO-2022-JP) as if it
  # were one, and CP50220/CP50221's reader passes a raw 8-bit byte on into
  # its CP51932 unchecked; so String#encode writes bytes that read as no
  # character, or raises only at a later byte. ZUM stops at those bytes, and
  # its error carries what String#encode gives for reading them (from the
  # source code into UTF-8).
  DIRECT_PAIRS = [
    %w[ISO-2022-JP EUC-JP], %w[ISO-2022-JP Shift_JIS], %w[EUC-JP ISO-2022-JP], %w[EUC-JP Shift_JIS],
    %w[Shift_JIS ISO-2022-JP], %w[Shift_JIS EUC-JP], %w[CP50220 CP50221], %w[CP50220 CP51932],
    %w[CP50221 CP50220], %w[CP50221 CP51932], %w[CP51932 CP50220], %w[CP51932 CP50221]
  ].map { |pair| pair.map { |name| Encoding.find(name) } }.freeze

  # Characters that ZUM carries between two byte codes by their JIS code
  # (row, cell and plane), where String#encode, going by their Unicode
  # reading, raises UndefinedConversionError: the wave-dash family, whose
  # reading follows the code (～ ∥ － ￠ ￡ ￢ ― in the Microsoft encodings,
  # 〜 ‖ − ¢ £ ¬ — in the others), and JIS X 0212 0x2237, TILDE in EUC-JP
  # (U+007E, which Shift_JIS has) and ～ in eucJP-ms.
  MICROSOFT_READINGS = "～∥－￠￡￢―"
  JIS_READINGS = "〜‖−¢£¬—"
  KEPT_BY_JIS_CODE = [
    ["\x81\x60", "Windows-31J", "EUC-JP"], ["\x81\x61", "Windows-31J", "Shift_JIS"],
    ["\x81\x7C", "Windows-31J", "ISO-2022-JP"], ["\x81\x60", "Shift_JIS", "Windows-31J"],
    ["\x81\x61", "Shift_JIS", "CP51932"], ["\x81\x60", "Shift_JIS", "eucJP-ms"],
    ["\xA1\xC1", "EUC-JP", "CP51932"], ["\xA1\xC1", "eucJP-ms", "Shift_JIS"], ["\xA1\xC2", "CP51932", "EUC-JP"],
    ["\e$B!A\e(B", "CP50221", "Shift_JIS"], ["\e$B!B\e(B", "ISO-2022-JP", "Windows-31J"],
    ["\x8F\xA2\xB7", "EUC-JP", "Shift_JIS"], ["\x8F\xA2\xB7", "EUC-JP", "ISO-2022-JP"],
    ["\x8F\xA2\xB7", "eucJP-ms", "EUC-JP"]
  ].map { |bytes, from, to| [bytes.b, Encoding.find(from), Encoding.find(to)] }.freeze

  # Bad inputs that once carried other details than String#encode's: a raw
  # 0x8E in CP50220/CP50221 (String#encode reads the bytes after it too), a
  # pair that is no character between two byte codes, truncated and stray
  # bytes, unknown designations, surrogates and overlong UTF-8.
  CASES = ["a\x8E\x96", "\x8E\e$BiP\e(B", "\x8E", "a\x8E", "\x8E\xB6", "\xEA\xB0", "\x82", "\x82 ", "\x80", "\xFF",
           "\xA1", "\xA1\x20", "\x8F\xA1", "\x8F\xFE\xFE", "\xA2\xAF", "\xF0\x40", "\xFC\xFC", "\x85\x40", "\x87\x40",
           "\xED\x40", "\xFA\x40", "\xED\xA0\x80", "\xEF\xBF\xBF", "\e$B", "\e$B0", "\e$B\x7F\x21\e(B", "\e$(D",
           "\e$(D0!\e(B", "\e(I1\e(B", "\x0E1\x0F", "\e$B\xA1\xA1\e(B", "\e", "\e$", "\e$B0 \e(B", "\e$B-!\e(B",
           "\e$Bu!\e(B", "\xC3", "\xC3(", "\xE3\x81", "\xF4\x90\x80\x80", "\xC0\x80", "\u00FC", "\u{1F600}", "\u2460",
           "\uE000", "\xB6\xDE", "\xA9\xA1", "\xAD\xA1", "\xF5\xA1", "\xFE\xFE", "\x8F\xF3\xF3"].map(&:b).freeze

  # Pieces of the seeded sweep (none of them makes a character of KEPT_BY_JIS_CODE).
  PIECES = ["a", " ", "\n", "\e$B", "\e(B", "\e(I", "\e(J", "\e$@", "\e$(D", "\e", "\x0E", "\x0F", "0!", "iP", "-!",
            "\x7F", "\x8E", "\x8F", "\x80", "\x82", "\xA1", "\xA2\xAF", "\xB6", "\xDE", "\xE0", "\xEA\xB0", "\xED",
            "\xF0", "\xFA", "\xFC", "\xFE", "\xFF", "\x40", "\x9F", "\xC3", "\xE3\x81", "\xE3\x81\x82", "\xF0\x9F\x98",
            "\xED\xA0\x80", "\xC3\xBC", "\xEF\xBF\xBF", "\x87\x40", "\xED\x40", "\xF0\x40", "\xAD\xA1", "\e$Bz!",
            "\e$(D\"!"].map(&:b).freeze

  def test_the_cases
    assert_empty differences(CASES)
  end

  # Through the fallback: route, which stops at each character the output
  # code has no place for: a fallback that gives nothing raises the same.
  def test_the_cases_through_fallback
    assert_empty differences(CASES, fallback: ->(_char) {})
  end

  def test_seeded_sweep
    rng = Random.new(2026)
    texts = Array.new(1000) { Array.new(rng.rand(1..5)) { PIECES.sample(random: rng) }.join.b }
    failures = differences(texts)
    assert_empty failures.first(10), "#{failures.size} differences"
  end

  # The examples that once differed, stated.
  def test_raw_0x8e_in_cp5022x
    error = assert_raises(Encoding::InvalidByteSequenceError) { ZUM.convert("a\x8E\x96".b, from: Encoding::CP50220, to: :euc) }
    assert_equal ["\x96".b, false], [error.error_bytes, error.incomplete_input?]
    assert_equal 1, error.byte_offset
    error = assert_raises(Encoding::UndefinedConversionError) { ZUM.convert("\x8E\e$BiP\e(B".b, from: Encoding::CP50221, to: :sjis) }
    assert_equal Encoding::CP51932, error.source_encoding
    error = assert_raises(Encoding::UndefinedConversionError) { ZUM.convert("\xEA\xB0".b, from: :sjis, to: :euc) }
    assert_equal ["\xEA\xB0".dup.force_encoding(Encoding::Shift_JIS), Encoding::Shift_JIS, Encoding::UTF_8],
                 [error.error_char, error.source_encoding, error.destination_encoding]
  end

  def test_kept_by_jis_code
    KEPT_BY_JIS_CODE.each do |bytes, from, to|
      assert_raises(Encoding::UndefinedConversionError, "#{from} -> #{to}") { bytes.dup.force_encoding(from).encode(to) }
      result = ZUM.convert(bytes, from: from, to: to)
      same_reading = result.encode(Encoding::UTF_8) == bytes.dup.force_encoding(from).encode(Encoding::UTF_8)
      same_code = ZUM.convert(result, from: to, to: from).b == bytes
      assert same_reading || same_code || wave_dash_pair?(result, bytes.dup.force_encoding(from)),
             "#{bytes.inspect} #{from} -> #{to}: #{result.b.inspect}"
    end
  end

  private

  def wave_dash_pair?(result, source)
    read = [result, source].map { |text| text.encode(Encoding::UTF_8).tr(MICROSOFT_READINGS, JIS_READINGS) }
    read[0] == read[1] && read[0].match?(/[#{JIS_READINGS}]/)
  end

  # String#encode raises for a character ZUM carries by its JIS code.
  def kept_by_jis_code?(error, from, to)
    return false unless error.is_a?(Encoding::UndefinedConversionError) && from != Encoding::UTF_8 && to != Encoding::UTF_8

    char = error.error_char.encode(Encoding::UTF_8, invalid: :replace, undef: :replace)
    "#{MICROSOFT_READINGS}#{JIS_READINGS}".include?(char) || error.error_char.b == "\x8F\xA2\xB7".b
  end

  def details(error)
    return nil if error.nil?

    DETAILS.map { |d| d == :class ? error.class : error.respond_to?(d) && error.public_send(d) }
  end

  def ruby_error(bytes, from, to)
    bytes.dup.force_encoding(from).encode(to)
    nil
  rescue EncodingError => e
    e
  end

  def zum_error(bytes, from, to, options)
    ZUM.convert(bytes, from: from, to: to, kana: :keep, **options)
    nil
  rescue EncodingError => e
    e
  end

  def differences(texts, **options)
    failures = []
    texts.product(PAIRS) do |bytes, (from, to)|
      got = details(zum_error(bytes, from, to, options))
      reference = ruby_error(bytes, from, to)
      want = details(reference)
      next if got == want
      next if kept_by_jis_code?(reference, from, to)
      next if DIRECT_PAIRS.include?([from, to]) && got && got == details(ruby_error(bytes, from, Encoding::UTF_8))

      failures << "#{bytes.inspect} #{from} -> #{to}: ZUM #{got.inspect}, String#encode #{want.inspect}"
    end
    failures
  end
end
