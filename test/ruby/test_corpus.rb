# The whole real-text corpus (SKK dictionary lines, several MB) converted by
# ZUM in one call per direction, byte for byte against glibc iconv. Every
# expected form is iconv's conversion of the EUC-JP text.
require_relative "test_helper"
require_relative "support/corpus"

class TestCorpus < Minitest::Test
  include ZumTestHelper

  # Where iconv's own conversion between two codes is not the expectation,
  # and why. The check below holds each entry to the lines it claims.
  KNOWN_DIFFERENCES = {
    sjis_yen_overline: "glibc reads Shift_JIS 0x5C and 0x7E as YEN SIGN and OVERLINE and writes them " \
                       "behind ESC ( J in ISO-2022-JP; ZUM keeps them ASCII, so Shift_JIS -> JIS is " \
                       "expected to give iconv's EUC-JP -> ISO-2022-JP form",
  }.freeze

  # [input form, output form, options with the input detected, options with it forced]
  DIRECTIONS = [
    [:euc, :sjis, "-s", "-s -E"],
    [:sjis, :euc, "-e", "-e -S"],
    [:euc, :jis, "-j", "-j -E"],
    [:jis, :euc, "-e", "-e -J"],
    [:sjis, :jis, "-j", "-j -S"],
    [:jis, :sjis, "-s", "-s -J"],
  ].freeze

  def setup
    @texts = ZumCorpus.texts
  rescue ZumCorpus::Unavailable => e
    missing_fixture "real-text corpus: #{e.message}"
  end

  def check(opts, input, expected, label)
    got = ZUM.zum(opts, input)
    return nil if got == expected
    "#{label} (#{opts}): #{ZumCorpus.first_difference(expected, got, input: input)}"
  end

  DIRECTIONS.each do |from, to, detected, forced|
    define_method("test_whole_corpus_#{from}_to_#{to}") do
      failures = [detected, forced].filter_map do |opts|
        check(opts, @texts[from], @texts[to], "#{from} -> #{to}")
      end
      assert failures.empty?, failures.join("\n")
    end
  end

  def test_whole_corpus_unchanged_in_its_own_code
    failures = { euc: "-e", sjis: "-s", jis: "-j" }.filter_map do |code, opts|
      check(opts, @texts[code], @texts[code], "#{code} -> #{code}")
    end
    assert failures.empty?, failures.join("\n")
  end

  def test_round_trip_euc_sjis_jis_euc
    failures = [%w[-s -j -e], ["-s -E", "-j -S", "-e -J"]].filter_map do |to_sjis, to_jis, to_euc|
      sjis = ZUM.zum(to_sjis, @texts[:euc])
      jis = ZUM.zum(to_jis, sjis)
      check(to_euc, jis, @texts[:euc], "EUC-JP -> Shift_JIS -> JIS -> EUC-JP (#{to_sjis}, #{to_jis})")
    end
    assert failures.empty?, failures.join("\n")
  end

  # The whole text as one base64 body (lines of 60 characters, as
  # Array#pack writes it), decoded with B pinned for the whole source.
  def test_whole_corpus_as_base64_body
    failures = [[:sjis, "-mB -e", :euc], [:euc, "-mB -s", :sjis], [:jis, "-mB -e", :euc]].filter_map do |from, opts, to|
      check(opts, [@texts[from]].pack("m"), @texts[to], "base64 of #{from} -> #{to}")
    end
    assert failures.empty?, failures.join("\n")
  end

  # iconv's direct Shift_JIS -> ISO-2022-JP differs from the expectation on
  # the lines with 0x5C or 0x7E and nowhere else.
  def test_known_difference_sjis_yen_overline
    direct = ZumCorpus.iconv("SHIFT_JIS", "ISO-2022-JP", @texts[:sjis]).split("\n", -1)
    expected = @texts[:jis].split("\n", -1)
    differing = expected.each_index.reject { |i| direct[i] == expected[i] }
    euc = @texts[:euc].split("\n", -1)
    claimed = euc.each_index.select { |i| euc[i].match?(/[\\~]/n) }
    assert_equal claimed, differing, KNOWN_DIFFERENCES[:sjis_yen_overline]
  end
end
