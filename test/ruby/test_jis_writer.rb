require_relative "test_helper"

# JIS output: designation escapes only where the set changes, the return to
# ASCII at line ends and at the end, CR/LF handling, dropped pairs.
class TestJisWriter < Minitest::Test
  include ZumTestHelper
  include BehindAsciiRuns

  def test_designations
    assert_rows [
      ["", "48 65 6c 6c 6f 0a 09 00", "48 65 6c 6c 6f 0a 09 00", "ASCII only: no escape"],
      ["", "b0 a1 b0 a2 b0 a3", "1b 24 42 30 21 30 22 30 23 1b 28 42", "one escape for a run"],
      ["", "b0 a1 0a b0 a2 0a", "1b 24 42 30 21 1b 28 42 0a 1b 24 42 30 22 1b 28 42 0a", "every line ends in ASCII"],
      ["", "41 b0 a1 42", "41 1b 24 42 30 21 1b 28 42 42"],
      # kana and X0208 follow each other without a return to ASCII
      ["-S -x", "b1 88 9f b1 b2", "1b 28 49 31 1b 24 42 30 21 1b 28 49 31 32 1b 28 42"],
      ["-x", "0e 31 32 33 0f", "1b 28 49 31 32 33 1b 28 42", "one escape for a kana run"],
      ["-x", "0e 61 0f", "1b 28 49 61 1b 28 42", "any 8-bit single byte is written in the kana set"],
      ["-x", "0e 31 0f 41", "1b 28 49 31 1b 28 42 41"],
    ]
  end

  def test_escape_finals
    assert_rows [
      ["-oJ", "b0 a1", "1b 24 42 30 21 1b 28 4a", "end of input in X0208"],
      ["-oH -x", "0e 31", "1b 28 49 31 1b 28 48", "end of input in kana"],
      ["-oJ", "b0 a1 0a b0 a2", "1b 24 42 30 21 1b 28 4a 0a 1b 24 42 30 22 1b 28 4a"],
      ["-i@", "b0 a1 41 b0 a2", "1b 24 40 30 21 1b 28 42 41 1b 24 40 30 22 1b 28 42"],
      ["-i@ -oJ -x", "0e 31 0f b0 a1", "1b 28 49 31 1b 24 40 30 21 1b 28 4a", "kana escape has no option"],
      ["-oJ", "41 42", "41 42", "nothing added at the end in ASCII"],
    ]
  end

  def test_cr_and_lf
    assert_rows [
      ["-d", "b0 a1 0d 0a", "1b 24 42 30 21 1b 28 42 0a", "stripped CR still returns to ASCII"],
      ["-d", "b0 a1 0d", "1b 24 42 30 21 1b 28 42"],
      ["", "b0 a1 0d 0a", "1b 24 42 30 21 1b 28 42 0d 0a"],
      ["-c", "b0 a1 0a", "1b 24 42 30 21 1b 28 42 0d 0a", "escape before the added CR"],
      ["-c", "0d 0a 0a", "0d 0d 0a 0d 0a"],
      ["-c -d", "b0 a1 0d 0a", "1b 24 42 30 21 1b 28 42 0d 0a"],
    ]
  end

  def test_two_spaces
    assert_rows [
      ["-Z2", "b0 a1 a1 a1 b0 a2", "1b 24 42 30 21 1b 28 42 20 20 1b 24 42 30 22 1b 28 42"],
      ["-Z2", "a1 a1", "20 20"],
    ]
  end

  def test_iso8859_bytes
    assert_rows [
      ["-l", "1b 24 42 30 21 e9 30 22", "1b 24 42 30 21 e9 30 22 1b 28 42", "raw byte, X0208 stays designated"],
      ["-l", "41 e9 0a", "41 e9 0a"],
      ["-l", "1b 28 49 e9", "1b 28 49 69 1b 28 42", "in the kana set it is a kana byte"],
    ]
  end

  def test_dropped_pairs
    assert_rows [
      ["", "b0 ff 41", "1b 24 42 1b 28 42 41", "cell 0x7F: only the escape stays"],
      ["", "b0 ff", "1b 24 42 1b 28 42"],
      ["", "b0 ff b0 a1", "1b 24 42 30 21 1b 28 42"],
      ["", "ff a1", "1b 24 42 1b 28 42", "row 0x7F"],
      ["", "a0 a0", "1b 24 42 20 20 1b 28 42", "row and cell 0x20 pass"],
      # a drop does not reopen detection: E0 A1 is still an EUC-JP pair
      ["", "b0 ff e0 a1 81 40", "1b 24 42 60 21 21 21 1b 28 42"],
    ]
  end

  def test_line_breaks_made_by_folding
    assert_rows [
      ["-f4", "b0 a1 b0 a2 b0 a3", "1b 24 42 30 21 30 22 1b 28 42 0a 1b 24 42 30 23 1b 28 42 0a"],
      ["-f4 -c", "b0 a1 b0 a2 b0 a3", "1b 24 42 30 21 30 22 1b 28 42 0d 0a 1b 24 42 30 23 1b 28 42 0d 0a"],
      ["-f2", "b0 a1 20 41", "1b 24 42 30 21 1b 28 42 0a 41 0a", "a space becomes the line break"],
      ["-f10", "41 0a b0 a1", "41 20 1b 24 42 30 21 1b 28 42 0a", "an LF becomes a space"],
      ["-f10", "b0 a1 0d 41", "1b 24 42 30 21 1b 28 42 41 0a", "CR dropped"],
      ["-f10 -x", "0e 31 0f", "1b 28 49 31 1b 28 42 0a", "kana line gets its break"],
      ["-f10", (["b0 a1"] * 20).join(" "), (["1b 24 42 #{(["30 21"] * 5).join(" ")} 1b 28 42 0a"] * 4).join(" "),
       "a long run folded into four lines"],
    ]
  end

  # The same rules in the middle of long runs of decided EUC-JP and
  # Shift_JIS pairs.
  def test_inside_long_runs
    euc = (["b0 a1"] * 20).join(" ")
    sjis = (["88 9f"] * 20).join(" ")
    jis = (["30 21"] * 20).join(" ")
    assert_rows [
      ["", "#{euc} 0a #{euc}", "1b 24 42 #{jis} 1b 28 42 0a 1b 24 42 #{jis} 1b 28 42"],
      ["", "#{sjis} 0a #{sjis}", "1b 24 42 #{jis} 1b 28 42 0a 1b 24 42 #{jis} 1b 28 42"],
      ["-c", "#{euc} 0a #{euc} 0a", "1b 24 42 #{jis} 1b 28 42 0d 0a 1b 24 42 #{jis} 1b 28 42 0d 0a"],
      ["-d", "#{euc} 0d 0a #{euc}", "1b 24 42 #{jis} 1b 28 42 0a 1b 24 42 #{jis} 1b 28 42"],
      ["-d", "#{euc} 0d #{euc}", "1b 24 42 #{jis} 1b 28 42 1b 24 42 #{jis} 1b 28 42", "stripped CR still returns to ASCII"],
      ["", "#{euc} b0 ff #{euc}", "1b 24 42 #{jis} #{jis} 1b 28 42", "dropped pair in a run"],
      ["", "#{euc} b0 ff 41", "1b 24 42 #{jis} 1b 28 42 41"],
      ["", "#{euc} a0 a0 #{euc}", "1b 24 42 #{jis} 20 20 #{jis} 1b 28 42"],
      ["", "#{euc} b0 0a #{euc}", "1b 24 42 #{jis} #{jis} 1b 28 42", "first byte dropped with the LF after it"],
      ["-Z2", "#{euc} a1 a1 #{euc}", "1b 24 42 #{jis} 1b 28 42 20 20 1b 24 42 #{jis} 1b 28 42"],
      ["-S", "#{sjis} b1 #{sjis}", "1b 24 42 #{jis} 25 22 #{jis} 1b 28 42"],
      ["-S -x", "#{sjis} b1 #{sjis}", "1b 24 42 #{jis} 1b 28 49 31 1b 24 42 #{jis} 1b 28 42"],
      ["-l", "1b 24 42 #{jis} e9 #{jis} 1b 28 42", "1b 24 42 #{jis} e9 #{jis} 1b 28 42"],
      ["-i@ -oJ", "#{euc} 41 #{euc}", "1b 24 40 #{jis} 1b 28 4a 41 1b 24 40 #{jis} 1b 28 4a"],
    ]
  end
end
