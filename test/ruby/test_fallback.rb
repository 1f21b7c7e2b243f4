# encoding: utf-8
# ZUM.convert with fallback: against String#encode with the same fallback:
# the character it is given, the text it gives and where that goes (in the
# writer's state: a JIS writer stays in its set across it), what a fallback
# that gives no String does, and where an error after a fallback is.
require_relative "test_helper"

class TestFallback < Minitest::Test
  # Characters whose readings every code here shares (no wave-dash family),
  # a few that some output codes lack (①, 髙, ü, €, 한), half-width kana.
  PIECES = ["a", " ", "\n", "\r\n", "日", "本", "語", "カ", "ｶ", "ﾞ", "ﾟ", "ﾊ", "①", "髙", "ü", "€", "한", "Ж", "\u3000"].freeze
  VALUES = ["?", "", "ユ", "[x]", "本日"].freeze
  SOURCES = %w[UTF-8 EUC-JP Shift_JIS Windows-31J CP50221 CP51932].freeze
  TARGETS = [Encoding::ISO_2022_JP, Encoding::CP50221, Encoding::EUC_JP, Encoding::CP51932, Encoding::Shift_JIS,
             Encoding::Windows_31J, Encoding::UTF_8].freeze

  def convert_both(source, to, fallback)
    expected = begin
      source.encode(to, fallback: fallback).b
    rescue EncodingError => e
      e.class
    end
    actual = begin
      ZUM.convert(source.b, from: source.encoding, to: to, kana: :keep, fallback: fallback).b
    rescue EncodingError => e
      e.class
    end
    [expected, actual]
  end

  # Random texts in every source code into every output code: the bytes of
  # String#encode, escapes included (one ESC $ B for a run of kanji that a
  # fallback's kanji stand in).
  def test_random_texts_as_string_encode
    rng = Random.new(2047)
    checked = 0
    3000.times do
      text = Array.new(rng.rand(0..10)) { PIECES.sample(random: rng) }.join
      source = text.encode(SOURCES.sample(random: rng), undef: :replace, replace: "")
      to = TARGETS.sample(random: rng)
      next if to == source.encoding

      # A pair Shift_JIS leaves undefined goes to the fallback too (into
      # UTF-8: String#encode takes it to EUC-JP by arithmetic).
      if source.encoding == Encoding::Shift_JIS && to == Encoding::UTF_8 && rng.rand < 0.5
        source = (source.b + "\x85\x40".b).force_encoding(source.encoding)
      end

      value = VALUES.sample(random: rng)
      # Given the character as String#encode gives it (its code, its bytes).
      fallback = case rng.rand(3)
                 when 0 then Hash.new(value).merge("①" => "(1)", "ü" => "u", "髙" => "高")
                 when 1 then ->(c) { "<#{c.encoding}:#{c.b.unpack1("H*")}>" }
                 else ->(_) { value }
                 end
      expected, actual = convert_both(source, to, fallback)
      assert_equal expected, actual, "#{source.dump} (#{source.encoding}) to #{to}, fallback #{value.inspect}"
      checked += 1
    end
    assert_operator checked, :>, 2000
  end

  def test_jis_writer_stays_in_its_set
    rows = [
      ["日한本", { "한" => "ユ" }, "\e$BF|%fK\\\e(B"],
      ["日한", { "한" => "u" }, "\e$BF|\e(Bu"],
      ["한日", { "한" => "ユ" }, "\e$B%fF|\e(B"],
      ["a한b", { "한" => "" }, "ab"]
    ]
    rows.each do |text, fallback, expected|
      assert_equal expected.b, ZUM.convert(text, to: :jis, fallback: fallback).b, text
      assert_equal expected.b, text.encode("ISO-2022-JP", fallback: fallback).b, text
    end
    # The JIS reader's set holds across the character (row 13 into EUC-JP).
    source = "\e$B-!F|-\"\e(Ba".b
    assert_equal "(1)日(2)a".encode("EUC-JP").b,
                 ZUM.convert(source, from: Encoding::CP50221, to: Encoding::EUC_JP,
                                     fallback: { "①" => "(1)", "②" => "(2)" }).b
  end

  # What the fallback gives that is no String: TypeError with String#encode's
  # message; nothing (nil, an object without []) the error of the character.
  def test_values_that_are_no_string
    text = "日한本"
    method_of = Class.new { def initialize(v) = (@v = v); def give(_) = @v }
    [1, :sym, Object.new, 2.5, [1]].each do |value|
      [Hash.new(value), proc { value }, ->(_) { value }, method_of.new(value).method(:give)].each do |fallback|
        reference = assert_raises(TypeError) { text.encode("Shift_JIS", fallback: fallback) }
        error = assert_raises(TypeError, "#{fallback.class} giving #{value.class}") do
          ZUM.convert(text, to: :sjis, fallback: fallback)
        end
        assert_equal reference.message, error.message
      end
    end
    only_call = Object.new.tap { |o| o.define_singleton_method(:call) { |_| "x" } }
    [{}, ->(_) {}, only_call].each do |fallback|
      assert_raises(Encoding::UndefinedConversionError) { text.encode("Shift_JIS", fallback: fallback) }
      assert_raises(Encoding::UndefinedConversionError) { ZUM.convert(text, to: :sjis, fallback: fallback) }
    end
    # Anything else is asked with [], as String#encode asks it.
    lookup = Object.new.tap { |o| o.define_singleton_method(:[]) { |_| "x" } }
    assert_equal text.encode("Shift_JIS", fallback: lookup).b, ZUM.convert(text, to: :sjis, fallback: lookup).b
  end

  # An error after one or more fallbacks names its offset in the whole text.
  def test_error_after_fallback_names_its_offset
    text = "①a①b\xFFc".b
    error = assert_raises(Encoding::InvalidByteSequenceError) do
      ZUM.convert(text, from: :utf8, to: :euc, fallback: { "①" => "1" })
    end
    assert_equal 8, error.byte_offset
    assert_match(/at byte 8\b/, error.message)
    assert_equal "\xFF".b, error.error_bytes

    error = assert_raises(Encoding::UndefinedConversionError) do
      ZUM.convert("①a①b한", to: :sjis, fallback: { "①" => "1" })
    end
    assert_equal 8, error.byte_offset
    assert_equal "한", error.error_char
  end
end
