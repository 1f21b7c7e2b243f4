require_relative "test_helper"

# The conversion loop over 7-bit JIS input: designations, held first halves,
# control bytes, broken escapes, shift codes and the repair of lost ESC bytes.
# Output is JIS unless a row names another code.
class TestLoop < Minitest::Test
  include ZumTestHelper
  include BehindAsciiRuns

  def test_designations
    assert_rows [
      ["", "1b 24 42 30 21 30 22 1b 28 4a 41", "1b 24 42 30 21 30 22 1b 28 42 41",
       "two characters then ESC ( J"],
      ["", "1b 24 40 30 21 1b 28 48 41", "1b 24 42 30 21 1b 28 42 41", "ESC $ @ and ESC ( H"],
      ["", "1b 24 28 42 30 21 1b 28 42", "1b 24 42 30 21 1b 28 42", "ESC $ ( B"],
      ["", "1b 24 28 40 30 21 1b 28 42", "1b 24 42 30 21 1b 28 42", "ESC $ ( @"],
      ["-e", "1b 24 42 30 21 1b 28 42 41", "b0 a1 41"],
      ["-s", "1b 24 42 30 21 1b 28 42 41", "88 9f 41"],
      ["", "1b 24 42 30 21 1b 24 42 30 22", "1b 24 42 30 21 30 22 1b 28 42", "repeated designation"],
      ["", "1b 28 42 41", "41"],
      ["", "", ""],
    ]
  end

  def test_controls_and_held_first_half
    assert_rows [
      # with nothing held a blank or control goes to the writer alone
      ["", "1b 24 42 30 21 20 30 22 0a", "1b 24 42 30 21 1b 28 42 20 1b 24 42 30 22 1b 28 42 0a"],
      ["", "1b 24 42 30 21 09 30 22", "1b 24 42 30 21 1b 28 42 09 1b 24 42 30 22 1b 28 42"],
      ["", "1b 24 42 30 21 0d 0a", "1b 24 42 30 21 1b 28 42 0d 0a"],
      ["", "00 7f 0d", "00 7f 0d"],
      # a held first half and a control, blank or DEL after it are both dropped
      ["", "1b 24 42 41 0a", "", "held 'A' dropped with the LF"],
      ["", "1b 24 42 30 0a 30 21", "1b 24 42 30 21 1b 28 42", "the LF does not reach the output"],
      ["", "1b 24 42 30 20 30 21", "1b 24 42 30 21 1b 28 42"],
      ["", "1b 24 42 30 7f 30 21", "1b 24 42 30 21 1b 28 42"],
      ["", "1b 24 42 30 00 30 21", "1b 24 42 30 21 1b 28 42"],
      ["", "1b 24 42 30 1b 28 42 41 0a", "1b 24 42 28 42 1b 28 42",
       "held 0x30 swallows the ESC; ( B becomes a pair"],
      ["", "1b 24 42 30 0e 31 21", "1b 24 42 31 21 1b 28 42", "SO after a first half is dropped, not acted on"],
      # the second half may be any byte above the controls
      ["", "1b 24 42 30 b0", "1b 24 42 30 30 1b 28 42", "8-bit second half"],
      ["", "1b 24 42 3d 3f 78 3f 42 3f", "1b 24 42 3d 3f 78 3f 42 3f 1b 28 42", "'=' held in the X0208 set"],
      # a first half still held at the end is dropped
      ["", "1b 24 42 30 21 30", "1b 24 42 30 21 1b 28 42"],
      ["", "1b 24 42 30", ""],
    ]
  end

  def test_broken_escapes
    assert_rows [
      ["", "1b", "1b", "lone ESC at the end"],
      ["", "41 1b", "41 1b"],
      ["", "1b 24", "1b 24", "ESC $ cut off"],
      ["", "1b 24 28", "1b 24 28", "ESC $ ( cut off"],
      ["", "1b 28", "1b 28", "ESC ( cut off"],
      ["", "1b 1b 24 42 30 21", "1b 1b 24 42 30 21", "the breaking ESC starts no sequence"],
      ["", "1b 28 1b 24 42 30 21", "1b 28 1b 24 42 30 21"],
      ["", "1b 24 41 30 21", "1b 24 41 30 21", "ESC $ A passed on"],
      ["", "1b 28 5a 41", "1b 28 5a 41", "ESC ( Z passed on"],
      ["", "1b 24 28 41 30", "1b 24 28 41 30", "ESC $ ( A passed on"],
      ["", "1b 41 42", "1b 41 42"],
      ["", "1b 0a 41", "1b 0a 41"],
      # bytes passed on are not examined again
      ["", "1b 24 b0 b0 a1", "1b 24 1b 28 49 30 1b 24 42 30 21 1b 28 42", "8-bit byte after ESC $ is one byte"],
      ["", "1b b0 a1", "1b 1b 28 49 30 1b 28 42", "8-bit byte after ESC"],
      # in the X0208 set the broken sequence leaves the set as it was
      ["", "1b 24 42 30 21 1b 28 5a 41 30 22", "1b 24 42 30 21 1b 28 42 1b 28 5a 1b 24 42 41 30 1b 28 42",
       "Z sent alone; the set stays X0208"],
      ["", "1b 24 42 30 21 1b 24 41 30 22", "1b 24 42 30 21 1b 28 42 1b 24 41 1b 24 42 30 22 1b 28 42"],
    ]
  end

  def test_unrecognised_final_with_repair_bit
    assert_rows [
      ["-B1", "1b 24 41 30 21", "1b 24 42 30 21 1b 28 42", "ESC $ A selects X0208"],
      ["-B1", "1b 24 42 30 21 1b 28 5a 41", "1b 24 42 30 21 1b 28 42 41", "ESC ( Z returns to ASCII"],
      ["-B1", "1b 24 28 41 30", "1b 24 28 41 30", "ESC $ ( X is never repaired"],
      ["-B1", "1b 24", "1b 24"],
      ["-B1", "1b 28", "1b 28"],
      ["-B1", "1b 5a", "1b 5a"],
      ["-B", "1b 24 41 30 21", "1b 24 41 30 21", "plain repair leaves ESC $ A alone"],
    ]
  end

  def test_lost_esc_repair
    assert_rows [
      ["-B", "24 42 30 21 28 42 41", "1b 24 42 30 21 1b 28 42 41"],
      ["-B", "24 40 30 21 28 4a 41", "1b 24 42 30 21 1b 28 42 41"],
      ["-B", "24 42 30 21 28 48 41", "1b 24 42 30 21 1b 28 42 41"],
      ["", "24 42 30 21 28 42 41", "24 42 30 21 28 42 41", "without repair plain ASCII"],
      ["-B", "24 41 42", "24 41 42", "'$' X sent on"],
      ["-B", "24", "24", "'$' at the end"],
      ["-B", "24 24 42 30 21", "24 24 42 30 21", "the byte after '$' is not examined again"],
      ["-B", "24 b0 b0 a1", "24 1b 28 49 30 1b 24 42 30 21 1b 28 42"],
      ["-B", "28 42 41", "28 42 41", "'(' outside X0208 is text"],
      # in the X0208 set '(' is tested before it is held; '$' is held
      ["-B", "1b 24 42 28 41 30 21", "28 41 1b 24 42 30 21 1b 28 42", "( A sent as two bytes"],
      ["-B", "1b 24 42 28", "28", "'(' at the end"],
      ["-B", "1b 24 42 28 28 42 30 21", "28 28 1b 24 42 42 30 1b 28 42", "the byte after '(' is not examined again"],
      ["-B", "1b 24 42 24 42", "1b 24 42 24 42 1b 28 42", "'$' B is a character in X0208"],
      ["-B", "1b 24 42 30 28 42", "1b 24 42 30 28 1b 28 42", "'(' as a second half is not repair"],
      # LF returns to ASCII only with the bit of value 4
      ["-B2", "1b 24 42 30 21 0a 30 22", "1b 24 42 30 21 1b 28 42 0a 30 22"],
      ["", "1b 24 42 30 21 0a 30 22", "1b 24 42 30 21 1b 28 42 0a 1b 24 42 30 22 1b 28 42"],
      ["-B2", "0e 0a 31 0f", "0a 1b 24 42 25 22 1b 28 42", "the LF leaves the kana shift"],
    ]
  end

  def test_shift_codes
    assert_rows [
      ["", "0e 0f 41", "41", "SO and SI write nothing"],
      ["-x", "0e 31 32 0f 31", "1b 28 49 31 32 1b 28 42 31"],
      # controls act before the shift is looked at; LF leaves the shift on
      ["-x", "0e 31 0a 32 0f", "1b 28 49 31 1b 28 42 0a 1b 28 49 32 1b 28 42"],
      ["-x", "0e 31 20 31 0f", "1b 28 49 31 1b 28 42 20 1b 28 49 31 1b 28 42"],
      # under the shift '=', '(' and '$' are kana bytes
      ["-x", "0e 3d 28 24 0f", "1b 28 49 3d 28 24 1b 28 42"],
      ["-x -B", "1b 24 42 0e 28 42 0f", "1b 28 49 28 42 1b 28 42", "no repair under the shift"],
      # SO inside the X0208 set: kana until SI, then pairs again
      ["-x", "1b 24 42 0e 31 0f 30 21", "1b 28 49 31 1b 24 42 30 21 1b 28 42"],
      # ESC ( I shifts until the next designation; SI ends the shift
      ["-x", "1b 28 49 31 32", "1b 28 49 31 32 1b 28 42"],
      ["-x", "1b 28 49 31 0f 31", "1b 28 49 31 1b 28 42 31"],
      ["-x", "1b 28 49 31 1b 28 42 31", "1b 28 49 31 1b 28 42 31"],
      ["-x", "0e 31 1b 24 42 30 21", "1b 28 49 31 1b 24 42 30 21 1b 28 42", "ESC $ B ends an SO shift"],
      ["", "1b 28 49 31 32", "1b 24 42 25 22 25 24 1b 28 42", "composed by default"],
    ]
  end

  def test_decoded_text_runs_through_the_loop
    lost = t("=?x?B?#{["$B0!(B"].pack("m0")}?=")
    real = t("=?x?B?#{["\e$@0!\e(J"].pack("m0")}?=")
    assert_rows [
      ["-B", lost, "24 42 30 21 28 42", "no repair inside an encoded-word"],
      ["-B", real, "1b 24 42 30 21 1b 28 42", "escapes inside an encoded-word act"],
      ["", real, "1b 24 42 30 21 1b 28 42"],
    ]
  end

  # Special bytes in the middle of long runs of plain text and of pairs.
  def test_inside_long_runs
    words = t("The quick brown fox ") # 20 bytes
    pairs = (["30 21"] * 20).join(" ")
    assert_rows [
      ["", "#{words} 1b 24 42 #{pairs} 1b 28 42 #{words}", "#{words} 1b 24 42 #{pairs} 1b 28 42 #{words}"],
      ["-B", "#{words} 24 42 #{pairs} 28 42 #{words}", "#{words} 1b 24 42 #{pairs} 1b 28 42 #{words}"],
      ["-B", "#{words} 24 41 #{words}", "#{words} 24 41 #{words}"],
      ["", "#{words} 1b 28 5a #{words}", "#{words} 1b 28 5a #{words}"],
      ["-x", "#{words} 0e 31 32 0f #{words}", "#{words} 1b 28 49 31 32 1b 28 42 #{words}"],
      ["", "#{words} 0e 0f #{words}", "#{words} #{words}"],
      ["-B2", "1b 24 42 #{pairs} 0a #{words}", "1b 24 42 #{pairs} 1b 28 42 0a #{words}"],
      # a first half dropped with a control, or paired with an 8-bit byte,
      # in the middle of a run of pairs
      ["", "1b 24 42 #{pairs} 30 0a #{pairs} 1b 28 42", "1b 24 42 #{pairs} #{pairs} 1b 28 42"],
      ["", "1b 24 42 #{pairs} 30 1b #{pairs} 1b 28 42", "1b 24 42 #{pairs} #{pairs} 1b 28 42"],
      ["", "1b 24 42 #{pairs} 30 b0 #{pairs} 1b 28 42", "1b 24 42 #{pairs} 30 30 #{pairs} 1b 28 42"],
      ["", "1b 24 42 #{pairs} 20 #{pairs}", "1b 24 42 #{pairs} 1b 28 42 20 1b 24 42 #{pairs} 1b 28 42"],
      ["", "1b 24 42 #{pairs} 31", "1b 24 42 #{pairs} 1b 28 42", "odd byte at the end of a long run"],
      ["-B", "1b 24 42 #{pairs} 28 41 #{pairs} 1b 28 42", "1b 24 42 #{pairs} 1b 28 42 28 41 1b 24 42 #{pairs} 1b 28 42"],
      ["", "1b 24 42 #{pairs} 0e 31 0f #{pairs}", "1b 24 42 #{pairs} 25 22 #{pairs} 1b 28 42", "SO in a run of pairs"],
    ]
  end
end
