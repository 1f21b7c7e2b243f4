require_relative "test_helper"

# ZUM.guess: one pass, the first deciding byte wins.
class TestGuess < Minitest::Test
  include ZumTestHelper

  U = ZUM::UNKNOWN
  J = ZUM::JIS
  E = ZUM::EUC
  S = ZUM::SJIS
  B = ZUM::BINARY

  # Each row is also guessed behind plain digits of an odd and an even length,
  # which decide nothing and leave the 0xA4 count as it starts.
  def assert_guesses(rows)
    failures = rows.flat_map { |input, expected, name| [["", input, expected, name], ["61 ", input, expected, name], ["30 " * 17, input, expected, name]] }
      .filter_map do |pad, input, expected, name|
        got = ZUM.guess(hex(pad + input))
        next if got == expected
        "#{name || "row"}: guess(#{pad}#{input}) gave #{got}, expected #{expected}"
      end
    assert failures.empty?, failures.join("\n")
  end

  def test_single_bytes
    assert_guesses [
      ["", U, "empty"],
      ["61 62 63", U, "ASCII"],
      ["06 1a 1c 7e 0a 09 20", U],
      ["1b", J], ["61 1b", J],
      ["00", B], ["05", B], ["7f", B], ["ff", B], ["61 62 00", B],
      ["06", U], ["80", U], ["a0", U], ["80 a0 80", U],
      ["81", S], ["8d", S], ["8f", S], ["9f", S],
      ["f0", E], ["fe", E],
      # the first deciding byte wins
      ["1b 81", J], ["81 1b", S], ["00 1b", B], ["f0 81", E], ["61 80 ff 1b", B],
    ]
  end

  def test_lead_byte_a1_to_df
    assert_guesses [
      ["b1", U, "ends inside a pair"],
      ["b1 41", S], ["b1 9f", S], ["b1 00", S, "any second byte up to 0x9F"],
      ["b1 1b", S, "the ESC is a second byte"],
      ["b1 f0", E], ["b1 fe", E],
      ["b1 a1", U], ["b1 df", U], ["b1 a0", U], ["b1 ff", U, "0xFF as second byte is not binary"],
      ["b1 a1 81", S, "the next pair is tested"],
      ["b1 ff 00", B],
      # second byte 0xE0-0xEF: a run over the bytes from 0x40 up
      ["b1 e0 81", S], ["b1 e0 9f", S], ["b1 ef fd", E], ["b1 e0 fe", E],
      ["b1 e0 41", U], ["b1 e0 e0 e0 fd", E], ["b1 e0 41 a1 81", S],
      ["b1 e0 8e", U, "0x8E does not decide in the run"], ["b1 e0 8e 81", S],
      ["b1 e0 ff 81", S, "0xFF does not stop the run"],
      ["b1 e0 1b", U, "the byte that stops the run is passed over"],
      ["b1 e0 3f 1b", J, "the byte after it is tested"],
      ["b1 e0 3f 00", B],
    ]
  end

  def test_lead_bytes_8e_and_e0_to_ef
    assert_guesses [
      ["8e", U], ["8e b1", U], ["8e a1", U], ["8e df", U], ["8e fd", U], ["8e ff", U],
      ["8e 41", S], ["8e 40", S], ["8e 7e", S], ["8e 80", S], ["8e a0", S], ["8e e0", S], ["8e fc", S],
      ["8e 3f", U], ["8e 7f", U], ["8e 1b", U, "ESC as second byte"],
      ["8e b1 81", S], ["8e b1 1b", J],
      ["e0", U], ["e0 41", S], ["ef 40", S], ["e0 7e", S], ["e0 80", S], ["e0 a0", S],
      ["e0 fd", E], ["e0 fe", E],
      ["e0 7f", U], ["e0 a1", U], ["e0 fc", U], ["e0 3f", U], ["e0 ff", U], ["e0 b1 61", U],
      ["e0 a1 00", B], ["e0 1b", U], ["e0 1b 1b", J],
    ]
  end

  def test_a4_counter
    assert_guesses [
      ["a4 b2 a4 b3 a4 b4", E, "hiragana lead at every other byte"],
      ["a4 b2 a4 b3 a4", U, "the string ends first"],
      ["41 a4 b2 a4 b3 a4 b4", E],
      ["a4 a2 a4 a4 a4 a6", E],
      ["a4 b2 b4 b3 a4 b2 a4 b3", U, "a byte other than 0xA4 in a lead place resets"],
      ["a4 a1 a4 a1 a4 e0 81", E, "the counter decides before the pair is looked at"],
      ["a4 b2 a4 b3 a4 b4 81", E],
      ["a4 b2 a4 b3 a5 b4", U],
    ]
  end

  def test_utf8_text_is_taken_as_bytes
    assert_equal ZUM::SJIS, ZUM.guess("\u3042") # E3 81 82
  end

  def test_codes_of_converted_text
    # A4 A2 A4 A4 A4 A6 is EUC-JP hiragana; as JIS it has an ESC, as Shift_JIS
    # (82 A0 ...) a byte 0x81-0x9F.
    euc = hex("a4 a2 a4 a4 a4 a6")
    assert_equal ZUM::EUC, ZUM.guess(euc)
    assert_equal ZUM::JIS, ZUM.guess(ZUM.zum("", euc))
    assert_equal ZUM::SJIS, ZUM.guess(ZUM.zum("-s", euc))
  end

  def test_only_strings_are_accepted
    coercible = Object.new
    def coercible.to_str = "\e$B"
    [nil, 27, :sym, coercible, ["\e"]].each do |arg|
      assert_raises(TypeError, arg.inspect) { ZUM.guess(arg) }
    end
    assert_equal ZUM::JIS, ZUM.guess("\e".freeze)
  end
end
