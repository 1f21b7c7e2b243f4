# encoding: utf-8
require_relative "test_helper"
require_relative "support/corpus"
require "stringio"
require "zum/cli"

# On text that is valid in its code and holds only ASCII, JIS X 0208 and
# half-width kana, the contract path of the option letters gives exactly
# ZUM.zum's bytes: the SKK dictionary (test/corpus) and the Japanese manual
# pages (bench/cache) in all three byte codes, and the manual pages in
# UTF-8 against ZUM.zum on their EUC-JP form, in every output code, with and
# without -x, -Z1 and -f72.
class TestCliCoreBytes < Minitest::Test
  include ZumTestHelper

  BENCH = File.expand_path("../../bench/cache", __dir__)
  OUTPUTS = %w[-j -e -s].freeze
  TREATMENTS = [[], %w[-x], %w[-Z1], %w[-f72]].freeze

  # Shift_JIS lines with half-width kana as order lists and forms have
  # them: voiced and semi-voiced marks, a mark no kana before it takes, kana
  # beside kanji, full-width letters and CR LF.
  KANA = ("1,ﾔﾏﾀﾞ ﾀﾛｳ,東京都,ﾊﾟｿｺﾝ ﾓﾆﾀｰ,ＡＢＣ　１２３\r\n2,ｻﾄｳ ﾊﾅｺ,ﾎﾞｰﾙﾍﾟﾝ,ﾟ｢ｶﾞｷﾞｸﾞ｣､｡\r\n" \
          "3,ｲｰ･ｴﾑ,ﾃﾞｨｽﾌﾟﾚｲ,ｳﾞｧｲｵﾘﾝ\r\n" * 200).encode("Shift_JIS").b.freeze

  def setup
    @skk = ZumCorpus.texts
    @man = %w[euc sjis jis utf8].to_h { |code| [code.to_sym, File.binread(File.join(BENCH, "corpus.#{code}"))] }
  rescue ZumCorpus::Unavailable, SystemCallError => e
    missing_fixture "real-text corpus: #{e.message}"
  end

  def test_skk_dictionary_in_every_code
    check(@skk.to_h { |code, text| ["SKK #{code}", [text, text]] })
  end

  def test_manual_pages_in_every_code
    check(@man.slice(:euc, :sjis, :jis).to_h { |code, text| ["manual pages #{code}", [text, text]] })
  end

  # ZUM.zum does not read UTF-8: the letters on the UTF-8 pages give what
  # ZUM.zum gives on the same text in EUC-JP.
  def test_manual_pages_in_utf8
    check("manual pages utf8" => [@man[:utf8], @man[:euc]])
  end

  # ZUM.zum takes Shift_JIS half-width kana for EUC-JP unless -S says the
  # code: the expectation is ZUM.zum reading each text in its code.
  def test_half_width_kana_in_every_code
    euc = ZUM.zum("-S -e -x", KANA)
    jis = ZUM.zum("-S -j -x", KANA)
    assert_includes jis, "\e(I"
    check({ "kana sjis" => [KANA, KANA], "kana euc" => [euc, euc], "kana jis" => [jis, jis] },
          "kana sjis" => "-S", "kana euc" => "-E", "kana jis" => "-J")
  end

  private

  # texts: label => [what zum reads, what ZUM.zum reads for the
  # expectation]; input_letters: label => the letter that makes ZUM.zum
  # read that text in its code.
  def check(texts, input_letters = {})
    failures = texts.flat_map do |label, (input, core_input)|
      OUTPUTS.product(TREATMENTS).filter_map do |output, treatment|
        letters = [output, *treatment]
        expected = ZUM.zum([input_letters[label], *letters].compact.join(" "), core_input)
        out, err, status = run_cli(letters, input)
        next if [out, err, status] == [expected, "", 0]

        "#{label}, zum #{letters.join(" ")}: exit #{status}, #{err.inspect[0, 200]}\n  " +
          ZumCorpus.first_difference(expected, out)
      end
    end
    assert failures.empty?, failures.join("\n")
  end

  def run_cli(args, input)
    out = StringIO.new("".b)
    err = StringIO.new("".b)
    status = ZUM::CLI.new(stdin: StringIO.new(input), stdout: out, stderr: err).run(args)
    [out.string, err.string, status]
  end
end
