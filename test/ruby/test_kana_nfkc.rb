# Half-width kana composition against Unicode NFKC: every kana byte
# 0xA1-0xDF alone and followed by each sound mark, in the raw Shift_JIS, the
# EUC-JP SS2 and the SO-shifted forms, converted to EUC-JP by ZUM and read
# back with String#encode, agrees with unicode_normalize(:nfkc) of the
# half-width text, except for the entries named below.
require_relative "test_helper"

class TestKanaNfkc < Minitest::Test
  include ZumTestHelper

  VOICED = 0xDE
  SEMI_VOICED = 0xDF

  # The composer has voiced forms for the カ-ト and ハ-ホ rows only; NFKC also
  # composes these three, which ZUM keeps as kana plus spacing mark.
  KEPT_APART = {
    "ｳﾞ" => "ウ゛",
    "ﾜﾞ" => "ワ゛",
    "ｦﾞ" => "ヲ゛",
  }.freeze

  # JIS X 0208 has only the spacing sound marks: a mark that combines with
  # nothing becomes ゛ (U+309B) or ゜ (U+309C), where NFKC leaves the
  # combining mark U+3099 or U+309A.
  SPACING = { "\u3099" => "\u309B", "\u309A" => "\u309C" }.freeze

  # [name, options, bytes of the sequence in that form]
  FORMS = [
    ["Shift_JIS", "-S -e", ->(seq) { seq.pack("C*") }],
    ["EUC-JP SS2", "-E -e", ->(seq) { seq.flat_map { |b| [0x8E, b] }.pack("C*") }],
    ["SO shift", "-e", ->(seq) { [0x0E, *seq.map { |b| b & 0x7F }, 0x0F].pack("C*") }],
  ].freeze

  def sequences
    (0xA1..0xDF).flat_map { |k| [[k], [k, VOICED], [k, SEMI_VOICED]] }
  end

  def test_composition_agrees_with_nfkc
    failures = []
    kept_apart = {}
    sequences.each do |seq|
      half = seq.pack("C*").force_encoding(Encoding::Shift_JIS).encode(Encoding::UTF_8)
      nfkc = half.unicode_normalize(:nfkc)
      FORMS.each do |name, opts, form|
        input = form.(seq)
        out = ZUM.zum(opts, input)
        got = out.dup.force_encoding(Encoding::EUC_JP).encode(Encoding::UTF_8) rescue "(not EUC-JP: #{unhex(out)})"
        want = KEPT_APART.fetch(half) { nfkc.gsub(/[\u3099\u309A]/, SPACING) }
        kept_apart[half] = got if KEPT_APART.key?(half) && got != nfkc
        next if got == want
        failures << "#{name} #{half} (#{opts}, #{unhex(input)}): ZUM #{got} [#{unhex(out)}], NFKC #{nfkc}, expected #{want}"
      end
    end
    assert failures.empty?, failures.join("\n")
    assert_equal KEPT_APART, kept_apart, "the entries where ZUM and NFKC are meant to differ"
  end

  # The transcoder composes by the same table and rule: ZUM.convert with
  # kana: :compose, from Shift_JIS and from UTF-8, gives what ZUM.zum gives,
  # for every sequence, also with a kana or a letter after it.
  def test_transcoder_composes_as_the_core
    failures = []
    sequences.product([[], [0xB1], [0x41]]).each do |seq, after|
      bytes = (seq + after).pack("C*")
      core = ZUM.zum("-S -e", bytes).force_encoding(Encoding::EUC_JP).encode(Encoding::UTF_8)
      utf8 = bytes.dup.force_encoding(Encoding::Shift_JIS).encode(Encoding::UTF_8)
      [[bytes, :sjis], [utf8, :utf8]].each do |src, from|
        got = ZUM.convert(src, from: from, to: :utf8, kana: :compose)
        failures << "#{unhex(bytes)} from #{from}: convert #{got}, zum #{core}" unless got == core
      end
    end
    assert failures.empty?, failures.join("\n")
  end
end
