# encoding: utf-8
require_relative "test_helper"
require_relative "support/heap_child"
require_relative "support/detection_oracle"

# ZUM.convert settles its common call (codes, kana, newline, MIME on or off)
# in one native step, ZUM.quick_convert, and leaves every other call to the
# general route. The two must never disagree: every call below is made once as
# is and once with undef: nil, which means what no undef: means but always
# takes the general route, and the results (bytes and encoding) or the
# exceptions (class, message, offset) must be the same. The native step must
# also settle every call it claims, or the comparison would prove nothing.
#
# The two ways of making a call, for both test classes below.
module QuickRouteCalls
  def outcome
    result = yield
    [:ok, result.class, result.encoding, result.b]
  rescue StandardError => e
    [:error, e.class, e.message, e.respond_to?(:byte_offset) ? e.byte_offset : nil]
  end

  def quick(text, kw)
    ZUM.__send__(:quick_convert, text, kw[:to], kw[:from], kw.fetch(:mime, true), kw[:kana], kw[:newline])
  end
end

class TestConvertQuickRoute < Minitest::Test
  include QuickRouteCalls
  include HeapChild::Assertions

  EUC_LINE = "漢字かなｶﾅ and ASCII 〜‖−".encode(Encoding::EUC_JP).b
  TEXTS = {
    "mixed euc" => ZumTestHelper::MIXED_EUC,
    "mixed sjis" => ZumTestHelper::MIXED_SJIS,
    "mixed jis" => ZumTestHelper::MIXED_JIS,
    "euc line" => EUC_LINE,
    "jis x 0212 in euc" => "\x8F\xB0\xA1 \xB0\xA1".b,
    "cp932 nec and ibm" => "\x87\x40\x87\x90\xFA\x40\xED\x40".b,
    "utf-8 with every wave-dash reading" => "〜～‖∥−－¢￠£￡¬￢—―①".b,
    "utf-8 half-width kana" => "ｶﾞｷﾞｸﾟﾊﾟｱ ｳﾞ".b,
    "utf-8 outside every byte code" => "a😀b".b,
    "line ends" => "a\r\nb\rc\n\r\n\n".b,
    "an opener that starts no word" => "x=?y ?= =?".b,
    "an encoded word" => "=?ISO-2022-JP?B?GyRCMCEbKEI=?= x".b,
    "invalid bytes" => "ab\xB0\xFF\x80\x1B$Bcd".b,
    "plain ascii" => "plain text\n".b,
    "utf-8 with a byte order mark" => "\xEF\xBB\xBF日本語".b,
    "a byte order mark alone" => "\xEF\xBB\xBF".b,
    "empty" => "".b
  }.freeze
  TAGS = [Encoding::ASCII_8BIT, Encoding::US_ASCII, Encoding::EUC_JP, Encoding::CP51932, Encoding::EucJP_ms,
          Encoding::Shift_JIS, Encoding::Windows_31J, Encoding::ISO_2022_JP, Encoding::CP50220, Encoding::CP50221,
          Encoding::UTF_8].freeze
  SYMBOLS = %i[jis euc sjis cp932 windows31j utf8].freeze
  ENCODINGS = [Encoding::ISO_2022_JP, Encoding::CP50220, Encoding::CP50221, Encoding::EUC_JP, Encoding::CP51932,
               Encoding::EucJP_ms, Encoding::Shift_JIS, Encoding::Windows_31J, Encoding::UTF_8].freeze
  CODES = SYMBOLS + ENCODINGS
  # Values the native step declines: the general route converts or rejects them.
  OTHER_CODES = ["EUC-JP", :nope, Encoding::US_ASCII].freeze

  MIME = [true, false].freeze
  KANA = [nil, :compose, :keep].freeze
  NEWLINE = [nil, :keep, :lf, :crlf].freeze
  OTHER_MIME = [nil, :b, "q"].freeze
  OTHER_KANA = [:bad, "keep"].freeze
  OTHER_NEWLINE = [:bad, "lf"].freeze

  # Whether the native step must settle the call: codes and option values it
  # knows, a code it can tell from the tag or detect (see detected_by_native?), no start of an encoded
  # word (where MIME is on: "=?" alone starts none), and a text that converts
  # without error.
  def claimed?(text, kw, general)
    return false unless general[0] == :ok && CODES.include?(kw[:to])
    return false unless kw[:from].nil? ? tag_tells_code?(text) || detected_by_native?(text) : CODES.include?(kw[:from])
    return false unless MIME.include?(kw.fetch(:mime, true)) && NEWLINE.include?(kw[:newline])
    # CP50220 has no half-width kana: they are always composed, whatever kana: says.
    return false unless KANA.include?(kw[:kana]) || kw[:to] == Encoding::CP50220

    !(kw.fetch(:mime, true) && text.b.match?(/=\?[^?\s]+\?[BbQq]\?/n))
  end

  # A text whose code the native step detects for itself (the rule by the
  # oracle of support/detection_oracle.rb): a designation, plain ASCII, or a
  # code that reads the whole text where no other code competes (not EUC-JP
  # and Shift_JIS alike).
  def detected_by_native?(text)
    bytes = text.b
    return true if DetectionOracle.jis?(bytes) || bytes.ascii_only?

    code = DetectionOracle.code(bytes)
    return false if code.nil? || !DetectionOracle.valid?(bytes, code)

    code == :utf8 || !(DetectionOracle.valid?(bytes, :euc) && DetectionOracle.valid?(bytes, :cp932))
  end

  def tag_tells_code?(text)
    return false unless ENCODINGS.include?(text.encoding)

    text.encoding != Encoding::UTF_8 || (!text.ascii_only? && text.valid_encoding?)
  end

  # Calls each keyword set on each text both ways; returns the number of
  # calls that the native step settled.
  def compare(texts, keyword_sets)
    failures = []
    settled = 0
    texts.each do |name, text|
      keyword_sets.each do |kw|
        general = outcome { ZUM.convert(text, **kw, undef: nil) }
        got = outcome { ZUM.convert(text, **kw) }
        where = "#{name} (#{text.encoding}) #{kw.inspect}"
        failures << "#{where}: #{got.inspect} against the general route's #{general.inspect}" if got != general
        q = quick(text, kw)
        if claimed?(text, kw, general)
          if q.nil?
            failures << "#{where}: not settled by the native step"
          else
            settled += 1
            failures << "#{where}: native step gave #{outcome { q }.inspect}" if outcome { q } != general
          end
        elsif !q.nil?
          failures << "#{where}: settled by the native step, which should have declined it"
        end
        break if failures.size > 20
      end
    end
    assert failures.empty?, failures.first(20).join("\n")
    settled
  end

  def tagged_texts
    TEXTS.flat_map { |name, bytes| TAGS.map { |tag| [name, bytes.dup.force_encoding(tag)] } }
  end

  def test_every_pair_of_codes_agrees_with_the_general_route
    sets = [nil, *CODES, *OTHER_CODES].flat_map do |from|
      [*CODES, *OTHER_CODES].map { |to| from.nil? ? { to: to } : { to: to, from: from } }
    end
    settled = compare(tagged_texts, sets)
    assert_operator settled, :>, 5000
  end

  def test_every_kana_newline_and_mime_setting_agrees_with_the_general_route
    to = %i[jis euc sjis cp932 utf8] << Encoding::CP50220 << Encoding::CP50221
    sets = (MIME + OTHER_MIME).product(KANA + OTHER_KANA, NEWLINE + OTHER_NEWLINE, to, [nil, :euc, :sjis, :utf8])
                              .map do |mime, kana, newline, t, from|
      { to: t, from: from, mime: mime, kana: kana, newline: newline }.compact
    end
    texts = TEXTS.map { |name, bytes| [name, bytes.dup.force_encoding(name.start_with?("utf-8") ? Encoding::UTF_8 : Encoding::EUC_JP)] }
    settled = compare(texts, sets)
    assert_operator settled, :>, 5000
  end

  def test_texts_with_methods_of_their_own_take_the_general_route
    subclass = Class.new(String)
    own = "ｶﾅ".encode(Encoding::EUC_JP)
    own.define_singleton_method(:encoding) { Encoding::Shift_JIS }
    [subclass.new("ｶﾅ".encode(Encoding::EUC_JP)), own].each do |text|
      assert_nil quick(text, { to: :utf8 })
      assert_equal outcome { ZUM.convert(text, to: :utf8, undef: nil) }, outcome { ZUM.convert(text, to: :utf8) }
    end
    to_str = Object.new
    to_str.define_singleton_method(:to_str) { "abc" }
    assert_nil quick(to_str, { to: :utf8 })
    assert_equal "abc", ZUM.convert(to_str, to: :utf8)
  end

  def test_compaction_cases_pass_in_a_child
    assert_passes_in_heap_child(__FILE__, TestConvertQuickRouteUnderCompaction)
  end

  def test_other_keywords_take_the_general_route
    text = ("ｶﾅ".encode(Encoding::EUC_JP).b + "\xFF".b).force_encoding(Encoding::EUC_JP)
    [{ invalid: :replace }, { invalid: :replace, replace: "*" }, { narrow: true, invalid: :replace },
     { fold: 3, invalid: :replace }, { fallback: ->(c) { "?" }, invalid: :replace }].each do |kw|
      assert_equal outcome { ZUM.convert(text, to: :sjis, **kw, undef: nil) }, outcome { ZUM.convert(text, to: :sjis, **kw) },
                   kw.inspect
    end
    assert_equal "カナ?".encode(Encoding::Shift_JIS).b, ZUM.convert(text, to: :sjis, invalid: :replace).b
  end
end

# They compact the heap, so they run in a child (support/heap_child.rb).
class TestConvertQuickRouteUnderCompaction < Minitest::Test
  include QuickRouteCalls
  extend HeapChild

  EUC_LINE = TestConvertQuickRoute::EUC_LINE
  SYMBOLS = TestConvertQuickRoute::SYMBOLS
  ENCODINGS = TestConvertQuickRoute::ENCODINGS

  # %i[] makes the Symbols of SYMBOLS at run time, before lib/zum.rb names
  # them in its tables: objects, which must stay where the native step found
  # them.
  def test_codes_are_still_known_after_the_heap_is_compacted
    GC.verify_compaction_references(double_heap: true, toward: :empty)
    text = "ｶﾅ".encode(Encoding::EUC_JP)
    SYMBOLS.each { |to| refute_nil quick(text, { to: to, from: :euc, kana: :keep, newline: :lf }), to.inspect }
    ENCODINGS.each { |to| refute_nil quick(text, { to: to, from: Encoding::EUC_JP }), to.inspect }
  end

  # Short results come from the scratch buffer, long ones are a result
  # string from the start; either must survive a collection at every
  # allocation and a compaction.
  def test_results_survive_gc_stress_and_compaction
    calls = [[EUC_LINE.dup.force_encoding(Encoding::EUC_JP), { to: :utf8 }],
             [(EUC_LINE * 100).force_encoding(Encoding::EUC_JP), { to: :utf8 }],
             [ZumTestHelper::MIXED_JIS * 300, { from: :jis, to: Encoding::Shift_JIS, kana: :keep }],
             ["〜‖−ｶﾞ" * 500, { to: :cp932, newline: :crlf }]]
    expected = calls.map { |text, kw| outcome { ZUM.convert(text, **kw) } }
    got = calls.map do |text, kw|
      GC.stress = true
      result = outcome { ZUM.convert(text, **kw) }
      GC.stress = false
      GC.compact
      result
    end
    GC.verify_compaction_references(double_heap: true, toward: :empty)
    assert_equal expected, got
    calls.each { |text, kw| refute_nil quick(text, kw) }
  ensure
    GC.stress = false
  end
end
