# Half-width kana in its three input forms (raw Shift_JIS bytes, SS2 in
# EUC-JP, 7-bit bytes after SO or ESC ( I) under each x0201 policy: composed
# into full-width characters with voiced and semi-voiced marks joined, or
# passed on as single bytes (-x).
require_relative "test_helper"

class TestKana < Minitest::Test
  include ZumTestHelper

  SO = "0e"
  SI = "0f"
  KANA_IN = "1b 28 49" # ESC ( I

  # The same kana KA + voiced mark in each form, under each policy.
  def test_policy_matrix
    assert_rows([
      # Raw Shift_JIS bytes (input decided as Shift_JIS by 81 40, or -S).
      ["-e", "81 40 b6 de", "a1 a1 b6 de", "default: a raw kana byte starts an EUC-JP pair"],
      ["-X -e", "81 40 b6 de", "a1 a1 a5 ac", "-X: composed"],
      ["-x -e", "81 40 b6 de", "a1 a1 8e b6 8e de", "-x: single bytes"],
      ["-S -e", "b6 de", "a5 ac", "-S: composed"],
      ["-xS -e", "b6 de", "8e b6 8e de", "-xS: single bytes"],
      ["-Sx -e", "b6 de", "8e b6 8e de", "-Sx: single bytes"],
      ["-XS -e", "b6 de", "a5 ac", "-XS: composed"],
      # SS2 in EUC-JP.
      ["-E -e", "8e b6 8e de", "a5 ac", "default: composed"],
      ["-X -E -e", "8e b6 8e de", "a5 ac", "-X: composed"],
      ["-x -E -e", "8e b6 8e de", "8e b6 8e de", "-x: single bytes"],
      ["-S -e", "8e b6", "bc b8", "-S: 0x8E is a Shift_JIS lead byte"],
      # 7-bit bytes after SO.
      ["-e", "#{SO} 36 5e #{SI}", "a5 ac", "default: composed"],
      ["-X -e", "#{SO} 36 5e #{SI}", "a5 ac", "-X: composed"],
      ["-x -e", "#{SO} 36 5e #{SI}", "8e b6 8e de", "-x: single 8-bit bytes"],
      ["-S -e", "#{SO} 36 5e #{SI}", "a5 ac", "-S: composed"],
    ])
  end

  # Single kana bytes on each output code.
  def test_single_bytes_on_output
    assert_rows([
      ["-S -x", "b6 de", "1b 28 49 36 5e 1b 28 42", "JIS: kana set"],
      ["-S -x -s", "b6 de", "b6 de", "Shift_JIS: raw"],
      ["-x -E", "8e b6", "1b 28 49 36 1b 28 42", "SS2 to JIS"],
      ["-x -E -s", "8e b6", "b6", "SS2 to Shift_JIS"],
      ["-x", "#{SO} 36 #{SI} 41", "1b 28 49 36 1b 28 42 41", "SO to JIS"],
    ])
  end

  # Raw Shift_JIS kana, composed (-S).
  def test_raw_form
    assert_rows([
      ["-S", "b1", "1b 24 42 25 22 1b 28 42", "to JIS"],
      ["-S -e", "ca df", "a5 d1", "semi-voiced"],
      ["-S -e", "ca de", "a5 d0", "voiced form of a kana that also has a semi-voiced one"],
      ["-S -e", "b6 41", "a5 ab 41", "no mark: the byte is read again"],
      ["-S -e", "b6 82 a0", "a5 ab a4 a2", "a Shift_JIS character after the kana"],
      ["-S -e", "b6", "a5 ab", "kana at end of input"],
      ["-S -e", "b3 de", "a5 a6 a1 ab", "U has no voiced form: no look-ahead, the mark stands alone"],
      ["-S -e", "b3 de df", "a5 a6 a1 ab a1 ac", "marks alone"],
      ["-S -e", "b6 df de", "a5 ab a1 ac a1 ab", "KA has no semi-voiced form"],
      ["-S -e", "a0", "a1 a1", "0xA0 is the ideographic space"],
      ["-S -e", "a1 a4 b0 dd", "a1 a3 a1 a2 a1 bc a5 f3", "punctuation, prolonged mark, N"],
      ["-S -e", "a6 af b3", "a5 f2 a5 c3 a5 a6", "WO, small TSU, U"],
      ["-S -e", "bf de c4 de ce df", "a5 be a5 c9 a5 dd", "ZO, DO, PO"],
      # Default policy: Shift_JIS input turns to EUC-JP at a raw kana byte.
      ["", "81 40 b1 41", "1b 24 42 21 21 31 41 1b 28 42", "default: B1 41 is a JIS X 0208 pair"],
      ["-X -e", "81 40 b6 5e", "a1 a1 a5 ab 5e", "0x5E is no mark in raw form"],
    ])
  end

  # SS2 kana in EUC-JP input; each mark is SS2 + 0xDE / 0xDF.
  def test_ss2_form
    assert_rows([
      ["-E -e", "8e b6", "a5 ab"],
      ["-E -e", "8e ca 8e df", "a5 d1", "semi-voiced"],
      ["-E -e", "8e b6 8e df", "a5 ab a1 ac", "KA has no semi-voiced form"],
      ["-E -e", "8e b6 8e b1", "a5 ab a5 a2", "two kana"],
      ["-E -e", "8e b6 8e b6 8e de", "a5 ab a5 ac", "the second kana takes the mark"],
      ["-E -e", "8e b6 8e 41", "a5 ab 41", "SS2 and a non-kana after a kana"],
      ["-E -e", "8e b6 8e", "a5 ab 8e 8e", "second SS2 at end of input is a single byte"],
      ["-E -e", "8e b6 41", "a5 ab 41", "no SS2 after the kana: read again"],
      ["-E -e", "8e b6 b0 a1", "a5 ab b0 a1", "an EUC-JP character after the kana"],
      ["-E -e", "8e b3 8e de", "a5 a6 a1 ab", "U has no voiced form"],
      ["-E -e", "8e 41", "41", "SS2 before a non-kana is dropped"],
      ["-E -e", "8e 1b 24 42 30 21", "1b 24 42 30 21", "an ESC after SS2 is a plain byte"],
      ["-E -e", "8e", "", "SS2 at end of input"],
      ["-E", "8e b1", "1b 24 42 25 22 1b 28 42", "to JIS"],
    ])
  end

  # 7-bit kana after SO or ESC ( I; the marks are 0x5E and 0x5F.
  def test_shift_form
    assert_rows([
      ["-e", "#{SO} 36 5f", "a5 ab a1 ac", "KA has no semi-voiced form"],
      ["-e", "#{SO} 4a 5f", "a5 d1", "semi-voiced"],
      ["-e", "#{SO} 36 41", "a5 ab a5 c1", "the byte read again is a kana too"],
      ["-e", "#{SO} 36", "a5 ab", "kana at end of input"],
      ["-e", "#{SO} 5e", "a1 ab", "a mark alone"],
      ["-e", "#{SO} 61", "8e e1", "0x61 is no kana: a single byte"],
      ["-e", "#{SO} 36 20 5e", "a5 ab 20 a1 ab", "space between kana and mark"],
      ["-e", "#{SO} 36 #{SI} 5e", "a5 ab 5e", "SI read after the kana still ends the shift"],
      ["-e", "#{SO} 3d 3f", "a5 b9 a5 bd", "'=' and '?' are kana under the shift"],
      ["-e", "#{KANA_IN} 36 5e", "a5 ac", "ESC ( I"],
      ["-e", "#{KANA_IN} b6 de", "b6 de", "8-bit bytes after ESC ( I are EUC-JP"],
      ["", "#{KANA_IN} 36 1b 28 42 41", "1b 24 42 25 2b 1b 28 42 41", "to JIS"],
      # ISO-8859-1 input: SO gives single bytes, ESC ( I still composes.
      ["-l", "#{SO} 36 5e", "b6 de", "-l with SO"],
      ["-l", "#{KANA_IN} 36 5e", "1b 24 42 25 2c 1b 28 42", "-l with ESC ( I"],
    ])
  end

  # Chains of look-ahead are followed in a loop: a megabyte of them converts
  # like a short one, with nothing held back or lost.
  def test_long_chains
    chains = [
      # Each kana looks at the next SS2 pair, which is the next kana: one chain.
      ["-E -e", "8e b6" * 500_000, "a5 ab" * 500_000, "SS2 kana after SS2 kana"],
      ["-E -e", "8e b6 8e de" * 250_000, "a5 ac" * 250_000, "SS2 kana with voiced marks"],
      ["-S -e", "b6" * 1_000_000, "a5 ab" * 1_000_000, "raw Shift_JIS kana"],
      ["-e", "#{SO} " + "36" * 1_000_000, "a5 ab" * 1_000_000, "kana under SO"],
      ["-e", "e0 a1" * 500_000, "e0 a1" * 500_000, "pairs that never decide the code"],
    ]
    chains.each do |opts, input, expected, name|
      assert_equal hex(expected), ZUM.zum(opts, hex(input)), name
    end
  end
end
