require_relative "test_helper"

# The grammar of the option letters is written once, in the core; ZUM.zum
# applies the letters it reads and the command line reads the same pairs
# of letter and argument. Each pair must be what ZUM.zum applies: a run
# rebuilt from its known letters alone, each in a run of its own, converts
# every sample exactly as the run itself, and a byte the grammar calls no
# letter has no effect.
class TestOptionLetterGrammar < Minitest::Test
  # Text on which every letter shows: kana, a kanji, full-width letters and
  # space, a MIME word, line ends of both kinds, a long line, JIS without ESC.
  SAMPLES = [
    "\xB6\xC5\xC5\xDE \xA3\xC1\xA1\xA1x\r\nabc\n".b,
    "Subject: =?ISO-2022-JP?B?GyRCJEIbKEI=?= ok\n".b,
    ("\xA4\xA2" * 50 + "\n").b,
    "\e$B$\"\e(B A\r\n$B$\"(B\n".b,
    "\x82\xa0\xb1\r\n".b
  ].freeze
  PIECES = %w[b c d e j l n r s t u x E J M S X B B1 B2 Z Z1 Z2 f f5 f\ 7 f+9 f-3 f0 i iB i@ o oB oJ oH m mB mQ m0
              a h v 1 ? - ,].freeze

  def read(run) = ZUM.__send__(:option_letters, run)

  def test_a_run_converts_as_its_known_letters_each_alone
    rng = Random.new(20261231)
    300.times do
      run = Array.new(rng.rand(1..6)) { PIECES[rng.rand(PIECES.size)] }.join
      letters = read(run)
      assert_equal run.b, letters.map { |l, a| l + a.to_s }.join.b, "the pairs cover the run #{run.inspect}"
      alone = letters.reject { |_, a| a.nil? }.map { |l, a| "-#{l}#{a}" }.join("\0")
      SAMPLES.each do |text|
        assert_equal ZUM.zum("-#{run}", text), ZUM.zum(alone, text), "#{run.inspect} against #{alone.inspect}"
      end
    end
  end

  def test_letters_and_their_arguments
    cases = {
      "eZ1f72" => [%w[e], %w[Z 1], %w[f 72]],
      "f 72x" => [["f", " 72"], ["x", ""]],
      "f+x" => [["f", ""], ["+", nil], ["x", ""]],
      "fB" => [["f", ""], ["B", ""]],
      "iJoJ" => [["i", ""], ["J", ""], %w[o J]],
      "i@mQm0B9" => [%w[i @], %w[m Q], %w[m 0], %w[B 9]],
      "mqZZ" => [["m", ""], ["q", nil], ["Z", ""], ["Z", ""]],
      "h\xFF".b => [["h", nil], ["\xFF".b, nil]],
      "" => []
    }
    cases.each do |run, pairs|
      assert_equal pairs.map { |l, a = ""| [l.b, a] }, read(run).map { |l, a| [l.b, a] }, run.inspect
    end
  end

  # The command's --help lists each letter the grammar knows, and no other,
  # with the finals the grammar gives -o, -i and -m.
  def test_the_help_lists_the_letters_of_the_grammar
    require "zum/cli"
    listed = ZUM::CLI::LETTERS.flat_map { |names, _| names.scan(/-(\w)(\S?)/) }
    known = (0x21..0x7E).map(&:chr).select { |c| read(c).first[1] }
    # -t, which ZUM.zum takes without effect, the command refuses with a message of its own.
    assert_equal (known - ["t"]).sort, listed.map(&:first).uniq.sort
    %w[o i m].each do |letter|
      finals = listed.select { |l, f| l == letter && !f.empty? && f != "[" }.map(&:last)
      assert_equal ZUM.const_get(:OPTION_GRAMMAR)[:finals].fetch(letter).sort, finals.sort, letter
    end
  end

  def test_what_the_arguments_may_be
    grammar = ZUM.const_get(:OPTION_GRAMMAR)
    assert_equal({ "i" => %w[B @], "o" => %w[B J H], "m" => %w[B Q 0] }, grammar[:finals])
    assert_equal 1..8191, grammar[:fold_widths]
  end
end
