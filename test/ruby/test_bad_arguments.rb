require_relative "test_helper"

# Arguments that are not plain binary strings: each is rejected with the
# host's usual exception and message, or converted by its bytes, and the call
# after it converts correctly (a rejected argument touches no state).
class TestBadArguments < Minitest::Test
  include ZumTestHelper

  JIS = "\e$B0!4A\e(B a\n".b
  EUC = "\xB0\xA1\xB4\xC1 a\n".b

  # A conversion that depends on a fresh state: detection, held pairs, folding,
  # MIME, JIS output. Checked after every failure.
  def assert_next_call_correct
    assert_equal EUC, ZUM.zum("-e", JIS)
    assert_equal "\e$B%\"\e(B".b, ZUM.zum("-S", "\xB1".b)
    assert_equal "ABC".b, ZUM.zum("", "=?x?B?QUJD?=")
    assert_equal ZUM::JIS, ZUM.guess(JIS)
  end

  def to_str_object(value)
    Object.new.tap { |o| o.define_singleton_method(:to_str) { value } }
  end

  def test_non_strings_raise_type_error_naming_the_class
    { nil => "nil", 1 => "Integer", 2**70 => "Integer", 1.5 => "Float", :e => "Symbol",
      ["-e"] => "Array", { a: 1 } => "Hash", Object.new => "Object" }.each do |bad, name|
      [[bad, JIS], ["-e", bad]].each do |args|
        e = assert_raises(TypeError, args.inspect) { ZUM.zum(*args) }
        assert_equal "no implicit conversion of #{name} into String", e.message
        assert_next_call_correct
      end
      e = assert_raises(TypeError) { ZUM.guess(bad) }
      assert_equal "wrong argument type #{name == "nil" ? "nil" : name} (expected String)", e.message
      assert_next_call_correct
    end
  end

  def test_to_str_objects_are_converted_by_zum_and_refused_by_guess
    assert_equal EUC, ZUM.zum(to_str_object("-e"), to_str_object(JIS))
    e = assert_raises(TypeError) { ZUM.guess(to_str_object(JIS)) }
    assert_equal "wrong argument type Object (expected String)", e.message
    assert_next_call_correct
  end

  def test_to_str_that_fails_or_gives_no_string
    raising = Object.new.tap { |o| o.define_singleton_method(:to_str) { raise IOError, "boom" } }
    assert_raises(IOError) { ZUM.zum(raising, JIS) }
    assert_raises(IOError) { ZUM.zum("-e", raising) }
    assert_next_call_correct
    e = assert_raises(TypeError) { ZUM.zum("-e", to_str_object(42)) }
    assert_match(/Object#to_str gives Integer/, e.message)
    assert_next_call_correct
  end

  # to_str runs Ruby code before the conversion starts; it may even convert.
  def test_to_str_that_converts_on_its_own
    inner = Object.new.tap { |o| o.define_singleton_method(:to_str) { ZUM.zum("-s", "\xB0\xA1".b) } }
    assert_equal "\x88\x9F".b, ZUM.zum("-s", inner)
    opts = Object.new.tap { |o| o.define_singleton_method(:to_str) { ZUM.zum("-mB", "LWU="); "-e" } }
    assert_equal EUC, ZUM.zum(opts, JIS)
    assert_next_call_correct
  end

  def test_wrong_arity_raises_argument_error
    { [] => 0, ["-e"] => 1, ["-e", JIS, JIS] => 3 }.each do |args, given|
      e = assert_raises(ArgumentError) { ZUM.zum(*args) }
      assert_equal "wrong number of arguments (given #{given}, expected 2)", e.message
    end
    e = assert_raises(ArgumentError) { ZUM.guess }
    assert_equal "wrong number of arguments (given 0, expected 1)", e.message
    assert_raises(ArgumentError) { ZUM.guess(JIS, JIS) }
    assert_next_call_correct
  end

  # The bytes count, whatever encoding a string is tagged with.
  def test_strings_of_any_encoding_convert_their_bytes
    sources = [JIS, EUC, "\x82\xA0 =?x?Q?=41?=".b, "\u3042\u3044 abc", "\xFF\xFE broken"]
    encodings = [Encoding::UTF_8, Encoding::UTF_16LE, Encoding::UTF_16BE, Encoding::ISO_2022_JP,
                 Encoding::EUC_JP, Encoding::Shift_JIS, Encoding::US_ASCII, Encoding::BINARY]
    sources.each do |src|
      %w[-e -s -j -f5].each do |opts|
        expected = ZUM.zum(opts, src.b)
        encodings.each do |enc|
          tagged = src.dup.force_encoding(enc)
          assert_equal expected, ZUM.zum(opts, tagged), "#{opts} #{enc} #{unhex(src)}"
          assert_equal expected, ZUM.zum(opts.dup.force_encoding(enc), tagged) unless enc.name.start_with?("UTF-16")
          assert_equal ZUM.guess(src.b), ZUM.guess(tagged)
        end
      end
    end
    # The option string is bytes too: "-e" in UTF-16LE is - NUL e NUL, and the
    # NUL ends the run before the e, so the output stays JIS.
    assert_equal JIS, ZUM.zum("-e".encode(Encoding::UTF_16LE), JIS)
    assert_equal "\x82\xA0".b, ZUM.zum("-s", "\u3042".encode(Encoding::EUC_JP))
  end

  def test_frozen_shared_and_subclassed_strings
    long = ("\e$B0!\e(B x " * 20).b
    sub = Class.new(String)
    [JIS.dup.freeze, -"\e$B0!4A\e(B a\n", long[5..], long.byteslice(0, 9), sub.new(JIS)].each do |src|
      before = src.dup
      result = ZUM.zum("-e".freeze, src)
      assert_equal ZUM.zum("-e", before.b), result
      assert_equal before, src
      refute result.frozen?
      refute_same src, result
      assert_equal String, result.class
    end
    assert_equal ZUM::JIS, ZUM.guess(JIS.dup.freeze)
  end

  def test_empty_nul_and_odd_option_strings
    assert_equal "", ZUM.zum("", "")
    assert_equal "a\0b\0".b, ZUM.zum("-e\0", "a\0b\0")
    # A line longer than 60 columns, text a repair turns into a kanji, a
    # full-width A and an ideographic space: each plain option below changes
    # the result of this source.
    src = "\xB0\xA1".b * 40 + " a $B0!(B\n".b + "\xA3\xC1\xA1\xA1".b
    [
      ["-f#{"9" * 40}", "-f60", "a width beyond 8191 folds at 60"],
      ["-f-#{"9" * 40}", "-f60", "a negative width folds at 60; the digits after it are no letters"],
      ["-B99999", "-B", "bit 9 of the repair flags repairs like -B; the other digits are ignored"],
      ["-Z#{"7" * 30}", "-Z", "bit 7 of the narrowing flags narrows like -Z"],
      ["-" * 1000, "", "dashes alone set nothing"],
      ["\xFF\x80-e".b, "-e", "bytes before the dash are ignored"],
    ].each do |opts, same_as, why|
      refute_equal ZUM.zum("", src), ZUM.zum(same_as, src), "#{same_as} must show in the result" unless same_as.empty?
      assert_equal ZUM.zum(same_as, src), ZUM.zum(opts, src), why
      assert_next_call_correct
    end
  end
end
