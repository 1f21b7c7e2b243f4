require_relative "test_helper"

# The ZUM module as the host sees it, and one call of ZUM.zum: arguments,
# the result string, its growth, and the reset that starts every call.
class TestConversionCall < Minitest::Test
  include ZumTestHelper
  include BehindAsciiRuns

  JIS_KANJI = "1b 24 42 30 21 1b 28 42".freeze # ESC $ B 0x30 0x21 ESC ( B

  def test_constants
    assert_equal [0, 1, 2, 3, 4, 4, 0],
                 [ZUM::AUTO, ZUM::JIS, ZUM::EUC, ZUM::SJIS, ZUM::BINARY, ZUM::NOCONV, ZUM::UNKNOWN]
  end

  def test_module_functions
    assert_equal "a", ZUM.zum("", "a")
    assert_equal ZUM::JIS, ZUM.guess("\e$B")
    user = Class.new do
      include ZUM
      def run = [zum("-e", "\e$B0!\e(B"), guess("\x81")]
    end
    assert_equal ["\xB0\xA1".b, ZUM::SJIS], user.new.run
  end

  def test_result_is_a_new_binary_string
    source = "plain ascii"
    result = ZUM.zum("", source)
    assert_equal source, result
    refute_same source, result
    assert_equal Encoding::ASCII_8BIT, result.encoding
    refute result.frozen?

    utf8 = "\u65E5" # E6 97 A5 in UTF-8, taken as bytes
    assert_equal Encoding::ASCII_8BIT, ZUM.zum("-e", utf8).encoding
  end

  def test_empty_source
    assert_equal "", ZUM.zum("", "")
    assert_equal "", ZUM.zum("-s -f10 -mB", "")
    assert_equal Encoding::ASCII_8BIT, ZUM.zum("", "").encoding
  end

  def test_source_and_options_are_not_modified
    source = hex("b0 a1 0d 0a 81 40 3d 3f 78 3f 42 3f 51 55 4a 44 3f 3d")
    copy = source.dup
    options = "-s -d"
    ZUM.zum(options, source)
    assert_equal copy, source
    assert_equal "-s -d", options

    frozen = hex("1b 24 42 30 21 1b 28 42").freeze
    frozen_opts = "-e".freeze
    assert_equal hex("b0 a1"), ZUM.zum(frozen_opts, frozen)
    assert_equal hex("1b 24 42 30 21 1b 28 42"), frozen
  end

  def test_arguments_are_coerced_with_to_str
    opts = Object.new
    def opts.to_str = "-e"
    src = Object.new
    def src.to_str = "\e$B0!\e(B"
    assert_equal hex("b0 a1"), ZUM.zum(opts, src)
  end

  def test_bad_arguments_raise
    assert_raises(TypeError) { ZUM.zum(nil, "a") }
    assert_raises(TypeError) { ZUM.zum("", nil) }
    assert_raises(TypeError) { ZUM.zum("", 65) }
    assert_raises(TypeError) { ZUM.zum(:e, "a") }
    assert_raises(ArgumentError) { ZUM.zum("a") }
    assert_raises(ArgumentError) { ZUM.guess }
    # A failed call leaves nothing behind for the next one.
    assert_equal hex("b0 a1"), ZUM.zum("-e", hex("1b 24 42 30 21 1b 28 42"))
  end

  # 'a' then a half-width kana (composed to ESC $ B 25 22) per pair: the first
  # pair writes 6 bytes, every later one 9 (ESC ( B a ESC $ B 25 22), and the
  # end adds ESC ( B: 9 bytes per pair, three times the source and more.
  def kana_pairs_expected(pairs)
    hex("61 1b 24 42 25 22" + " 1b 28 42 61 1b 24 42 25 22" * (pairs - 1) + " 1b 28 42")
  end

  def test_result_grows_past_three_bytes_per_source_byte
    result = ZUM.zum("-S", hex("61 b1" * 40))
    assert_equal 360, result.bytesize
    assert_equal kana_pairs_expected(40), result

    # Every size, also right at and around the growth points, and a second
    # call after a grown one.
    [1, 2, 3, 4, 5, 27, 28, 29, 39, 40, 41, 100, 333, 1000, 5000, 40].each do |pairs|
      result = ZUM.zum("-S", hex("61 b1" * pairs))
      assert_equal 9 * pairs, result.bytesize, "#{pairs} pairs"
      assert_equal kana_pairs_expected(pairs), result, "#{pairs} pairs"
    end
  end

  def test_large_plain_source
    source = ("The quick brown fox.\n" * 5000).b
    assert_equal source, ZUM.zum("", source)
    kanji = hex("b0 a1 b0 a2 0a") * 20_000
    assert_equal hex("1b 24 42 30 21 30 22 1b 28 42 0a") * 20_000, ZUM.zum("", kanji)
  end

  def test_first_input_converter
    assert_rows [
      # -S: Shift_JIS from the first byte, no detection
      ["-S -e", "e0 a1", "e0 a3", "E0 A1 read as Shift_JIS at once"],
      ["-S -e", "88 9f", "b0 a1"],
      ["-e", "e0 a1", "e0 a1", "undecided pair flushed unconverted"],
      ["-e", "e0 a1 81 40", "e0 a3 a1 a1", "held pair converted once Shift_JIS is decided"],
      # -E and -J: decided as EUC-JP, characters go straight to the writer
      ["-E -e", "e0 40", "e0 c0", "E0 40 taken as an EUC-JP pair"],
      ["-J -e", "e0 40", "e0 c0"],
      ["-e", "e0 40", "df a1", "without an input option E0 40 is Shift_JIS"],
      ["-E", "e0 40", "1b 24 42 60 40 1b 28 42"],
      # -l: ISO-8859-1 input stays on only with JIS output and without -x
      ["-l", "e9 41", "e9 41", "ISO-8859-1 byte written raw"],
      ["-l -e", "e9 41", "e9 c1", "-e turns ISO-8859-1 off: E9 41 is a pair"],
      ["-e -l", "e9 41", "e9 c1"],
      ["-l -s", "e9 41", "e5 60"],
      ["-l -x", "e9 41", "1b 24 42 69 41 1b 28 42", "-x turns ISO-8859-1 off"],
      ["-x -l", "e9 41", "1b 24 42 69 41 1b 28 42"],
      ["-l -j", "e9", "e9", "explicit JIS output keeps it"],
    ]
  end

  def test_each_call_starts_from_the_defaults
    euc = hex("b0 a1")
    ZUM.zum("-e", euc)
    assert_equal hex(JIS_KANJI), ZUM.zum("", euc), "output code"

    ZUM.zum("-S", hex("b1"))
    assert_equal "", ZUM.zum("", hex("b1")), "input code and kana policy"

    ZUM.zum("-l", hex("e9 41"))
    assert_equal hex("1b 24 42 71 22 1b 28 42"), ZUM.zum("", hex("e9 41")), "ISO-8859-1 input"

    ZUM.zum("", hex("81 40"))
    assert_equal hex("e0 a1"), ZUM.zum("-e", hex("e0 a1")), "detected Shift_JIS"

    ZUM.zum("", hex("1b 24 42 30"))
    assert_equal "A", ZUM.zum("", "A"), "input set and held first byte"

    ZUM.zum("", hex("0e"))
    assert_equal "1", ZUM.zum("", "1"), "kana shift"

    ZUM.zum("-c -d", "a\r\n")
    assert_equal "a\r\n", ZUM.zum("", "a\r\n"), "CR handling"

    ZUM.zum("-mB", "QUJD")
    assert_equal "QUJD", ZUM.zum("", "QUJD"), "pinned MIME decoding"

    ZUM.zum("-m0", "=?x?B?QUJD?=")
    assert_equal "ABC", ZUM.zum("", "=?x?B?QUJD?="), "encoded-word recognition"

    ZUM.zum("-f5", "aaa bbb ccc")
    assert_equal "aaa bbb ccc", ZUM.zum("", "aaa bbb ccc"), "folding"

    ZUM.zum("-oJ -i@", euc)
    assert_equal hex(JIS_KANJI), ZUM.zum("", euc), "escape finals"

    ZUM.zum("-r -Z", hex("a3 c1"))
    assert_equal hex("1b 24 42 23 41 1b 28 42"), ZUM.zum("", hex("a3 c1")), "filters"

    ZUM.zum("-B", "$B")
    assert_equal "$B0!", ZUM.zum("", "$B0!"), "repair"
  end
end
