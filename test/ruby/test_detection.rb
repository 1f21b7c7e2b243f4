# encoding: utf-8
# Code detection of whole texts (ZUM::Detection, ZUM.detect): the rule on
# texts written for each of its steps, and every whole file of the installed
# real-text corpora in every code (tools/detect_stats.rb prints the figures
# beside uchardet's, for lines too).
require_relative "test_helper"
require_relative "support/detection_corpus"

class TestDetection < Minitest::Test
  def self.in(encoding, text) = text.encode(encoding).b

  E = ->(text) { self.in(Encoding::EUC_JP, text) }
  S = ->(text) { self.in(Encoding::Shift_JIS, text) }
  W = ->(text) { self.in(Encoding::Windows_31J, text) }

  # [bytes, code, why]
  ROWS = [
    # designations
    ["\e$B0!\e(B", :jis, "JIS X 0208"],
    ["\e(I1\e(B", :jis, "half-width kana by ESC ( I"],
    ["\e$(D0!\e(B", :jis, "JIS X 0212, which Ruby's ISO-2022-JP has not"],
    ["abc\e$@0!\e(J", :jis, "the old JIS C 6226 designation"],
    ["\e$B0!\e(B\xB1".b, :jis, "a designation wins over 8-bit bytes"],
    # nothing to decide
    ["", nil, "empty"],
    ["plain ASCII\n", nil, "ASCII"],
    ["\e[1mbold\e[0m", nil, "an ANSI control sequence is no designation"],
    ["\x00\x01binary\xFF\xFF\x00".b, nil, "binary data that no code reads"],
    # UTF-8
    ["日本語のテキスト\n", :utf8, "UTF-8 Japanese"],
    ["Jürgen Müller © café", :utf8, "UTF-8 Latin letters, which EUC-JP would take for kanji"],
    ["\xEF\xBB\xBF日本", :utf8, "with a byte order mark"],
    ["\e[31m赤\e[0m", :utf8, "UTF-8 with colour escapes"],
    # EUC-JP, with JIS X 0212 and half-width kana
    [E["日本語のテキスト、カタカナ。"], :euc, "EUC-JP"],
    [E["丂"], :euc, "JIS X 0212 alone (8F B0 A1)"],
    [E["作者 François Pinard。"], :euc, "an accented letter, which ZUM.guess alone takes for Shift_JIS"],
    [E["ｶﾀｶﾅ 東京"], :euc, "half-width kana before the first kanji"],
    [E["名前"], :euc, "two level-1 kanji, which Shift_JIS reads as four half-width kana"],
    [E["/ChaSen/茶筅/"], :euc, "a level-2 kanji, which Shift_JIS reads as kana and a kanji"],
    # Shift_JIS and CP932
    [S["日本語のテキスト、カタカナ。"], :sjis, "Shift_JIS"],
    [S["1,ﾔﾏﾀﾞ ﾀﾛｳ,10000"], :sjis, "a CSV line of half-width kana"],
    [S["1,ﾔﾏﾀﾞ,山田"], :sjis, "half-width kana before the first kanji"],
    [S["ﾔﾏﾀﾞ"], :sjis, "half-width kana that EUC-JP reads as a level-2 kanji"],
    [S[".SH 謝辞"], :sjis, "kanji of lead byte 8E, which EUC-JP reads as half-width kana"],
    [S["〜"], :sjis, "81 60, read by Shift_JIS as U+301C"],
    [W["①㈱㍻"], :cp932, "NEC row 13"],
    [W["纊髙"], :cp932, "NEC-selected IBM extensions (ED/EE)"],
    [W["髙﨑ⅰ"], :cp932, "IBM extensions (FA-FC)"],
    [W["山﨑ｻｷ"], :cp932, "an IBM kanji beside half-width kana"],
    ["\xF0\x40\x82\xA0".b, :cp932, "the user-defined area (U+E000)"],
    # no code reads it all: fewest errors
    [E["東京都"] + "\x82 abc".b + E["大阪"], :euc, "EUC-JP with a stray byte"],
    [S["あ"] + "\x82 abc\x82\ndef".b, :sjis, "Shift_JIS with truncated pairs"],
    ["日本語のテキスト、カタカナ。".b.byteslice(0, 29), :utf8, "UTF-8 cut in the middle of a character"],
    ["日本語".b.byteslice(0, 8), :sjis, "a short cut UTF-8 text that Shift_JIS reads whole"],
    [S["漢字"] + "\x81\xAD".b, :sjis, "an unassigned Shift_JIS pair"],
    [E["東京の漢字"] + "\xA2\xAF".b, :euc, "an unassigned EUC-JP pair"],
    [E["漢字"] + "\xA2\xAF".b, :cp932, "a short text that only CP932 reads whole"],
  ].freeze

  def test_rule_on_written_texts
    failures = ROWS.filter_map do |bytes, code, why|
      got = ZUM::Detection.code(bytes)
      "#{why}: #{bytes.b.inspect} gave #{got.inspect}, expected #{code.inspect}" unless got == code
    end
    assert_empty failures
  end

  # ZUM.detect gives the same answers as Encodings, whatever the tag says.
  def test_detect_names_the_encoding_of_the_code
    encodings = { jis: Encoding::ISO_2022_JP, euc: Encoding::EUC_JP, sjis: Encoding::Shift_JIS,
                  cp932: Encoding::Windows_31J, utf8: Encoding::UTF_8, nil => nil }
    failures = ROWS.flat_map do |bytes, code, why|
      [bytes.b, bytes.dup.force_encoding(Encoding::UTF_8), bytes.dup.force_encoding(Encoding::EUC_JP)].filter_map do |t|
        got = ZUM.detect(t)
        "#{why} tagged #{t.encoding}: #{got.inspect}" unless got.equal?(encodings.fetch(code))
      end
    end
    assert_empty failures
  end

  def test_byte_order_mark
    assert ZUM::Detection.utf8_bom?("\xEF\xBB\xBF日本")
    assert ZUM::Detection.utf8_bom?("\xEF\xBB\xBF".b)
    refute ZUM::Detection.utf8_bom?("日本\xEF\xBB\xBF")
    assert_equal :utf8, ZUM::Detection.code("\xEF\xBB\xBFplain")
  end

  # Valid means a character of the code's table, not only a well-formed
  # byte sequence, and errors count each bad sequence once.
  def test_validity_is_the_table_of_the_code
    rows = [
      ["\x81\xAD", :sjis, false], ["\x81\xAD", :cp932, false], ["\x87\x40", :sjis, false],
      ["\x87\x40", :cp932, true], ["\xA2\xAF", :euc, false], ["\x8F\xB0\xA1", :euc, true],
      ["\x8E\xE0", :euc, false], ["\xED\xA0\x80", :utf8, false], ["\xB1", :sjis, true], ["\xB1", :euc, false],
    ]
    failures = rows.filter_map do |bytes, code, valid|
      reading = bytes.b.force_encoding(ZUM::Detection::ENCODINGS[code])
      next "#{bytes.inspect} in #{code} is not even well formed" unless reading.valid_encoding? || !valid

      "#{bytes.b.inspect} in #{code}: valid? #{!valid}" unless ZUM::Detection.valid?(bytes, code) == valid
    end
    assert_empty failures
    assert_equal 2, ZUM::Detection.errors(S["あ"] + "\x82 abc\x82\ndef".b, :sjis)
    assert_equal 1, ZUM::Detection.errors(S["漢字"] + "\x81\xAD".b, :sjis)
    assert_equal 0, ZUM::Detection.errors(W["①"], :cp932)
    assert_equal 1, ZUM::Detection.errors("a\xFFb", :utf8)
    assert_equal 1, ZUM::Detection.errors("\u{10FFFF}a\xFFb\u{10FFFF}", :utf8)
    assert_raises(ArgumentError) { ZUM::Detection.valid?("a", :jis) }
    assert_raises(TypeError) { ZUM::Detection.code(nil) }
  end

  EXPECTED = { utf8: :utf8, euc: :euc, sjis: :sjis, jis: :jis }.freeze

  # Every file of the Japanese manual pages, EDICT and the SKK dictionary, in
  # the code it was written in and as iconv writes it in the others, gets
  # its code.
  def test_whole_real_files_get_their_code
    samples = begin
      DetectionCorpus.samples
    rescue DetectionCorpus::Unavailable => e
      flunk "real files for detection: #{e.message}"
    end
    present = samples.map { |s| [s.source, s.code] }.uniq
    assert_equal DetectionCorpus::SOURCES.size * EXPECTED.size, present.size, "sources and codes: #{present}"
    wrong = samples.filter_map do |s|
      got = ZUM::Detection.code(s.bytes)
      "#{s.path} in #{s.code}: #{got.inspect}" unless got == EXPECTED.fetch(s.code)
    end
    assert_empty wrong.first(20), "#{wrong.size} of #{samples.size} files"
  end

  # Lines of the manual pages and of the SKK dictionary: a line with a byte
  # above 0x7F or an escape gets its code; the only exception is the rule
  # that valid UTF-8 is UTF-8, which short EUC-JP lines can be (.SS 文).
  def test_lines_of_real_files_get_their_code
    samples = begin
      DetectionCorpus.samples.reject { |s| s.source == "edict" }
    rescue DetectionCorpus::Unavailable => e
      flunk "real files for detection: #{e.message}"
    end
    wrong = []
    samples.each do |s|
      s.bytes.split("\n").each do |line|
        next if line.ascii_only? && !line.include?("\e")

        got = ZUM::Detection.code(line)
        next if got == EXPECTED.fetch(s.code)
        next if s.code == :euc && got == :utf8 && line.dup.force_encoding(Encoding::UTF_8).valid_encoding?

        wrong << "#{s.source} #{s.code}: #{got.inspect} for #{line.byteslice(0, 40).inspect}"
      end
    end
    assert_empty wrong.first(20), "#{wrong.size} lines"
  end
end
