require "objspace"
require_relative "test_helper"

# A long source that ZUM.zum would copy whole comes back as a String sharing
# the source's buffer (copy on write). The result must still look exactly
# like a converted one (equal bytes, binary, a String, not frozen) and stay
# independent of its source, whatever kind of string the source is.
class TestSharedResult < Minitest::Test
  include ZumTestHelper

  LINE = "The quick brown fox jumps over the lazy dog; a=b (x?y) =?none here ~\t\n".b.freeze
  TEXT = (LINE * 100).freeze # 7,100 bytes: past the scratch buffer, converted into a result string of its own

  SubString = Class.new(String)

  # Kinds of source, each a fresh object: [label, source, expected bytes].
  def sources
    to_str = Object.new.tap { |o| o.define_singleton_method(:to_str) { +TEXT } }
    big = "#{TEXT}#{TEXT}"
    [
      ["unfrozen", +TEXT, TEXT],
      ["frozen", TEXT.dup.freeze, TEXT],
      ["interned", -TEXT.dup, TEXT],
      ["shared with a larger string", big[TEXT.bytesize, TEXT.bytesize], TEXT],
      ["subclass", SubString.new(TEXT), TEXT],
      ["to_str", to_str, TEXT],
      ["UTF-8", TEXT.dup.force_encoding(Encoding::UTF_8), TEXT],
      ["US-ASCII", TEXT.dup.force_encoding(Encoding::US_ASCII), TEXT],
      ["ISO-2022-JP", TEXT.dup.force_encoding(Encoding::ISO_2022_JP), TEXT],
      ["Shift_JIS", TEXT.dup.force_encoding(Encoding::Shift_JIS), TEXT],
      ["UTF-16LE tag", TEXT.dup.force_encoding(Encoding::UTF_16LE), TEXT],
      ["embedded", +"short ascii", "short ascii"],
      ["scratch-sized", +(LINE * 50), LINE * 50]
    ]
  end

  OPTIONS = ["", "-e", "-s", "-m0", "-E -e", "-S -s", "-d", "-x -e"].freeze

  def assert_converted_result(result, expected, what)
    assert_equal expected, result, what
    assert_equal Encoding::ASCII_8BIT, result.encoding, what
    assert_same String, result.class, what
    refute result.frozen?, what
  end

  def test_results_look_converted_and_stay_independent_of_the_source
    OPTIONS.each do |opts|
      sources.each do |label, source, expected|
        what = "#{label} under #{opts.inspect}"
        result = ZUM.zum(opts, source)
        assert_converted_result(result, expected, what)
        refute_same source, result, what
        bytes = source.respond_to?(:to_str) ? source.to_str.b : nil
        result.setbyte(0, 0x21)
        result << "!"
        assert_equal bytes, source.to_str.b, "#{what}: the source changed with the result" if bytes
        unless source.frozen? || !source.is_a?(String)
          again = ZUM.zum(opts, source)
          source.setbyte(1, 0x21)
          source.setbyte(source.bytesize - 1, 0x21)
          assert_equal expected, again, "#{what}: the result changed with the source"
        end
      end
    end
  end

  # The shortcut is taken where it should be: a shared result owns no bytes.
  def test_long_ascii_is_shared_and_anything_acting_is_converted
    shared = ObjectSpace.memsize_of(ZUM.zum("", +TEXT))
    assert_operator shared, :<, TEXT.bytesize, "plain ASCII is not shared"
    ["", "-e", "-s", "-m0"].each do |opts|
      assert_operator ObjectSpace.memsize_of(ZUM.zum(opts, TEXT)), :<, TEXT.bytesize, opts
    end
    # [options, source, expected result]: each byte that acts anywhere in the text.
    word = "=?ISO-2022-JP?B?GyRCMCEbKEI=?="
    [
      ["", "#{TEXT}\xB0\xA1".b, "#{TEXT}\e$B0!\e(B".b],
      ["-e", "\xB0\xA1#{TEXT}".b, "\xB0\xA1#{TEXT}".b],
      ["", "#{TEXT}#{word}#{TEXT}", "#{TEXT}\e$B0!\e(B#{TEXT}"],
      ["-m0", "#{TEXT}#{word}#{TEXT}", "#{TEXT}#{word}#{TEXT}"],
      ["-e", "#{TEXT}\e$B0!\e(B", "#{TEXT}\xB0\xA1".b],
      ["-d", "#{TEXT}\r\n#{TEXT}", "#{TEXT}\n#{TEXT}"],
      ["-c", TEXT, TEXT.gsub("\n", "\r\n")],
      ["-r", TEXT, TEXT.tr("A-Za-z", "N-ZA-Mn-za-m")]
    ].each do |opts, source, expected|
      result = ZUM.zum(opts, source)
      assert_converted_result(result, expected.b, "#{opts.inspect}, #{source.bytesize} bytes")
    end
  end

  def test_shared_results_survive_gc_stress_and_compaction
    expected = sources.map { |_, _, bytes| bytes }
    got = nil
    begin
      GC.stress = true
      got = sources.map { |_, source, _| ZUM.zum("-e", source) }
    ensure
      GC.stress = false
    end
    GC.compact if GC.respond_to?(:compact)
    got.zip(expected).each { |result, bytes| assert_converted_result(result, bytes, "after GC") }
    got.each { |result| result << "x" }
    assert_equal expected.map { |bytes| "#{bytes}x".b }, got
  end
end
