# encoding: utf-8
# The native detection (ext/zum/detect/) against the Ruby reading of the rule
# that it replaced (support/detection_oracle.rb, with String#encode as the
# table of each code): ZUM::Detection.code, jis?, valid? and errors agree on
# every short byte sequence, on the real-text corpora whole and line by line,
# and on random, cut, mutated and mixed texts. And ZUM.convert without from:,
# which converts in the code that a prefix of the text leaves and decides by
# the whole rule only where that conversion fails, gives what the general
# route gives after ZUM::Detection.code, on texts whose codes fail late.
require_relative "test_helper"
require_relative "support/detection_corpus"
require_relative "support/detection_oracle"

class TestDetectionNative < Minitest::Test
  CODES = %i[utf8 euc sjis cp932].freeze

  # What each side says of bytes: the code, the designation, and the
  # validity and error count in each code.
  # (Without the error counts where +counts+ is false.)
  def answers(detection, bytes, counts)
    [detection.code(bytes), detection.jis?(bytes)] +
      CODES.flat_map { |c| [detection.valid?(bytes, c), counts ? detection.errors(bytes, c) : nil] }
  end

  def difference(bytes, counts: true)
    native = answers(ZUM::Detection, bytes, counts)
    oracle = answers(DetectionOracle, bytes, counts)
    return nil if native == oracle

    "#{bytes.byteslice(0, 60).inspect} (#{bytes.bytesize} bytes): native #{native.inspect}, oracle #{oracle.inspect}"
  end

  def assert_agree(texts, what, counts: true)
    failures = []
    texts.each do |bytes|
      failure = difference(bytes, counts: counts)
      failures << failure if failure
      break if failures.size >= 10
    end
    assert_empty failures, what
  end

  # The mark rule of the choice between EUC-JP and Shift_JIS, read natively
  # from the Shift_JIS bytes, against the oracle's Regexp on the reading:
  # each mark after every character (ASCII, each half-width kana, a kanji,
  # a CP932 character beyond JIS X 0208 whose trail byte is a mark, none),
  # alone and after a kana.
  def test_misplaced_marks_as_the_reading_shows_them
    rule = DetectionOracle.const_get(:MISPLACED_MARK)
    before = [""] + (0x20..0x7E).map(&:chr) + (0xA1..0xDF).map { |b| b.chr.b } + ["\x88\x9F".b, "\xFA\xDE".b]
    texts = before.product(["\xDE".b, "\xDF".b]).map { |a, m| (a + m).b }
    texts += texts.map { |t| "\xB6".b + t } + texts.map { |t| t + "a" } + before.map { |b| (b + "a").b }
    differences = texts.reject do |bytes|
      reading = bytes.dup.force_encoding(Encoding::Windows_31J).encode(Encoding::UTF_8)
      ZUM::Detection.send(:native_misplaced_mark?, bytes) == rule.match?(reading)
    end
    assert_empty differences.first(10)
  end

  def test_every_short_sequence
    seqs = (0..255).map { |a| [a].pack("C") }
    (0x80..0xFF).each { |a| (0..255).each { |b| seqs << [a, b].pack("C*") } }
    (0..255).each { |b| (0..255).each { |c| seqs << [0x8F, b, c].pack("C*") } }
    (0xE0..0xF4).each do |a|
      (0x80..0xBF).each { |b| [0x41, 0x80, 0x9F, 0xA0, 0xBF, 0xC0].each { |c| seqs << [a, b, c].pack("C*") } }
    end
    assert_agree(seqs, "sequences of one to three bytes")
    # The same sequences between ASCII, where a cut sequence is not at the end.
    assert_agree(seqs.each_slice(7).map { |s| "a#{s.first}b".b }, "sequences between ASCII")
  end

  def test_real_files_whole_and_by_line
    samples = begin
      DetectionCorpus.samples
    rescue DetectionCorpus::Unavailable => e
      flunk "real files for detection: #{e.message}"
    end
    assert_agree(samples.map(&:bytes), "whole files")
    lines = samples.reject { |s| s.source == "edict" }.flat_map { |s| s.bytes.split("\n") }
    # Some 800,000 lines: the error counts are left to the whole files and the sweeps.
    assert_agree(lines.reject(&:ascii_only?).uniq, "lines", counts: false)
  end

  # Text in each code, with what only one code has: half-width kana,
  # JIS X 0212 (EUC-JP), NEC and IBM extensions (CP932), Latin letters.
  TEXT = "日本語のテキスト、カタカナ。ｶﾀｶﾅ ﾊﾟｽﾜｰﾄﾞ and ASCII 〜‖− 漢字 Jürgen\n"
  PIECES = {
    utf8: TEXT.b, euc: (TEXT.encode(Encoding::EUC_JP) + "丂".encode(Encoding::EUC_JP)).b,
    sjis: TEXT.sub("ü", "u").encode(Encoding::Shift_JIS).b,
    cp932: (TEXT.sub("ü", "u").tr("〜‖−", "～∥－") + "①㈱髙﨑").encode(Encoding::Windows_31J).b,
    jis: TEXT.sub("ü", "u").sub(/ｶﾀｶﾅ ﾊﾟｽﾜｰﾄﾞ/, "").encode(Encoding::ISO_2022_JP).b,
    ascii: "plain ASCII, with an \e[1mANSI\e[0m escape\n".b
  }.freeze

  # Random texts: bytes of any value, bytes of the ranges the codes use,
  # pieces of the texts above cut anywhere and joined in any order, and
  # those with bytes changed, put in or taken out.
  def random_texts(rng, count)
    high = [*0x80..0xFF, *0xA1..0xDF, *0x81..0x9F, 0x8E, 0x8F, 0x1B, 0x24, 0x28, 0x42, 0x0A, 0x41]
    Array.new(count) do |i|
      case i % 4
      when 0 then Array.new(rng.rand(40)) { rng.rand(256) }.pack("C*")
      when 1 then Array.new(rng.rand(40)) { high.sample(random: rng) }.pack("C*")
      else
        text = Array.new(1 + rng.rand(3)) do
          piece = PIECES.values.sample(random: rng)
          from = rng.rand(piece.bytesize)
          piece.byteslice(from, rng.rand(piece.bytesize - from + 1))
        end.join
        (i % 4 == 3 ? mutated(text, rng) : text).b
      end
    end
  end

  def mutated(text, rng)
    text = text.dup
    rng.rand(1..3).times do
      at = rng.rand(text.bytesize + 1)
      case rng.rand(3)
      when 0 then text.insert(at, [rng.rand(256)].pack("C"))
      when 1 then text.bytesize > at && text.setbyte(at, rng.rand(256))
      else text.slice!(at)
      end
    end
    text
  end

  def seed = Integer(ENV.fetch("ZUM_SEED", "20261231"))

  def test_random_cut_mutated_and_mixed_texts
    assert_agree(random_texts(Random.new(seed), 6000), "random texts (ZUM_SEED=#{seed})")
  end

  def outcome
    result = yield
    [:ok, result.encoding, result.b]
  rescue StandardError => e
    [:error, e.class, e.message, e.respond_to?(:byte_offset) ? e.byte_offset : nil]
  end

  # Long texts in one code with, past the prefix that the conversion is
  # decided on, a piece that another code holds (or a stray byte): the
  # speculative conversion fails and the whole rule decides. Each is given
  # untagged and tagged UTF-8 (whose own code stands only if it is valid).
  def test_conversion_without_from_decides_again_where_the_likely_code_fails
    rng = Random.new(seed)
    bodies = %i[utf8 euc sjis cp932].map { |code| PIECES.fetch(code) * (9000 / PIECES.fetch(code).bytesize) }
    tails = [*PIECES.values, "\xFF".b, "\x82".b, "\x8E\xE0".b, "\x81\xAD".b, "\e$B".b, "\xEF\xBB\xBF".b]
    texts = bodies.flat_map do |body|
      tails.map do |tail|
        at = 4096 + rng.rand(body.bytesize - 4096)
        at -= 1 until body.byteslice(0, at).b.end_with?("\n") || at == 4096
        body.byteslice(0, at) + tail + body.byteslice(at..)
      end
    end
    texts += texts.first(6).map { |t| "\xEF\xBB\xBF".b + t } + random_texts(rng, 300)
    failures = []
    texts.each do |bytes|
      failure = difference(bytes)
      failures << failure if failure
      [bytes, bytes.dup.force_encoding(Encoding::UTF_8)].each do |text|
        %i[utf8 sjis euc].each do |to|
          fast = outcome { ZUM.convert(text, to: to) }
          general = outcome { ZUM.convert(text, to: to, undef: nil) }
          next if fast == general

          failures << "#{text.encoding} #{bytes.byteslice(0, 40).inspect} to #{to}: #{fast.first(2)} " \
                      "against the general route's #{general.first(2)}"
        end
      end
      break if failures.size >= 10
    end
    assert_empty failures
  end
end
