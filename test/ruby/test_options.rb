require_relative "test_helper"

# The option string: letter runs after '-', letter arguments, the fold number.
class TestOptions < Minitest::Test
  include ZumTestHelper
  include BehindAsciiRuns

  EUC_KANJI = "b0 a1".freeze
  JIS_OUT = "1b 24 42 30 21 1b 28 42".freeze
  EUC_OUT = "b0 a1".freeze
  SJIS_OUT = "88 9f".freeze

  def test_output_code_and_letter_runs
    rows = [
      ["", JIS_OUT, "empty option string"],
      ["es", JIS_OUT, "no '-': nothing applies"],
      ["-e", EUC_OUT],
      ["-s", SJIS_OUT],
      ["-j", JIS_OUT],
      ["-ej", JIS_OUT],
      ["-en", JIS_OUT],
      ["-eM", JIS_OUT],
      # the last letter wins
      ["-se", EUC_OUT],
      ["-es", SJIS_OUT],
      ["e-s", SJIS_OUT, "letter before the first '-' ignored"],
      ["-e -s", SJIS_OUT],
      ["-s -e", EUC_OUT, "the second run changes nothing"],
      ["--e", EUC_OUT],
      # a zero byte ends the run; only a '-' starts the next one
      ["-e\0-s", SJIS_OUT],
      ["-e\0s", EUC_OUT],
      ["-e\0", EUC_OUT],
      ["\0-e", EUC_OUT],
    ]
    assert_rows(rows.map { |opts, expected, name| [opts, EUC_KANJI, expected, name] })
  end

  def test_letters_without_effect
    # Every letter that is no option, and b, t, u; CR, case and '=' would show
    # any confusion with c/d, f, r, i/o, m or the input options.
    input = "e0 40 b0 a1 48 0d 0a 3d 3f 78 3f 42 3f 51 51 3d 3d 3f 3d"
    expected = "1b 24 42 5f 21 30 21 1b 28 42 48 0d 0a 41"
    assert_rows [
      ["-ACDFGHIKLNOPQRTUVWYaghkpqvwyz", input, expected],
      ["-btu", input, expected],
      ["-0123456789 ,.!", input, expected],
    ]
  end

  def test_cr_and_lf
    assert_rows [
      ["-c", "61 0a 62 0d 0a", "61 0d 0a 62 0d 0d 0a", "CR before every LF"],
      ["-d", "61 0d 0a 0d", "61 0a", "CR dropped"],
      ["-cd", "61 0d 0a", "61 0d 0a", "CR dropped, then added before LF"],
    ]
  end

  def test_escape_finals
    assert_rows [
      ["-i@", "b0 a1", "1b 24 40 30 21 1b 28 42"],
      ["-iB", "b0 a1", JIS_OUT],
      ["-i", "b0 a1", JIS_OUT, "i without argument"],
      ["-oJ", "b0 a1 41", "1b 24 42 30 21 1b 28 4a 41"],
      ["-oH", "b0 a1", "1b 24 42 30 21 1b 28 48"],
      ["-oB", "b0 a1", JIS_OUT],
      ["-o@", "b0 a1", JIS_OUT, "'@' is no argument of o"],
      ["-iJ", "b0 a1", JIS_OUT, "'J' is no argument of i"],
      ["-oJi@", "b0 a1", "1b 24 40 30 21 1b 28 4a"],
      ["-oe", "b0 a1", EUC_OUT, "o without argument, then e"],
      # -iX: X is applied as a letter (kana composed under Shift_JIS input)
      ["-iX", "81 40 b6 de", "1b 24 42 21 21 25 2c 1b 28 42"],
      ["", "81 40 b6 de", "1b 24 42 21 21 36 5e 1b 28 42", "without X the kana byte starts an EUC-JP pair"],
      ["-iJ", "e0 40", "1b 24 42 60 40 1b 28 42", "J applied as a letter: EUC-JP forced"],
    ]
  end

  def test_input_code
    assert_rows [
      ["-E -e", "e0 40", "e0 c0"],
      ["-J -e", "e0 40", "e0 c0"],
      ["-e", "e0 40", "df a1", "detected"],
      ["-S -e", "e0 a1", "e0 a3"],
      ["-E -S -e", "e0 40", "df a1", "last input option wins"],
      ["-S -E -e", "e0 40", "e0 c0"],
      ["-l", "e9", "e9"],
      ["-l -E", "e9 41", "e9 41", "E leaves the ISO-8859-1 input that l switched on"],
    ]
  end

  def test_kana_policy
    assert_rows [
      # half-width kana under SO
      ["", "0e 31 0f", "1b 24 42 25 22 1b 28 42", "composed by default"],
      ["-x", "0e 31 0f", "1b 28 49 31 1b 28 42"],
      ["-xX", "0e 31 0f", "1b 24 42 25 22 1b 28 42"],
      # S sets policy 1 only while it is still the default
      ["-S -e", "b1", "a5 a2"],
      ["-XS -e", "b1", "a5 a2"],
      ["-xS -e", "b1", "8e b1"],
      ["-Sx -e", "b1", "8e b1"],
      ["-e", "b1", "", "without S: B1 starts an EUC-JP pair"],
      ["-X -e", "81 40 b6 de", "a1 a1 a5 ac"],
      ["-e", "81 40 b6 de", "a1 a1 b6 de"],
    ]
  end

  def test_mime_letters
    word = "3d 3f 78 3f 42 3f 51 55 4a 44 3f 3d" # =?x?B?QUJD?=
    assert_rows [
      ["", word, "41 42 43", "encoded-words recognised by default"],
      ["-m0", word, word],
      ["-m", word, "41 42 43"],
      ["-mb", word, "41 42 43", "b is no argument of m"],
      ["-mb", "51 55 4a 44", "51 55 4a 44", "-mb pins nothing"],
      ["-mB", "51 55 4a 44", "41 42 43"],
      ["-mQ", "41 5f 42 3d 34 31", "41 20 42 41"],
      ["-m0mB", "51 55 4a 44", "41 42 43"],
      ["-m0m", word, "41 42 43", "m turns recognition on again"],
      ["-mB-m0", "51 55 4a 44", "41 42 43", "m0 leaves pinned decoding"],
    ]
  end

  def test_repair_digits
    lost_esc = "24 42 30 21 28 42 41" # $B0!(BA
    repaired = "1b 24 42 30 21 1b 28 42 41"
    esc_a = "1b 24 41 30 21 0a 30 22" # ESC $ A, a character, LF, a character
    assert_rows [
      ["", lost_esc, lost_esc],
      ["-B", lost_esc, repaired],
      ["-B0", lost_esc, repaired],
      ["-B9", lost_esc, repaired, "any bit turns repair on"],
      ["-Be", lost_esc, "b0 a1 41", "B without digit, then e"],
      ["", esc_a, "1b 24 41 30 21 0a 30 22"],
      ["-B1", esc_a, "1b 24 42 30 21 1b 28 42 0a 1b 24 42 30 22 1b 28 42"],
      ["-B12", esc_a, "1b 24 42 30 21 1b 28 42 0a 1b 24 42 30 22 1b 28 42", "the 2 after B1 ignored"],
      ["-B1B2", esc_a, "1b 24 42 30 21 1b 28 42 0a 30 22"],
      ["-B2", "1b 24 42 30 21 0a 30 22", "1b 24 42 30 21 1b 28 42 0a 30 22"],
      ["-B", "1b 24 42 30 21 0a 30 22", "1b 24 42 30 21 1b 28 42 0a 1b 24 42 30 22 1b 28 42"],
    ]
  end

  def test_narrowing_digits
    assert_rows [
      ["", "a3 c1 a1 a1", "1b 24 42 23 41 21 21 1b 28 42"],
      ["-Z -e", "a3 c1 a1 a1", "41 a1 a1"],
      ["-Z0 -e", "a3 c1 a1 a1", "41 a1 a1"],
      ["-Z1 -e", "a3 c1 a1 a1", "41 20"],
      ["-Z2 -e", "a3 c1 a1 a1", "41 20 20"],
      ["-Z12 -e", "a3 c1 a1 a1", "41 20", "the 2 after Z1 ignored"],
      ["-Z9 -e", "a3 c1 a1 a1", "41 a1 a1", "any bit turns narrowing on"],
      ["-Zr -e", "a3 c1 a1 a1", "d2 f0 d0 d0", "Z without digit, then r"],
      ["-r", "48 69", "55 76"],
    ]
  end

  # Fold-width probe: w-1 letters, a space and a letter come out as the letters,
  # the space, a line break before the last letter and a final line break only
  # when the width is exactly w (wider keeps "x y" on one line, narrower breaks
  # at the space).
  def fold_probe(width)
    letters = (["78"] * (width - 1)).join(" ")
    ["#{letters} 20 79", "#{letters} 20 0a 79 0a"]
  end

  def test_fold_width
    rows = [
      ["-f", 60], ["-f72", 72], ["-f2", 2], ["-f8191", 8191], ["-f8192", 60],
      ["-f0", 60], ["-f-5", 60], ["-f99999999999999999999", 60],
      ["-f 40", 40, "strtol skips the blank"], ["-f\t\n 40", 40], ["-f+30", 30],
      ["-f007", 7], ["-f7\0" + "2", 7, "the number ends at the zero byte"],
      ["-f\0" + "40", 60, "no number before the zero byte"], ["-f   ", 60, "only blanks to the end"],
      ["-f72e", 72], ["-f30f20", 20], ["-f20 -f", 60],
    ].map do |opts, width, name|
      input, expected = fold_probe(width)
      [opts, input, expected, name || "#{opts.inspect} folds at #{width}"]
    end
    rows << ["-f1", "78 20 79", "78 0a 79 0a", "folds at 1"]
    rows << ["-f1", "78 20 79 20 7a", "78 0a 79 0a 7a 0a"]
    rows << ["-f72e", "b0 a1", "b0 a1 0a", "e after the number applies"]
    rows << ["-f 4e", "b0 a1", "b0 a1 0a"]
    assert_rows rows
  end
end
