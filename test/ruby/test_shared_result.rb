require "objspace"
require_relative "test_helper"
require_relative "support/heap_child"

# A long source that ZUM.zum would copy whole comes back as a String sharing
# the source's buffer (copy on write). The result must still look exactly
# like a converted one (equal bytes, binary, a String, not frozen) and stay
# independent of its source, whatever kind of string the source is.
#
# The sources and the look of a result, for both test classes below.
module SharedResultSources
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

  # The sources for ZUM.convert: a text tagged UTF-16LE is read as UTF-16
  # there (test_wide_text.rb), so only ZUM.zum takes those bytes as they are.
  def convert_sources
    sources.reject { |label, _, _| label == "UTF-16LE tag" }
  end

  def assert_converted_result(result, expected, what)
    assert_equal expected, result, what
    assert_equal Encoding::ASCII_8BIT, result.encoding, what
    assert_same String, result.class, what
    refute result.frozen?, what
  end
end

class TestSharedResult < Minitest::Test
  include ZumTestHelper
  include SharedResultSources
  include HeapChild::Assertions

  OPTIONS = ["", "-e", "-s", "-m0", "-E -e", "-S -s", "-d", "-x -e"].freeze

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

  # ZUM.convert: tagged as the same text converted in a short piece is, and
  # shared where the transcoder would copy the whole text.
  def test_convert_results_are_tagged_as_converted_ones_and_independent
    targets = [:jis, :euc, :sjis, :cp932, :utf8, Encoding::CP50221, Encoding::EucJP_ms, "Windows-31J"]
    froms = [nil, :euc, :sjis, :jis, :utf8, Encoding::CP51932]
    targets.product(froms).each do |to, from|
      expected_tag = ZUM.convert(LINE, to: to, from: from).encoding
      convert_sources.each do |label, source, expected|
        what = "#{label}, from #{from.inspect} to #{to.inspect}"
        result = ZUM.convert(source, to: to, from: from)
        assert_equal expected.b, result.b, what
        assert_equal expected_tag, result.encoding, what
        assert_same String, result.class, what
        refute result.frozen?, what
        next unless source.is_a?(String) && !source.frozen?

        again = ZUM.convert(source, to: to, from: from)
        source.setbyte(0, 0x21)
        result.setbyte(1, 0x21)
        assert_equal expected.b, again.b, "#{what}: the result changed with the source"
        assert_equal 0x21, source.getbyte(0)
        refute_equal 0x21, source.getbyte(1), "#{what}: the source changed with the result"
      end
    end
    assert_operator ObjectSpace.memsize_of(ZUM.convert(TEXT, to: :euc)), :<, TEXT.bytesize, "plain ASCII is not shared"
    assert_equal TEXT.gsub("\n", "\r\n"), ZUM.convert(TEXT, to: :sjis, newline: :crlf)
    assert_equal "#{TEXT}\e$B0!\e(B".b, ZUM.convert("#{TEXT}\xB0\xA1".b, to: :jis).b
  end

  def test_compaction_cases_pass_in_a_child
    assert_passes_in_heap_child(__FILE__, TestSharedResultUnderCompaction)
  end
end

# They compact the heap, so they run in a child (support/heap_child.rb).
class TestSharedResultUnderCompaction < Minitest::Test
  include SharedResultSources
  extend HeapChild

  def test_shared_results_survive_gc_stress_and_compaction
    expected = sources.map { |_, _, bytes| bytes }
    got = converted = nil
    begin
      GC.stress = true
      got = sources.map { |_, source, _| ZUM.zum("-e", source) }
      converted = convert_sources.map { |_, source, _| ZUM.convert(source, to: :sjis, from: :euc) }
    ensure
      GC.stress = false
    end
    GC.compact if GC.respond_to?(:compact)
    got.zip(expected).each { |result, bytes| assert_converted_result(result, bytes, "after GC") }
    converted.zip(convert_sources.map { |_, _, bytes| bytes }).each do |result, bytes|
      assert_equal [bytes, Encoding::Shift_JIS], [result.b, result.encoding], "ZUM.convert after GC"
    end
    got.each { |result| result << "x" }
    assert_equal expected.map { |bytes| "#{bytes}x".b }, got
  end
end
