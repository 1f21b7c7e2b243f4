# Every JIS X 0208 character that glibc iconv maps (6,879 of them), converted
# by ZUM between EUC-JP, Shift_JIS and JIS, against the bytes iconv gives.
# The expectations are made by iconv when the test runs, every form from the
# EUC-JP one; the half-width kana of JIS X 0201 go the same way between
# Shift_JIS and EUC-JP with -x.
require_relative "test_helper"
require_relative "support/corpus"

class TestOracleJisx0208 < Minitest::Test
  include ZumTestHelper

  JIS_X_0208_MAPPED = 6879

  # [options, input form, output form]; the input is every character on a
  # line of its own, in row/cell order, so the first character (0x2121)
  # already decides the input code when it is detected.
  DIRECTIONS = [
    ["-s", :euc, :sjis], ["-s -E", :euc, :sjis],
    ["-j", :euc, :jis], ["-j -E", :euc, :jis],
    ["-e", :sjis, :euc], ["-e -S", :sjis, :euc],
    ["-j", :sjis, :jis], ["-j -S", :sjis, :jis],
    ["-e", :jis, :euc], ["-e -J", :jis, :euc],
    ["-s", :jis, :sjis], ["-s -J", :jis, :sjis],
    ["-e", :euc, :euc], ["-s", :sjis, :sjis], ["-j", :jis, :jis],
  ].freeze

  # Known difference, by design of the detection: a Shift_JIS character whose
  # two bytes also form an EUC-JP character (first byte 0xE0-0xEF, second
  # 0xA1-0xFC) decides nothing; alone in the input it is held and comes out
  # as the EUC-JP character of the same bytes.
  def ambiguous_alone?(sjis)
    sjis.getbyte(0).between?(0xE0, 0xEF) && sjis.getbyte(1) >= 0xA1
  end

  def setup
    @chars = ZumCorpus.jisx0208
  rescue ZumCorpus::Unavailable => e
    missing_fixture "JIS X 0208 oracle: #{e.message}"
  end

  def test_iconv_maps_all_of_jis_x_0208
    assert_equal JIS_X_0208_MAPPED, @chars.size
    rows = @chars.map { |c| c.euc.getbyte(0) - 0xA0 }.uniq
    assert_equal [*1..8, *16..84], rows
  end

  def test_every_character_in_every_direction
    failures = DIRECTIONS.flat_map do |opts, from, to|
      input = @chars.map { |c| c[from] + "\n" }.join
      out = ZUM.zum(opts, input).split("\n", -1)
      bad = @chars.each_index.reject { |i| out[i] == @chars[i][to] }
      extra = out.size == @chars.size + 1 && out.last.empty? ? [] : ["#{out.size - 1} output lines"]
      (extra + bad).first(8).map do |i|
        next "#{opts} #{from}->#{to}: #{i}" if i.is_a?(String)
        c = @chars[i]
        "#{opts} #{from}->#{to}: #{c.row_cell} [#{unhex(c[from])}] gave [#{unhex(out[i].to_s)}], iconv [#{unhex(c[to])}]"
      end + (bad.size > 8 ? ["#{opts} #{from}->#{to}: #{bad.size} characters differ in all"] : [])
    end
    assert failures.empty?, failures.join("\n")
  end

  # Each character alone, input detected: nothing before it settles the code.
  def test_each_character_alone_with_detected_input
    by_euc = @chars.to_h { |c| [c.euc, c] }
    failures = []
    @chars.each do |c|
      { euc: c.euc, sjis: c.sjis, jis: c.jis }.each do |from, input|
        %w[-e -s -j].zip(%i[euc sjis jis]).each do |opts, to|
          want = c[to]
          want = by_euc.fetch(input)[to] if from == :sjis && ambiguous_alone?(input)
          got = ZUM.zum(opts, input)
          failures << "#{opts} #{from} #{c.row_cell} [#{unhex(input)}] gave [#{unhex(got)}], expected [#{unhex(want)}]" if got != want
        end
      end
    end
    assert failures.empty?, "#{failures.size} differences:\n#{failures.first(20).join("\n")}"
  end

  def kana_forms
    sjis = (0xA1..0xDF).map(&:chr).join.b
    [sjis, ZumCorpus.iconv("SHIFT_JIS", "EUC-JP", sjis)]
  end

  def test_half_width_kana_kept_with_x
    sjis, euc = kana_forms
    assert_equal (0xA1..0xDF).map { |k| [0x8E, k].pack("C2") }.join, euc, "iconv EUC-JP form of the kana"
    rows = [
      ["-x -S -e", sjis, euc], ["-x -E -s", euc, sjis],
      ["-x -S -s", sjis, sjis], ["-x -E -e", euc, euc],
      # Shift_JIS decided by a two-byte character, then raw kana bytes.
      ["-x -e", "\x81\x40".b + sjis, "\xA1\xA1".b + euc],
      ["-x -s", "\xA1\xA1".b + euc, "\x81\x40".b + sjis],
    ]
    failures = rows.filter_map do |opts, input, want|
      got = ZUM.zum(opts, input)
      "#{opts} [#{unhex(input)}]\n gave [#{unhex(got)}]\n want [#{unhex(want)}]" if got != want
    end
    # Through ZUM's JIS form (ESC ( I) and back.
    jis = ZUM.zum("-x -S -j", sjis)
    failures << "-x -S -j then -x -e: [#{unhex(ZUM.zum("-x -e", jis))}]" if ZUM.zum("-x -e", jis) != euc
    failures << "-x -S -j then -x -s: [#{unhex(ZUM.zum("-x -s", jis))}]" if ZUM.zum("-x -s", jis) != sjis
    assert failures.empty?, failures.join("\n")
  end
end
