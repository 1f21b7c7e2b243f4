# ZUM.guess on real text: the whole corpus and slices of a few hundred lines
# in each code are always recognised; single lines may stay undecided but are
# never given a wrong code. tools/guess_stats.rb prints the figures.
require_relative "test_helper"
require_relative "support/corpus"

class TestGuessCorpus < Minitest::Test
  include ZumTestHelper

  CODE = { euc: ZUM::EUC, sjis: ZUM::SJIS, jis: ZUM::JIS }.freeze
  SLICE = 300

  def setup
    @texts = ZumCorpus.texts
  rescue ZumCorpus::Unavailable => e
    missing_fixture "real-text corpus: #{e.message}"
  end

  def test_whole_texts_are_recognised
    failures = @texts.flat_map do |code, text|
      slices = text.lines.each_slice(SLICE).map(&:join)
      bad = slices.each_index.reject { |i| ZUM.guess(slices[i]) == CODE[code] }
      whole = ZUM.guess(text)
      (whole == CODE[code] ? [] : ["whole #{code} text: #{whole}"]) +
        bad.first(5).map { |i| "#{code} lines #{i * SLICE + 1}-#{i * SLICE + SLICE}: #{ZUM.guess(slices[i])}" }
    end
    assert failures.empty?, failures.join("\n")
  end

  # A line without Japanese text decides nothing in any code; a line with it
  # is JIS exactly when it holds an escape; no line gets a wrong code.
  def test_lines_never_get_a_wrong_code
    euc = @texts[:euc].split("\n", -1)
    failures = []
    @texts.each do |code, text|
      text.split("\n", -1).each_with_index do |line, i|
        g = ZUM.guess(line)
        ok = if euc[i].ascii_only? then g == ZUM::UNKNOWN
             elsif code == :jis then g == ZUM::JIS
             else [ZUM::UNKNOWN, CODE[code]].include?(g)
             end
        failures << "#{code} line #{i + 1} guessed #{g}: #{unhex(line.byteslice(0, 40))}" unless ok
      end
    end
    assert failures.empty?, "#{failures.size} lines:\n#{failures.first(20).join("\n")}"
  end
end
