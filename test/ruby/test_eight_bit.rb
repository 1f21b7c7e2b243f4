# Detection of EUC-JP versus Shift_JIS input from byte values, the hold buffer
# for characters that fit both codes, and the Shift_JIS to row/cell mapping.
# EUC-JP output (-e) shows each character's row/cell directly.
require_relative "test_helper"

class TestEightBit < Minitest::Test
  include ZumTestHelper

  def pairs(pair, count)
    ([pair] * count).join(" ")
  end

  # Undecided input: the first byte decides 0x80-0x9F / 0xA0-0xDF; after a
  # first byte 0xE0-0xFF the second byte decides 0x40-0xA0 and keeps the
  # question open from 0xA1 on.
  def test_decision_table
    assert_rows([
      ["-e", "b0 a1", "b0 a1", "0xB0 decides EUC-JP"],
      ["-e", "81 40", "a1 a1", "0x81 decides Shift_JIS"],
      ["-e", "9f fc", "de fe", "0x9F is still Shift_JIS"],
      ["-e", "a0 a1", "a0 a1", "0xA0 is already EUC-JP"],
      ["-e", "df fe", "df fe", "0xDF is still EUC-JP"],
      ["-e", "8e a1", "bc a3", "undecided 0x8E is a Shift_JIS lead byte"],
      ["-e", "e0 40", "df a1", "second byte 0x40 decides Shift_JIS"],
      ["-e", "e0 a0", "e0 a2", "second byte 0xA0 decides Shift_JIS"],
      ["-e", "e0 a1", "e0 a1", "second byte 0xA1 stays undecided, flushed as is"],
      ["-e", "ef fc", "ef fc", "undecided EF FC flushed as is"],
      ["-e", "e0 3f", "", "second byte below 0x40 drops both"],
      ["-e", "e0 0a 41", "41", "a control byte after the lead byte is lost with it"],
      ["-e", "b0 a1 b0 0a 41", "b0 a1 41", "decided: a second byte below 0x40 drops both"],
      ["-e", "81 3f", "", "decided Shift_JIS: 0x3F drops both"],
      ["-e", "b0", "", "lead byte at end of input is dropped"],
      ["-e", "41 b0 a1 42", "41 b0 a1 42", "ASCII around an EUC-JP pair"],
    ])
  end

  # What a byte means once the input code is decided.
  def test_decided_state
    assert_rows([
      ["-e", "b0 a1 88 9f", "b0 a1 b0 a1", "EUC-JP turns to Shift_JIS at 0x88"],
      ["-e", "b0 a1 8e b1", "b0 a1 a5 a2", "decided EUC-JP: 0x8E is SS2"],
      ["-e", "81 40 8e a1", "a1 a1 bc a3", "decided Shift_JIS: 0x8E is a lead byte"],
      ["-e", "81 40 e0 a1", "a1 a1 e0 a3", "decided Shift_JIS converts an E0 A1 at once"],
      ["-e", "b0 a1 e0 a1", "b0 a1 e0 a1", "decided EUC-JP keeps E0 A1"],
      ["-e -E", "81 40", "a1 a1", "forced EUC-JP still turns to Shift_JIS at 0x81"],
      ["-e -E", "b0 3f", "", "forced EUC-JP drops a pair with 0x3F"],
      ["-e -E", "b0 41", "b0 c1", "forced EUC-JP accepts a second byte 0x41"],
      ["-e -E", "8f a2 af", "be a4", "to Shift_JIS at 0x8F, back to EUC-JP at the kana 0xAF"],
      ["-e -S", "e0 a1", "e0 a3", "forced Shift_JIS holds nothing back"],
      # (0xF0, 0x40) maps to row 0x7F, which the writer drops; detection
      # reopens and the held E0 A1 is flushed through the Shift_JIS mapping.
      ["-e", "81 40 f0 40 e0 a1", "a1 a1 e0 a3", "dropped pair, then a held pair"],
    ])
  end

  # Shift_JIS lead/trail bytes to row/cell, each cell branch included.
  def test_shift_jis_mapping
    assert_rows([
      ["-S -e", "81 40", "a1 a1"],
      ["-S -e", "88 9f", "b0 a1"],
      ["-S -e", "9f fc", "de fe"],
      ["-S -e", "e0 40", "df a1"],
      ["-S -e", "ef fc", "fe fe"],
      ["-S -e", "88 7e", "af df", "trail byte below 0x7F"],
      ["-S -e", "88 80", "af e0", "trail byte 0x80"],
      ["-S -e", "88 9e", "af fe", "trail byte 0x9E, last of the odd row"],
      ["-S -s", "88 9f 81 40 ef fc", "88 9f 81 40 ef fc", "Shift_JIS round trip"],
      ["-S", "88 9f", "1b 24 42 30 21 1b 28 42", "to JIS"],
    ])
  end

  # Pairs that fit both codes are held until a byte decides, and every held
  # entry is flushed once, in order.
  def test_hold_buffer
    assert_rows([
      ["-e", "e0 a1 41", "e0 a1 41", "a held ASCII byte"],
      ["-e", "e0 a1 81 40", "e0 a3 a1 a1", "0x81 decides Shift_JIS for the held pair"],
      ["-e", "e0 a1 e0 40", "e0 a3 df a1", "0x40 after E0 decides Shift_JIS"],
      ["-e", "e0 a1 b0 a1", "e0 a1 b0 a1", "0xB0 decides EUC-JP"],
      ["-e", "e0 a1 a1", "e0 a1", "deciding byte at end of input is dropped"],
      ["-e", "e0 a1 81", "e0 a3", "Shift_JIS lead byte at end of input is dropped"],
      ["-e", "e0 a1 81 3f", "e0 a3 a1 a0", "after a decision in the hold, 0x3F is kept"],
      ["-e", "e0 a1 b0 3f", "e0 a1 b0 bf", "same for an EUC-JP decision"],
      ["-e", "e0 a1 e0 3f", "e0 a1 3f", "undecided in the hold: lead byte dropped, 0x3F kept"],
      ["-e", "e0 a1 1b 24 42 30 21", "e0 a1 1b 24 42 30 21", "an escape is held as text"],
      ["-e", "e0 a1 0e 36 0f", "e0 a1 0e 36 0f", "SO and SI are held as text"],
      ["-e", "e0 a1 3d 3f 78 3f 42 3f 51 55 4a 44", "e0 a1 3d 3f 78 3f 42 3f 51 55 4a 44",
       "an encoded-word preamble is held as text"],
      ["-e", "1b 24 42 e0 40", "e0 c0", "JIS X 0208 set: a decided pair goes to the writer directly"],
      ["-e", "1b 24 42 e0 a1", "e0 a1", "JIS X 0208 set: held and flushed"],
      ["-e", "1b 24 42 e0 a1 81 40", "e0 a3 a1 a1", "JIS X 0208 set: flush goes through the Shift_JIS mapping"],
    ])
  end

  # The buffer holds 32 entries: a full buffer is flushed undecided and holding
  # starts afresh.
  def test_hold_buffer_limit
    e0a1 = "e0 a1"
    assert_rows([
      ["-e", "#{pairs(e0a1, 31)} 81 40", "#{pairs("e0 a3", 31)} a1 a1", "31 pairs, then decided"],
      ["-e", "#{pairs(e0a1, 32)} 81 40", "#{pairs(e0a1, 32)} a1 a1", "32 pairs fill the buffer"],
      ["-e", "#{pairs(e0a1, 30)} 41 81 40", "#{pairs("e0 a3", 30)} 41 a1 a1", "30 pairs and a byte, then decided"],
      ["-e", "#{pairs(e0a1, 31)} 41 81 40", "#{pairs(e0a1, 31)} 41 a1 a1", "a byte as the 32nd entry fills it"],
      ["-e", pairs(e0a1, 33), pairs(e0a1, 33), "33 pairs: 32 flushed, the 33rd at the end"],
      ["-e", "#{pairs(e0a1, 33)} 81 40", "#{pairs(e0a1, 32)} e0 a3 a1 a1", "33 pairs: the 33rd is held afresh"],
    ])
  end

  # -l: every 8-bit byte is one character; nothing is detected or held.
  def test_iso8859_input
    assert_rows([
      ["-l", "e9", "e9"],
      ["-l", "e0 a1", "e0 a1"],
      ["-l", "81 40 b0 a1 8e b1", "81 40 b0 a1 8e b1"],
      ["-l -e", "81 40", "a1 a1", "-l is off with EUC-JP output"],
    ])
  end
end
