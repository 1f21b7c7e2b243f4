require_relative "test_helper"

# A String tagged with an encoding that is not ASCII-compatible (UTF-16,
# UTF-32, EBCDIC) is read in its tag, as String#encode reads it, never as
# bytes of a Japanese code; an encoding String#encode cannot read, or a
# from: that names another code, is refused.
class TestWideText < Minitest::Test
  TEXT = "日本語です、ABC 123 〜 ①髙 ｶﾀｶﾅ\r\nend"
  TAGS = %w[UTF-16LE UTF-16BE UTF-32LE UTF-32BE UTF-16 UTF-32].map { |name| Encoding.find(name) }.freeze
  TARGETS = [:utf8, :euc, :sjis, :jis, :cp932, Encoding::CP51932, Encoding::EucJP_ms, Encoding::CP50221].freeze

  # Read in its tag: the result is that of the same text in UTF-8, with
  # and without from: naming the tag, through the quick and the general
  # route (kana:, newline: and fallback: take the general one).
  def test_read_in_its_tag
    failures = []
    TAGS.product(TARGETS) do |tag, to|
      wide = TEXT.encode(tag)
      [{}, { from: tag }, { from: tag.name }, { kana: :keep }, { newline: :lf }, { fallback: {} }, { fold: 72 }].each do |options|
        want = begin
          ZUM.convert(TEXT, to: to, **options.except(:from))
        rescue EncodingError => e
          e.class
        end
        got = begin
          ZUM.convert(wide, to: to, **options)
        rescue EncodingError => e
          e.class
        end
        failures << "#{tag} -> #{to} #{options}: #{got.inspect}, not #{want.inspect}" unless got == want
      end
    end
    assert_empty failures
  end

  def test_detect_names_the_tag
    TAGS.each { |tag| assert_equal tag, ZUM.detect(TEXT.encode(tag)), tag.name }
    assert_equal Encoding::UTF_16BE, ZUM.detect("plain".encode("UTF-16BE"))
    assert_equal Encoding::IBM037, ZUM.detect("plain".encode("IBM037"))
    assert_equal "plain", ZUM.convert("plain".encode("IBM037"), to: :sjis)
  end

  # A character the output code has no place for, and a unit that is no
  # character: String#encode's details, the offset in the text as given.
  def test_errors_as_string_encode_gives_them
    [["UTF-16LE", "日本한語", 4], ["UTF-32BE", "日本한語", 8], ["UTF-16BE", "ab😀", 4], ["UTF-16", "日本한語", 6], ["UTF-32", "한", 4]].each do |tag, text, offset|
      wide = text.encode(tag)
      error = assert_raises(Encoding::UndefinedConversionError) { ZUM.convert(wide, to: :sjis) }
      reference = assert_raises(Encoding::UndefinedConversionError) { wide.encode(Encoding::Shift_JIS) }
      assert_equal [reference.error_char, reference.source_encoding, reference.destination_encoding],
                   [error.error_char, error.source_encoding, error.destination_encoding], tag
      assert_equal offset, error.byte_offset, tag
      assert_match(/at byte #{offset} of #{tag}(BE|LE)? has no place in Shift_JIS/, error.message)
    end
    ["a\x00\x00\xD8b\x00", "a\x00b", "a\x00\x00\xDC"].each do |bytes|
      wide = bytes.dup.force_encoding(Encoding::UTF_16LE)
      error = assert_raises(Encoding::InvalidByteSequenceError) { ZUM.convert(wide, to: :euc) }
      reference = assert_raises(Encoding::InvalidByteSequenceError) { wide.encode(Encoding::EUC_JP) }
      details = %i[error_bytes readagain_bytes incomplete_input? source_encoding destination_encoding]
      assert_equal details.map { |d| reference.public_send(d) }, details.map { |d| error.public_send(d) }, bytes.inspect
      assert_equal 2, error.byte_offset
      assert_match(/at byte 2 is not UTF-16LE \(converting to EUC-JP\)/, error.message)
    end
  end

  def test_replacement
    wide = "a\x00\x00\xD8b\x00".dup.force_encoding(Encoding::UTF_16LE) + "한語".encode("UTF-16LE")
    assert_equal "a?b?語".encode("Shift_JIS"), ZUM.convert(wide, to: :sjis, invalid: :replace, undef: :replace)
    assert_equal "a*b한語", ZUM.convert(wide, to: :utf8, invalid: :replace, replace: "*")
    error = assert_raises(Encoding::UndefinedConversionError) { ZUM.convert(wide, to: :sjis, invalid: :replace) }
    assert_equal 6, error.byte_offset
  end

  def test_refused
    wide = TEXT.encode("UTF-16LE")
    [:sjis, :euc, :utf8, :jis, Encoding::Shift_JIS, "UTF-8"].each do |from|
      error = assert_raises(ArgumentError) { ZUM.convert(wide, to: :utf8, from: from) }
      assert_match(/cannot read a text tagged UTF-16LE/, error.message)
    end
    %w[UTF-7 ISO-2022-JP-2].each do |name|
      text = "abc".dup.force_encoding(name)
      assert_match(/cannot be read/, assert_raises(ArgumentError) { ZUM.convert(text, to: :utf8) }.message)
      assert_raises(ArgumentError) { ZUM.detect(text) }
    end
    # ZUM::Converter takes bytes in chunks, which may cut a UTF-16 character.
    converter = ZUM::Converter.new(to: :utf8)
    assert_match(/a chunk tagged UTF-16LE/, assert_raises(ArgumentError) { converter.convert(wide) }.message)
    assert_equal "abc", ZUM::Converter.new(to: :utf8).convert("abc\n".dup.force_encoding(Encoding::ISO_2022_JP)).chomp
    # The codes ZUM reads whose Encoding is not ASCII-compatible are read as before.
    assert_equal "亜", ZUM.convert("\e$B0!\e(B".dup.force_encoding(Encoding::ISO_2022_JP), to: :utf8)
    assert_equal Encoding::ISO_2022_JP, ZUM.detect("\e$B0!\e(B".dup.force_encoding(Encoding::CP50221))
  end
end
