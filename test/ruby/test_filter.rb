require_relative "test_helper"

# The character filter in front of every writer: 8-bit pairs reduced to
# row/cell, ROT13/ROT47 (-r), narrowing of full-width ASCII look-alikes (-Z).
class TestFilter < Minitest::Test
  include ZumTestHelper
  include BehindAsciiRuns

  # -Z narrows a symbol of JIS X 0208 row 1 to the ASCII character that NFKC
  # makes of it (its Unicode form by String#encode), and these, which NFKC
  # leaves alone, to the ASCII character they stand for in plain text.
  NARROWED_BEYOND_NFKC = {
    0x2D => "'",                 # U+00B4 acute accent
    0x3D => "-",                 # U+2014 em dash
    0x46 => "`", 0x47 => "'",    # U+2018, U+2019 single quotation marks
    0x48 => "\"", 0x49 => "\"",  # U+201C, U+201D double quotation marks
    0x52 => "<", 0x53 => ">",    # U+3008, U+3009 angle brackets
    0x5D => "-",                 # U+2212 minus sign
  }.freeze

  # The single ASCII character NFKC gives the row 1 symbol of this cell, or nil.
  def nfkc_ascii(cell)
    char = [0xA1, cell | 0x80].pack("C*").force_encoding(Encoding::EUC_JP).encode(Encoding::UTF_8)
    folded = char.unicode_normalize(:nfkc)
    folded if folded.size == 1 && folded.ascii_only?
  rescue EncodingError
    nil
  end

  def euc_row(row, cells)
    cells.map { |cell| format("%02x %02x", row | 0x80, cell | 0x80) }.join(" ")
  end

  def test_pairs_reduced_to_row_and_cell
    assert_rows [
      ["", "b0 a1", "1b 24 42 30 21 1b 28 42", "8-bit pair"],
      ["", "1b 24 42 30 21 1b 28 42", "1b 24 42 30 21 1b 28 42", "7-bit pair"],
      ["-s", "b0 a1 1b 24 42 30 21", "88 9f 88 9f"],
      ["-e -x", "0e 31 0f", "8e b1", "8-bit single byte unchanged"],
      # a row that is 0 after the 7-bit mask leaves a single byte: Shift_JIS
      # F0 B6 gives (0x80, 0x38), F0 FF gives (0x80, 0x81)
      ["-S", "f0 b6", "38"],
      ["-S", "f0 ff", "01", "the cell is masked as well"],
      ["-S -e", "f0 b6 41", "38 41"],
    ]
  end

  def test_rot13_on_single_bytes
    assert_rows [
      ["-r", "48 65 6c 6c 6f", "55 72 79 79 62", "Hello"],
      ["-r", "40 41 4d 4e 5a 5b 60 61 6d 6e 7a 7b", "40 4e 5a 41 4d 5b 60 6e 7a 61 6d 7b", "letter boundaries"],
      ["-r", "30 39 21 2e 7e 20 0a 09", "30 39 21 2e 7e 20 0a 09", "digits, punctuation, controls"],
      ["-r -x -s", "0e 31 4e 0f", "b1 ce", "half-width kana bytes unchanged"],
      ["-r -l", "c1 e1", "c1 e1", "8-bit bytes unchanged"],
    ]
  end

  def test_rot47_on_pairs
    assert_rows [
      ["-r", "b0 a1", "1b 24 42 5f 50 1b 28 42"],
      ["-r", "1b 24 42 7e 7e 1b 28 42", "1b 24 42 4f 4f 1b 28 42"],
      ["-r", "1b 24 42 21 4f 4f 50 50 7e 1b 28 42", "1b 24 42 50 7e 7e 21 21 4f 1b 28 42", "0x4F/0x50 boundary"],
      ["-r -e", "b0 a1", "df d0"],
      ["-r", "a0 a0", "1b 24 42 20 20 1b 28 42", "0x20 unchanged"],
      ["-r", "b0 ff", "1b 24 42 1b 28 42", "0x7F unchanged, pair dropped"],
      ["-r -e", "b0 a1 48 69", "df d0 55 76", "pairs ROT47, single bytes ROT13"],
    ]
  end

  def test_rotation_twice_restores
    ["Hello, World! 123\n", "\e$B0!F|K\\~~!!\e(B abc \e$B#A\e(B\n"].each do |source|
      assert_equal source.b, ZUM.zum("-r", ZUM.zum("-r", source))
    end
  end

  def test_narrowing
    assert_rows [
      ["-Z", "a3 c1", "41", "full-width A"],
      ["-Z", "a3 a1 a3 b0 a3 b9 a3 c1 a3 da a3 e1 a3 fa a3 fe", "21 30 39 41 5a 61 7a 7e", "every cell of row 3"],
      ["-Z", "a1 a4 a1 a2", "2c 1b 24 42 21 22 1b 28 42", "fullwidth comma narrowed, ideographic comma kept"],
      ["-Z", "b0 a1 a3 c1 b0 a2", "1b 24 42 30 21 1b 28 42 41 1b 24 42 30 22 1b 28 42", "narrowed byte in JIS output"],
      ["-Z -s", "a3 c1 a4 a2", "41 82 a0", "other rows untouched"],
      ["-Z", "1b 24 42 23 41 1b 28 42", "41", "7-bit input"],
      ["-Z1 -e", "a3 c1 a1 ca", "41 28", "bit 1 alone narrows too"],
      ["-Z2 -e", "a3 c1 a1 ca", "41 28", "bit 2 alone narrows too"],
    ]
  end

  def test_ideographic_space
    assert_rows [
      ["-e", "a1 a1", "a1 a1"],
      ["-Z -e", "a1 a1", "a1 a1", "bit 0: stays a pair"],
      ["-Z1 -e", "a1 a1", "20", "bit 1: one space"],
      ["-Z2 -e", "a1 a1", "20 20", "bit 2: two spaces"],
      ["-Z1 -Z2 -e", "a1 a1", "20", "bits 1 and 2: one space"],
      ["-Z2 -s", "a1 a1", "20 20"],
      ["-Z3 -e", "a1 a1", "a1 a1"],
    ]
  end

  def test_every_cell_of_row_one
    cells = (0x22..0x7E).to_a
    expected = cells.map do |cell|
      ascii = NARROWED_BEYOND_NFKC.fetch(cell) { nfkc_ascii(cell) }
      ascii ? format("%02x", ascii.ord) : format("a1 %02x", cell | 0x80)
    end
    assert_rows [["-Z -e", euc_row(0x21, cells), expected.join(" ")]]
  end

  def test_rotation_comes_before_narrowing
    assert_rows [
      ["-r -Z", "d2 f0", "41", "(0x52, 0x70) rotates to the full-width A"],
      ["-r -Z -e", "a3 c1", "d2 f0", "the full-width A rotates out of row 3"],
      ["-r -Z1 -e", "d0 d0", "20", "(0x50, 0x50) rotates to the ideographic space"],
      ["-r -Z -e", "d0 d3", "2c", "(0x50, 0x53) rotates to the fullwidth comma"],
    ]
  end

  def test_inside_long_runs
    euc = (["b0 a1"] * 20).join(" ")
    rotated = (["5f 50"] * 20).join(" ")
    jis = (["30 21"] * 20).join(" ")
    fox = "The quick brown fox jumps over the lazy dog"
    assert_rows [
      ["-r", unhex(fox), unhex("Gur dhvpx oebja sbk whzcf bire gur ynml qbt")],
      ["-r", unhex(fox * 3), unhex("Gur dhvpx oebja sbk whzcf bire gur ynml qbt" * 3)],
      ["-r", euc, "1b 24 42 #{rotated} 1b 28 42"],
      ["-r -e", "#{euc} 48 69 #{euc}", "#{(["df d0"] * 20).join(" ")} 55 76 #{(["df d0"] * 20).join(" ")}"],
      ["-r", "1b 24 42 #{jis} 1b 28 42", "1b 24 42 #{rotated} 1b 28 42", "7-bit pairs"],
      ["-Z", "#{euc} a3 c1 #{euc}", "1b 24 42 #{jis} 1b 28 42 41 1b 24 42 #{jis} 1b 28 42"],
      ["-Z -s", "#{euc} a1 a4 a1 a2 #{euc}", "#{(["88 9f"] * 20).join(" ")} 2c 81 41 #{(["88 9f"] * 20).join(" ")}"],
      ["-Z", "1b 24 42 #{jis} 23 41 #{jis} 1b 28 42", "1b 24 42 #{jis} 1b 28 42 41 1b 24 42 #{jis} 1b 28 42"],
      ["-S", "#{(["88 9f"] * 20).join(" ")} f0 b6 41", "1b 24 42 #{jis} 1b 28 42 38 41"],
    ]
  end
end
