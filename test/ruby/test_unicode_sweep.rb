# Whole-table sweeps of ZUM.convert against String#encode: every character of
# every code (JIS X 0208, JIS X 0212, NEC row 13, the NEC-selected and IBM
# extensions, the user-defined area, half-width kana, ASCII), to and from
# UTF-8 and between every two byte codes. The named differences: the
# wave-dash family between the JIS and the Microsoft readings, and the JIS
# readings that CP932 and eucJP-ms take from UTF-8 as iconv and Python do.
require_relative "test_helper"
require_relative "support/repertoire"

class TestUnicodeSweep < Minitest::Test
  PLAIN = { kana: :keep, mime: false }.freeze

  def jis?(enc) = Repertoire::JIS.include?(enc)

  # Each character of enc on a line of its own, in enc's bytes.
  def lines_of(enc, pairs = Repertoire.characters[enc])
    pairs.map { |bytes, _| bytes }.join("\n").b
  end

  def test_every_character_of_each_code_reads_as_string_encode
    failures = Repertoire::BYTE_ENCODINGS.filter_map do |enc|
      source = lines_of(enc)
      expected = source.dup.force_encoding(enc).encode(Encoding::UTF_8)
      got = ZUM.convert(source, from: enc, to: :utf8, **PLAIN)
      next if got == expected

      first = got.lines.zip(expected.lines).find { |g, e| g != e }
      "#{enc}: #{first.inspect}"
    end
    assert_empty failures
  end

  def test_undefined_sequences_raise_and_are_replaced_as_string_encode
    failures = Repertoire::BYTE_ENCODINGS.filter_map do |enc|
      seqs = Repertoire.undefined[enc]
      next if seqs.empty?

      source = seqs.join("\n").b
      expected = source.dup.force_encoding(enc).encode(Encoding::UTF_8, undef: :replace)
      got = ZUM.convert(source, from: enc, to: :utf8, undef: :replace, **PLAIN)
      error = assert_raises(Encoding::UndefinedConversionError, enc.name) do
        ZUM.convert("a\n".b + seqs.last, from: enc, to: :utf8, **PLAIN)
      end
      assert_equal jis?(enc) ? 5 : 2, error.byte_offset, enc.name # after "a\n" and ESC $ B
      "#{enc}: #{got.lines.zip(expected.lines).find { |g, e| g != e }.inspect}" unless got == expected
    end
    assert_empty failures
  end

  # Every scalar into each code, with and without the characters it has no place for.
  def test_every_scalar_writes_as_string_encode
    failures = Repertoire::BYTE_ENCODINGS.filter_map do |enc|
      chars = Repertoire.scalars
      chars -= Repertoire::PEER_READINGS if Repertoire::PEER_ENCODINGS.include?(enc)
      source = chars.join
      expected = source.encode(enc, undef: :replace)
      got = ZUM.convert(source, to: enc, undef: :replace, **PLAIN)
      next if got.b == expected.b

      at = got.b.bytes.zip(expected.b.bytes).index { |g, e| g != e }
      "#{enc}: differs at byte #{at}: #{got.b.byteslice(at - 8, 24).inspect} / #{expected.b.byteslice(at - 8, 24).inspect}"
    end
    assert_empty failures
  end

  # Named differences: CP932 and eucJP-ms take the JIS readings from UTF-8
  # as iconv and Python do, at the code of the Microsoft reading.
  def test_peer_readings_into_cp932_and_eucjp_ms
    Repertoire::PEER_ENCODINGS.each do |enc|
      Repertoire::PEER_READINGS.each do |jis|
        ms = Repertoire::READING_PAIRS.fetch(jis)
        assert_raises(Encoding::UndefinedConversionError) { jis.encode(enc) }
        assert_equal ms.encode(enc).b, ZUM.convert(jis, to: enc).b, "#{jis} into #{enc}"
      end
    end
  end

  # Between two byte codes every character keeps its JIS code: read with the
  # result's tag it is the character of the source, or the other reading of
  # the wave-dash family; where the destination has no place for it, it is
  # replaced (and raises without undef: :replace).
  def test_between_byte_codes_each_character_keeps_its_code
    failures = []
    Repertoire::BYTE_ENCODINGS.each do |from|
      pairs = Repertoire.characters[from].reject { |_, c| c == "\n" || c == "?" }
      source = lines_of(from, pairs)
      Repertoire::BYTE_ENCODINGS.each do |to|
        got = ZUM.convert(source, from: from, to: to, undef: :replace, **PLAIN)
        lines = got.encode(Encoding::UTF_8).split("\n", -1)
        if lines.size != pairs.size
          failures << "#{from} -> #{to}: #{lines.size} lines for #{pairs.size}"
          next
        end
        pairs.zip(lines).each do |(bytes, char), line|
          next if line == char
          next if line == Repertoire::OTHER_READING[char]
          # CP50220 writes half-width kana full-width, as String#encode does
          next if to == Encoding::CP50220 && Repertoire.writable?(char, to) && line == char.encode(to).encode(Encoding::UTF_8)
          next if line == "?" && !Repertoire.writable?(char, to) && !Repertoire.writable?(Repertoire::OTHER_READING[char].to_s, to)

          failures << "#{from} #{bytes.inspect} (#{char}) -> #{to}: #{line.inspect}"
          break
        end
      end
    end
    assert_empty failures
  end

  # A family writes each character from the first member that has it and
  # tags the result with one that reads all of it.
  def test_families_tag_what_reads_their_result
    rows = [
      [:euc, "亜", Encoding::EUC_JP], [:euc, "亜ü", Encoding::EUC_JP], [:euc, "①", Encoding::CP51932],
      [:euc, "ü①", Encoding::EucJP_ms], [:euc, "①ü", Encoding::EucJP_ms], [:euc, "ⅰ", Encoding::CP51932],
      [:sjis, "亜", Encoding::Shift_JIS], [:sjis, "〜", Encoding::Shift_JIS], [:sjis, "～①", Encoding::Windows_31J],
      [:sjis, "\u{E000}", Encoding::Windows_31J], [:jis, "亜", Encoding::ISO_2022_JP],
      [:jis, "亜①", Encoding::CP50221]
    ]
    rows.each do |to, text, tag|
      got = ZUM.convert(text, to: to)
      assert_equal [tag, text], [got.encoding, got.encode("UTF-8")], "#{text} to #{to}"
    end
    assert_equal "ｱ", ZUM.convert("ｱ", to: :jis, kana: :keep).encode("UTF-8")
    assert_equal Encoding::CP50221, ZUM.convert("ｱ", to: :jis, kana: :keep).encoding
  end
end
