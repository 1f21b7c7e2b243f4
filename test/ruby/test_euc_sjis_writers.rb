# EUC-JP (-e) and Shift_JIS (-s) output: how each character that reaches the
# writer is laid out in 8-bit form, the CR/LF rules, and the dropping of
# malformed two-byte characters, which reopens input code detection.
require_relative "test_helper"

class TestEucSjisWriters < Minitest::Test
  include ZumTestHelper

  JIS_IN = "1b 24 42" # ESC $ B
  JIS_OUT = "1b 28 42" # ESC ( B

  # A JIS X 0208 character given in 7-bit form through JIS input.
  def jis(row_cell)
    "#{JIS_IN} #{row_cell} #{JIS_OUT}"
  end

  # Row/cell -> Shift_JIS bytes, including both ends of each range and the
  # odd-row cell 0x5F/0x60 step that skips 0x7F.
  def test_shift_jis_arithmetic
    assert_rows([
      ["-s", jis("21 21"), "81 40", "first cell"],
      ["-s", jis("21 5f"), "81 7e", "odd row, last cell below the 0x7F gap"],
      ["-s", jis("21 60"), "81 80", "odd row, first cell above the 0x7F gap"],
      ["-s", jis("22 21"), "81 9f", "even row"],
      ["-s", jis("24 22"), "82 a0", "hiragana"],
      ["-s", jis("30 21"), "88 9f", "first kanji"],
      ["-s", jis("5e 7e"), "9f fc", "last row below 0xE0 lead bytes"],
      ["-s", jis("5f 21"), "e0 40", "first row of 0xE0 lead bytes"],
      ["-s", jis("7e 7e"), "ef fc", "last row and cell"],
      # Row and cell 0x20 pass the range test; reachable from EUC-JP input.
      ["-s", "a0 a0", "80 9e", "row/cell 0x20 in Shift_JIS"],
      ["-e", "a0 a0", "a0 a0", "row/cell 0x20 in EUC-JP"],
    ])
  end

  # 7-bit (JIS input) and 8-bit (EUC-JP input) forms of one character give the
  # same bytes; ASCII passes unchanged; nothing is added at end of input.
  def test_character_forms
    ascii = "41 42 09 20 7e 1b 0d 0a"
    assert_rows([
      ["-e", jis("30 21"), "b0 a1", "7-bit pair to EUC-JP"],
      ["-e", "b0 a1", "b0 a1", "8-bit pair to EUC-JP"],
      ["-s", jis("30 21"), "88 9f", "7-bit pair to Shift_JIS"],
      ["-s", "b0 a1", "88 9f", "8-bit pair to Shift_JIS"],
      ["-e", "88 9f", "b0 a1", "Shift_JIS input to EUC-JP"],
      ["-e", ascii, ascii, "ASCII and controls to EUC-JP"],
      ["-s", ascii, ascii, "ASCII and controls to Shift_JIS"],
      ["-e", "", "", "empty input, EUC-JP"],
      ["-s", "", "", "empty input, Shift_JIS"],
    ])
  end

  # Half-width kana and other 8-bit single bytes: SS2 prefix in EUC-JP, raw in
  # Shift_JIS.
  def test_single_eight_bit_bytes
    assert_rows([
      ["-x -S -e", "b1", "8e b1", "kana byte gets SS2"],
      ["-x -S -s", "b1", "b1", "kana byte stays raw"],
      ["-x -S -e", "b1 b6 de", "8e b1 8e b6 8e de", "run of kana bytes, nothing added at the end"],
      ["-e", "0e 61", "8e e1", "8-bit byte outside the kana range still gets SS2"],
      ["-s", "0e 61", "e1", "8-bit byte outside the kana range stays raw"],
    ])
  end

  def test_line_end_options
    assert_rows([
      ["-e -c", "41 0a 42", "41 0d 0a 42", "-c adds CR before LF, EUC-JP"],
      ["-s -c", "41 0a 42", "41 0d 0a 42", "-c adds CR before LF, Shift_JIS"],
      ["-e -d", "41 0d 0a 0d", "41 0a", "-d drops CR, EUC-JP"],
      ["-s -d", "41 0d 0a 0d", "41 0a", "-d drops CR, Shift_JIS"],
      ["-e -c", "b0 a1 0a", "b0 a1 0d 0a", "-c after a two-byte character"],
      ["-e -c -d", "41 0d 0a", "41 0d 0a", "-c -d: the source CR goes, the added one stays"],
    ])
  end

  # The ideographic space narrowed to two spaces by -Z2 comes out as two plain
  # spaces with nothing before them.
  def test_two_spaces_result
    assert_rows([
      ["-e -Z2", jis("21 21"), "20 20", "EUC-JP"],
      ["-s -Z2", jis("21 21"), "20 20", "Shift_JIS"],
      ["-e -Z2", "b0 a1 a1 a1 b0 a1", "b0 a1 20 20 b0 a1", "between two characters"],
    ])
  end

  # A pair outside rows/cells 0x20-0x7E after filtering is dropped whole, and
  # the input code is detected anew from the next 8-bit byte on.
  def test_dropped_character_reopens_detection
    assert_rows([
      ["-e", "b0 ff", "", "cell 0x7F, EUC-JP"],
      ["-s", "b0 ff", "", "cell 0x7F, Shift_JIS"],
      ["-E -e", "ff a1", "", "row 0x7F, EUC-JP"],
      ["-E -s", "ff a1", "", "row 0x7F, Shift_JIS"],
      # Decided EUC-JP keeps E0 40 as an EUC-JP pair (0x60, 0x40) ...
      ["-e", "b0 a1 e0 40", "b0 a1 e0 c0", "EUC-JP stays decided"],
      ["-s", "b0 a1 e0 40", "88 9f e0 be", "EUC-JP stays decided, Shift_JIS output"],
      # ... but after a dropped pair 0x40 after E0 decides Shift_JIS again.
      ["-e", "b0 ff e0 40", "df a1", "redetected as Shift_JIS, EUC-JP output"],
      ["-s", "b0 ff e0 40", "e0 40", "redetected as Shift_JIS, Shift_JIS output"],
      ["-E -e", "ff a1 e0 40", "df a1", "forced EUC-JP is reopened too"],
      # Forced Shift_JIS: (0x80, 0x40) maps to row 0x1F and is dropped; B0 is
      # then an EUC-JP lead byte instead of a kana.
      ["-S -e", "81 40 b0 a1", "a1 a1 a1 bc a1 a3", "Shift_JIS kana while decided"],
      ["-S -e", "80 40 b0 a1", "b0 a1", "redetected as EUC-JP after a dropped pair"],
      ["-S -s", "80 40 b0 a1", "88 9f", "redetected as EUC-JP, Shift_JIS output"],
    ])
  end
end
