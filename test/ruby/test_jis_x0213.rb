# The codes of JIS X 0213 (EUC-JIS-2004, Shift_JIS-2004, ISO-2022-JP-2004),
# whose tables come from Python's codecs: every code of the committed table
# sources (test_unicode_tables.rb holds them to Python) read and written by
# ZUM.convert, the codes for two scalars and the scalars beyond the BMP
# among them; errors and replacements as Python has them; the writer's
# look-ahead across a pair; the escapes of ISO-2022-JP-2004; the names.
require_relative "test_helper"
require_relative "support/python_codecs"
require_relative "support/gvl_release"
require_relative "support/repertoire"
require_relative "../../tools/unicode_tables/mapping"
require_relative "../../tools/unicode_tables/iconv_differences"
require_relative "../../tools/unicode_tables/python_oracle"
require "open3"
require "rbconfig"

class TestJisX0213 < Minitest::Test
  include GvlRelease
  include UnicodeTables

  CODES = { "EUC-JIS-2004" => :euc_jis_2004, "Shift_JIS-2004" => :shift_jis_2004,
            "ISO-2022-JP-2004" => :iso2022_jp_2004 }.freeze
  CODECS = { "EUC-JIS-2004" => "euc_jis_2004", "Shift_JIS-2004" => "shift_jis_2004",
             "ISO-2022-JP-2004" => "iso2022_jp_2004" }.freeze
  PLAIN = { kana: :keep, mime: false }.freeze
  KA_MARK = "\u304B\u309A".freeze # か゚: one code
  # ESC: Python's iso2022_jp_2004 writes it as it is; ZUM's JIS output
  # refuses it, as in every JIS code (it would read as an escape).
  JIS_CONTROLS = [[0x1B]].freeze

  def mapping(code) = (@mappings ||= {})[code] ||= Mapping.load(code)

  def jis?(code) = code.start_with?("ISO")

  # bytes of one character as written from the ASCII set, back to ASCII after.
  def written(code, bytes) = jis?(code) && bytes.start_with?("\e") ? bytes + "\e(B".b : bytes

  def utf8(scalars) = scalars.pack("U*")

  # Whether +text+ holds two scalars that +code+ writes as one code.
  def holds_pair?(code, text)
    pairs = (@pairs ||= {})[code] ||= mapping(code).writer.keys.select { |k| k.size == 2 }.to_h { |k| [k, true] }
    text.codepoints.each_cons(2).any? { |pair| pairs.key?(pair) }
  end

  # Every code of each table read, one a line: one scalar or two, the planes
  # and beyond the BMP included.
  def test_every_code_reads_as_the_table
    CODES.each do |code, sym|
      chars = mapping(code).reader.select { |_, v| v.is_a?(Array) }
      chars = chars.reject { |k, _| k == "\n".b } # the line end itself
      source = chars.map { |k, _| written(code, k) }.join("\n")
      expected = chars.map { |_, v| utf8(v) }.join("\n")
      got = ZUM.convert(source.b, from: sym, to: :utf8, **PLAIN)
      assert got == expected, "#{code}: #{got.lines.zip(expected.lines).find { |g, e| g != e }.inspect}"
      assert chars.any? { |_, v| v.size == 2 } && chars.any? { |_, v| v.any? { |u| u > 0xFFFF } }, code
    end
  end

  # Every scalar and sequence each table writes, one a line, and every
  # other scalar replaced; into each of the others the same characters.
  def test_every_scalar_and_sequence_writes_as_the_table
    CODES.each do |code, sym|
      writer = mapping(code).writer
      if jis?(code)
        assert_equal JIS_CONTROLS.map { |u| u.pack("C*").b }, writer.values_at(*JIS_CONTROLS)
        JIS_CONTROLS.each { |u| assert_raises(Encoding::UndefinedConversionError) { ZUM.convert(utf8(u), to: sym) } }
        writer = writer.reject { |k, _| JIS_CONTROLS.include?(k) }
      end
      source = writer.keys.map { |s| utf8(s) }.join("\n")
      expected = writer.values.map { |b| written(code, b) }.join("\n".b)
      got = ZUM.convert(source, from: :utf8, to: sym, **PLAIN)
      assert got.b == expected, "#{code}: differs at byte #{got.b.bytes.zip(expected.bytes).index { |g, e| g != e }}"

      scalars = (0x80..0x10FFFF).reject { |u| (0xD800..0xDFFF).cover?(u) }
      all = ZUM.convert(scalars.map { |u| [u].pack("U") }.join("\n"), from: :utf8, to: sym, undef: :replace, **PLAIN)
      assert all.b.bytesize > scalars.size, code
      assert all.b == scalars.map { |u| writer[[u]] ? written(code, writer[[u]]) : "?".b }.join("\n".b), code
    end
  end

  # Between two codes of JIS X 0213 each character of one goes to its code
  # in the other (through the bulk runs: one long text, lines of many), the
  # wave-dash family in its other reading where the other has only that
  # (as between every two byte codes).
  def test_between_the_codes_every_character_keeps_its_code
    CODES.each_key do |from|
      chars = mapping(from).reader.select { |k, v| v.is_a?(Array) && k != "\n".b }
      chars.each_slice(40).to_a.then do |lines|
        source = lines.map { |l| l.map { |k, _| written(from, k) }.join }.join("\n")
        CODES.each do |to, sym|
          next if to == from

          writer = mapping(to).writer
          expected = lines.map do |l|
            l.map { |_, v| (jis?(to) && JIS_CONTROLS.include?(v) ? nil : writer[v] || writer[other_reading(v)]) || "?".b }
          end
          got = ZUM.convert(source.b, from: CODES[from], to: sym, undef: :replace, **PLAIN)
          back = ZUM.convert(got.b, from: sym, to: :utf8, **PLAIN)
          reference = ZUM.convert(expected.map { |l| l.join }.join("\n").then { |s| jis?(to) ? rejoin_jis(expected) : s }.b,
                                  from: sym, to: :utf8, **PLAIN)
          assert back == reference, "#{from} -> #{to}: #{back.lines.zip(reference.lines).find { |g, e| g != e }.inspect}"
        end
      end
    end
  end

  # Decoding and encoding with errors, against Python: inputs made of the
  # bytes that matter (leads, 0x8F, trails, bytes of no character, cut
  # sequences) and of scalars the codes have, lack, or pair.
  def test_errors_and_replacements_as_python
    rng = Random.new(2004)
    CODES.each do |code, sym|
      pieces = byte_pieces(code)
      inputs = Array.new(3000) { Array.new(rng.rand(1..6)) { pieces.sample(random: rng) }.join.b }
      expected = PythonCodecs.convert(CODECS[code], "decode", inputs)
      inputs.zip(expected).each do |input, want|
        got = ZUM.convert(input, from: sym, to: :utf8, invalid: :replace, undef: :replace, **PLAIN)
        assert_equal want.force_encoding("UTF-8"), got, "#{code} #{input.unpack1('H*')}"
      end

      scalars = [0x41, 0x5C, 0x7E, 0xA5, 0x203E, 0x304B, 0x309A, 0x31F7, 0x02E9, 0x02E5, 0xE6, 0x300, 0x20B9F, 0x1F600,
                 0xFF71, 0x6F22, 0x2460, 0x2014, 0x2015, 0x9F2B]
      texts = Array.new(2000) { utf8(Array.new(rng.rand(1..6)) { scalars.sample(random: rng) }) }
      expected = PythonCodecs.convert(CODECS[code], "encode", texts.map(&:b))
      texts.zip(expected).each do |text, want|
        # A Python whose iso2022_jp_2004 cannot write the pairs as one code
        # is no oracle for a text that holds one; the pairs' codes are
        # checked against its euc_jis_2004 by the table test instead.
        next if jis?(code) && !UnicodeTables::PythonOracle.iso2022_pairs? && holds_pair?(code, text)

        got = ZUM.convert(text, from: :utf8, to: sym, undef: :replace, **PLAIN)
        assert_equal want.b, got.b, "#{code} #{text.codepoints.map { |u| format('U+%04X', u) }.join(' ')}"
      end
    end
  end

  # か before the semi-voiced mark is held back: written as one code when the
  # mark follows, alone before anything else, at the end, before an error of
  # the reader, and whatever block the text is converted in.
  def test_the_writer_joins_a_pair_wherever_it_falls
    assert_equal "\xA4\xF7".b, ZUM.convert(KA_MARK, to: :euc_jis_2004).b
    assert_equal "\xA4\xAB".b, ZUM.convert("\u304B", to: :euc_jis_2004).b
    assert_equal "\xA4\xABa\xA4\xAB".b, ZUM.convert("\u304Ba\u304B", to: :euc_jis_2004).b
    assert_equal "\x82\xF5\x82\xA9\n".b, ZUM.convert("#{KA_MARK}\u304B\n", to: :shift_jis_2004).b
    assert_equal "\e$(Q$w\e$B$+\e(B".b, ZUM.convert("#{KA_MARK}\u304B", to: :iso2022_jp_2004).b
    # A mark alone has no code; after か it joins.
    assert_raises(Encoding::UndefinedConversionError) { ZUM.convert("a\u309A", to: :euc_jis_2004) }
    # Read from a code: the pair as two scalars, joined again when written.
    assert_equal "\e$(Q$w\e(B".b, ZUM.convert("\xA4\xF7".b, from: :euc_jis_2004, to: :iso2022_jp_2004).b
    # Before bytes the reader replaces, か is written alone.
    assert_equal "\xA4\xAB?".b, ZUM.convert("\xE3\x81\x8B\xFF".b, from: :utf8, to: :euc_jis_2004, invalid: :replace).b
    text = (("あ" * 50) + KA_MARK + "\u304B" + "x\n") * 40
    expected = ZUM.convert(text, to: :euc_jis_2004).b
    assert_equal ((("\xA4\xA2".b * 50) + "\xA4\xF7\xA4\xABx\n".b) * 40), expected
    [1, 2, 3, 5, 103, 4096].each do |block|
      assert_equal expected, with_release(0, block) { ZUM.convert(text, to: :euc_jis_2004) }.b, "blocks of #{block}"
    end
    # A fallback's substitute goes between か and what follows it.
    assert_equal "\xA4\xAB[1F600]\xA4\xF7".b,
                 ZUM.convert("\u304B\u{1F600}#{KA_MARK}", to: :euc_jis_2004, fallback: ->(c) { format("[%X]", c.ord) }).b
  end

  def test_errors_name_the_bytes_the_offset_and_the_codes
    e = assert_raises(Encoding::UndefinedConversionError) { ZUM.convert("ab\u{1F600}", to: "Shift_JIS-2004") }
    assert_equal 2, e.byte_offset
    assert_match(/U\+1F600 "\\xF0\\x9F\\x98\\x80" at byte 2 of UTF-8 has no place in Shift_JIS-2004/, e.message)
    e = assert_raises(Encoding::InvalidByteSequenceError) { ZUM.convert("a\x8F\xA1".b, from: "euc-jis-2004", to: :utf8) }
    assert_equal 1, e.byte_offset
    assert_match(/"\\x8F\\xA1" at byte 1 is not EUC-JIS-2004 \(converting to UTF-8\)/, e.message)
    e = assert_raises(Encoding::UndefinedConversionError) do
      ZUM.convert("\x82\xF5".b, from: :shift_jis_2004, to: Encoding::Shift_JIS)
    end
    assert_equal 0, e.byte_offset
    assert_match(/U\+309A "\\x82\\xF5" at byte 0 of Shift_JIS-2004 has no place in Shift_JIS/, e.message)
    assert_equal "\x82\xA9?".b, ZUM.convert("\x82\xF5".b, from: :shift_jis_2004, to: Encoding::Shift_JIS, undef: :replace).b
  end

  # ISO-2022-JP-2004: plane 1 after ESC $ ( Q, plane 2 after ESC $ ( P, JIS
  # X 0208 after ESC $ B, each in force until the next escape, across line
  # ends written in ASCII; ESC $ ( O (ISO-2022-JP-3's plane 1), ESC ( J and
  # ESC $ @ refused, as Python refuses them.
  def test_iso2022_jp_2004_escapes
    text = "漢①\n𠂉\n𠮟か\n"
    jis = ZUM.convert(text, to: "ISO-2022-JP-2004").b
    assert_equal "\e$B4A\e$(Q-!\e(B\n\e$(P!!\e(B\n\e$(QOT\e$B$+\e(B\n".b, jis
    assert_equal PythonCodecs.convert("iso2022_jp_2004", "encode", [text.b]).first, jis
    assert_equal text, ZUM.convert(jis, from: "iso-2022-jp-2004", to: :utf8)
    assert_equal "①②𠂉\u4E02", ZUM.convert("\e$(Q-!-\"\e$(P!!!\"\e(B".b, from: :iso2022_jp_2004, to: :utf8)
    ["\e$(O-!\e(B", "\e(J\\\e(B", "\e$@0!\e(B"].each do |refused|
      assert_raises(Encoding::InvalidByteSequenceError, refused.inspect) do
        ZUM.convert(refused.b, from: :iso2022_jp_2004, to: :utf8)
      end
    end
    # glibc's ISO-2022-JP-3 writes plane 1 after ESC $ ( O: another code.
    out, status = Open3.capture2("iconv", "-f", "UTF-8", "-t", "ISO-2022-JP-3", stdin_data: "漢①")
    assert status.success?
    assert_equal "\e$B4A\e$(O-!\e(B".b, out.b
    assert_raises(ArgumentError) { ZUM.convert("a", to: "ISO-2022-JP-3") }
  end

  # iconv's EUC-JISX0213 and SHIFT_JISX0213 read and write as the tables do
  # but for the differences the headers of the table sources name.
  def test_iconv_differs_from_the_tables_where_the_headers_say
    euc_jp = Mapping.load("EUC-JP")
    IconvDifferences::ICONV_NAMES.each_key do |code|
      listed = File.read(Mapping.path(code)).lines.grep(/^# (Named differences|  )/).reject { |l| l.start_with?("#   BYTES", "#   FIRST", "#    ") }
      assert_equal IconvDifferences.lines(mapping(code), code.start_with?("EUC") ? euc_jp : nil), listed.join, code
    end
  end

  def test_names_in_any_case_and_their_tags
    assert_equal Encoding::EUC_JIS_2004, ZUM.convert("漢", to: "euc-jisx0213").encoding
    %w[Shift_JIS-2004 SHIFT_JISX0213 shiftjisx0213 shift_jis_2004].each do |name|
      result = ZUM.convert("①", to: name)
      assert_equal ["\x87\x40".b, Encoding::ASCII_8BIT], [result.b, result.encoding], name
    end
    assert_equal "①", ZUM.convert("\x87\x40".b, from: "shift_jis-2004", to: :utf8)
    # ASCII-8BIT names no code: a binary text is still detected.
    assert_equal "漢", ZUM.convert("\xB4\xC1".b, to: :utf8)
    assert_raises(ArgumentError) { ZUM.convert("a", to: Encoding::ASCII_8BIT) }
  end

  # Every instruction-set level (ZUM_ISA) gives the same bytes between the
  # JIS X 0213 codes and the others, on a long text of kanji, kana, ASCII
  # and the characters JIS X 0213 adds (the block kernels and direct runs
  # take its regular stretches, the steps the rest).
  def test_every_isa_level_gives_the_same_bytes
    script = <<~RUBY
      require "zum"
      require "digest"
      line = "日本語の文章とASCII text, 漢字かな交じり。" + "\u304B\u309A①𠮟\u{20089}" + "\n"
      text = line * 400 + ("東京" * 200 + "\n") * 20
      codes = %i[euc_jis_2004 shift_jis_2004 iso2022_jp_2004]
      sources = codes.to_h { |c| [c, ZUM.convert(text, to: c).b] }
      sources.each { |c, b| abort "\#{c} does not read back" unless ZUM.convert(b, from: c, to: :utf8) == text }
      out = codes.flat_map do |from|
        (codes + [:utf8, :euc, :sjis, :jis]).map do |to|
          Digest::SHA256.hexdigest(ZUM.convert(sources[from], from: from, to: to, undef: :replace, kana: :keep, mime: false).b)
        end
      end
      out += codes.map { |to| Digest::SHA256.hexdigest(ZUM.convert(ZUM.convert(text, to: Encoding::EUC_JP, undef: :replace), to: to).b) }
      puts out
    RUBY
    results = %w[scalar sse2 avx2 avx512].to_h do |level|
      out, err, status = Open3.capture3({ "ZUM_ISA" => level }, RbConfig.ruby, "-Ilib", "-e", script,
                                        chdir: File.expand_path("../..", __dir__))
      assert status.success?, "ZUM_ISA=#{level}: #{err}"
      [level, out]
    end
    assert_equal 1, results.values.uniq.size, results.transform_values { |o| o.lines.first.to_s.strip }.inspect
  end

  private

  def other_reading(scalars)
    other = Repertoire::OTHER_READING[utf8(scalars)]
    other && other.codepoints
  end

  # The lines of JIS X 0213 characters as ISO-2022-JP-2004 writes them
  # together (one designation a change of set).
  def rejoin_jis(lines)
    lines.map do |l|
      set = nil
      l.map do |b|
        d = TextForm.designation(b)
        body = d ? b[d.bytesize + 1..] : b
        prefix = d && d != set ? "\e#{d}" : (!d && set ? "\e(B" : "")
        set = d
        prefix.b + body
      end.join.b + (set ? "\e(B".b : "".b)
    end.join("\n".b)
  end

  def byte_pieces(code)
    case code
    when "EUC-JIS-2004"
      %W[\xA4\xF7 \xA4 \xAE\xA2 \x8F \x8F\xA1 \x8F\xA1\xA1 \x8F\xA2 \x8F\xFE\xF6 \x8E \x8E\xB1 \xFE\xFE \xA1\xBD \x80 \xFF A \n \x21 \xA1]
    when "Shift_JIS-2004"
      %W[\x82\xF5 \x82 \x87\x40 \xF0\x40 \xFC\xF4 \xFC \x80 \xA0 \xB1 \x5C \x7E \x81\x5F \x40 \x7F \xFD A \n \x9F\xFC]
    else
      # (Not the escapes it refuses: Python's error for them covers more
      # than the escape, ZUM's covers the escape as in every JIS code.)
      %W[\e$B \e$(Q \e$(P \e(B $w -! !! OT \x21 \n \x0E \x0F \x00 \x20 A \x7F \x80]
    end.map(&:b)
  end
end
