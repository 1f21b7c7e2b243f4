# Line folding (-f<width>): joining the lines of a paragraph, collapsing
# blanks, breaking at spaces or between Japanese characters, the allowance for
# closing punctuation, and the final line break.
require_relative "test_helper"

class TestFold < Minitest::Test
  include ZumTestHelper

  # Hiragana A I U E O KA in EUC-JP input.
  A, I, U, E, O, KA = %w[a4a2 a4a4 a4a6 a4a8 a4aa a4ab]
  IDEO_SPACE = "a1a1"

  def test_ascii_at_width_10
    assert_text_rows([
      ["-f10", "abc", "abc\n"],
      ["-f10", "abc\n", "abc \n"],
      ["-f10", "abc\ndef\n", "abc def \n"],
      ["-f10", "abc\n\ndef", "abc \n\ndef\n"],
      ["-f10", "aaaa bbbb cccc", "aaaa bbbb \ncccc\n"],
      ["-f10", "a" * 20, "#{"a" * 19}\na\n"],
      ["-f10", "a  \tb", "a b\n"],
      ["-f10", "a\r\nb", "a b\n"],
      ["-f10", "abc\fdef", "abc\n\fdef\n"],
      ["-f10", "", ""],
    ])
  end

  def test_ascii_rules
    assert_text_rows([
      ["-f10", "\r", "", "a lone CR folds to nothing"],
      ["-f10", "a\rb", "ab\n", "CR is removed without -d"],
      ["-f10", "abc\n\n", "abc \n\n", "end on an empty line adds nothing"],
      ["-f10", "abc \ndef", "abc def\n", "LF after a space is dropped"],
      ["-f10", "abc\n def", "abc  def\n", "a space after a joined LF is kept"],
      ["-f10", "\fab", "\fab\n", "FF at the start of a line"],
      ["-f3", "abc  d", "abc\nd\n", "a space crossing the width becomes the break"],
      ["-f3", "abc\nd", "abc\nd\n", "an LF crossing the width becomes the break"],
      ["-f3", "ab x", "ab \nx\n", "a word after a space moves to the next line"],
      ["-f3", "ab )", "ab )\n", "closing punctuation stays on the line"],
      ["-f3", "abcd", "abcd\n", "inside a word no break before width + 10"],
      ["-f2", "a\nbc", "a \nbc\n", "a word after a joined LF moves to the next line"],
      ["-f3", "ab \bc", "ab \bc\n", "BS takes a column back"],
      ["-f10", "\b", "\b", "BS on an empty line"],
      ["-f10", "a\b\b", "a\b\b", "BS never goes below column 0"],
      ["-f1", "abc", "abc\n", "width 1"],
    ])
    closing = ")]}.,!?/:;"
    assert_text_rows(closing.chars.map { |ch| ["-f3", "ab #{ch}", "ab #{ch}\n", "closing #{ch}"] })
  end

  def test_japanese_text
    six = [A, I, U, E, O, KA].join(" ")
    assert_rows([
      ["-f10 -e", six, "#{[A, I, U, E, O].join(" ")} 0a #{KA} 0a", "six characters"],
      ["-f10 -e", "#{[A, I, U, E, O].join(" ")} a1a3 #{A}", "#{[A, I, U, E, O].join(" ")} a1a3 0a #{A} 0a",
       "the ideographic full stop stays on the line"],
      ["-f10 -e", "#{A} 0a #{I}", "#{A} #{I} 0a", "a single LF between Japanese disappears"],
      ["-f10 -e", "#{A} 0a", "#{A} 0a", "trailing LF after Japanese"],
      ["-f10 -e", "#{A} 0a 0a #{I}", "#{A} 0a 0a #{I} 0a", "blank line after Japanese"],
      ["-f10 -e", "#{A} #{IDEO_SPACE} #{I}", "#{A} 20 #{I} 0a", "ideographic space is one ASCII space"],
      ["-f10 -e -Z2", "#{A} #{IDEO_SPACE} #{I}", "#{A} 20 #{I} 0a", "two-spaces result is one space"],
      ["-f10 -e", "#{A} #{IDEO_SPACE} 20 #{I}", "#{A} 20 #{I} 0a", "space after ideographic space dropped"],
      ["-f2 -e", "#{A} 61", "#{A} 0a 61 0a", "a letter after Japanese moves to the next line"],
      ["-f10 -e", "61 62 63 20 #{A}", "61 62 63 20 #{A} 0a", "mixed line"],
      # A run of closing marks holds the line open until width + 10.
      ["-f4 -e", "#{A} #{I} a1a2 a1a3 a1a2 a1a3 a1a2", "#{A} #{I} a1a2 a1a3 a1a2 a1a3 0a a1a2 0a",
       "forced break at width + 10"],
    ])
  end

  # Which two-byte characters may stand past the width without a break.
  def test_two_byte_closing_marks
    closing = %w[a1a2 a1a3 a1a4 a1a5 a1a7 a1a8 a1a9 a1aa a1ab a1ac]
    other = %w[a1a6 a1ad a1bc a4a2 b0a1]
    rows = closing.map { |c| ["-f2 -e", "#{A} #{c}", "#{A} #{c} 0a", "closing #{c}"] } +
           other.map { |c| ["-f2 -e", "#{A} #{c}", "#{A} 0a #{c} 0a", "not closing #{c}"] }
    assert_rows(rows)
  end

  # Half-width kana as single bytes (-x): closing marks stay, other kana break.
  def test_half_width_kana
    closing = %w[a1 a3 a4 b0 de df]
    other = %w[a2 b1 dd]
    rows = closing.map { |k| ["-f2 -x -S -e", "61 62 #{k}", "61 62 8e #{k} 0a", "closing kana #{k}"] } +
           other.map { |k| ["-f2 -x -S -e", "61 62 #{k}", "61 62 0a 8e #{k} 0a", "kana #{k}"] }
    rows << ["-f10 -x -S -e", "b1 0a b2", "8e b1 8e b2 0a", "LF after a kana joins without a space"]
    rows << ["-f2 -x", "0e 31 32 33 0f", "1b 28 49 31 32 1b 28 42 0a 1b 28 49 33 1b 28 42 0a",
             "JIS: break inside kana text returns to ASCII first"]
    assert_rows(rows)
  end

  # The same text in each output code, with and without -c. The input is
  # "ab ", A I, LF, LF, "c" (EUC-JP) at width 4: the space fills column 3, A
  # breaks before it, the first LF joins, the second keeps the blank line.
  def test_each_output_code
    mixed = "61 62 20 #{A} #{I} 0a 0a 63"
    # A I, ideographic space at the width, U: the space becomes the break.
    spaced = "#{A} #{I} #{IDEO_SPACE} #{U}"
    assert_rows([
      ["-f4", mixed, "61 62 20 0a 1b 24 42 2422 2424 1b 28 42 0a 0a 63 0a", "JIS"],
      ["-f4 -c", mixed, "61 62 20 0d0a 1b 24 42 2422 2424 1b 28 42 0d0a 0d0a 63 0d0a", "JIS -c"],
      ["-f4 -e", mixed, "61 62 20 0a #{A} #{I} 0a 0a 63 0a", "EUC-JP"],
      ["-f4 -e -c", mixed, "61 62 20 0d0a #{A} #{I} 0d0a 0d0a 63 0d0a", "EUC-JP -c"],
      ["-f4 -s", mixed, "61 62 20 0a 82a0 82a2 0a 0a 63 0a", "Shift_JIS"],
      ["-f4 -s -c", mixed, "61 62 20 0d0a 82a0 82a2 0d0a 0d0a 63 0d0a", "Shift_JIS -c"],
      ["-f4", spaced, "1b 24 42 2422 2424 1b 28 42 0a 1b 24 42 2426 1b 28 42 0a", "JIS, space as break"],
      ["-f4 -c", spaced, "1b 24 42 2422 2424 1b 28 42 0d0a 1b 24 42 2426 1b 28 42 0d0a", "JIS -c, space as break"],
      ["-f4 -e", spaced, "#{A} #{I} 0a #{U} 0a", "EUC-JP, space as break"],
      ["-f4 -e -c", spaced, "#{A} #{I} 0d0a #{U} 0d0a", "EUC-JP -c, space as break"],
      ["-f4 -s", spaced, "82a0 82a2 0a 82a4 0a", "Shift_JIS, space as break"],
      ["-f4 -s -c", spaced, "82a0 82a2 0d0a 82a4 0d0a", "Shift_JIS -c, space as break"],
      ["-f10", "#{A} #{IDEO_SPACE} #{I}", "1b 24 42 2422 1b 28 42 20 1b 24 42 2424 1b 28 42 0a", "JIS, space in X0208 text"],
      ["-f10 -c", t("abc\n\ndef"), t("abc \r\n\r\ndef\r\n"), "-c on kept and made breaks"],
      ["-f10 -c -d", t("a\r\nb"), t("a b\r\n"), "-c -d"],
    ])
  end

  # A call's folding never depends on an earlier folded call: the same call
  # gives the same result after calls that ended in each character class.
  def test_calls_are_independent
    probes = [
      ["-f10", t(" x"), t(" x\n"), "leading space"],
      ["-f10", t("\nab"), t(" ab\n"), "leading LF"],
      ["-f10", t("\n\nab"), t(" \n\nab\n"), "leading blank line"],
    ]
    assert_rows(probes)
    [["-f10", "ab "], ["-f10 -e", hex(A)], ["-f10", "a\n"], ["-f10", "a\n\n"]].each do |opts, src|
      ZUM.zum(opts, src.b)
      assert_rows(probes.map { |o, i, e, name| [o, i, e, "#{name} after zum(#{opts.inspect}, #{unhex(src)})"] })
    end
  end
end
