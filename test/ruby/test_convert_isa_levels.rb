# ZUM.convert between the byte codes at every instruction-set level
# (ZUM_ISA): the block kernels carry the long regular stretches at the wide
# levels and the plain runs carry everything at the others, so every level
# must give the same bytes and the same errors, on the real-text corpus and
# on the same text with characters between its lines that only some
# members of each family hold, or none (every such character ends a
# kernel's stretch). At the level the CPU chooses the corpus also matches
# String#encode.
require_relative "test_helper"
require_relative "support/corpus"
require "digest"
require "rbconfig"

class TestConvertIsaLevels < Minitest::Test
  include ZumTestHelper

  LEVELS = %w[scalar sse2 avx2 avx512].freeze
  TARGETS = %w[euc sjis jis EUC-JP Shift_JIS ISO-2022-JP CP51932 eucJP-ms Windows-31J CP50221].freeze
  NAMES = { euc: "EUC-JP", sjis: "Shift_JIS", jis: "ISO-2022-JP" }.freeze

  # Between the lines: characters of one member of a family only (NEC row 13,
  # IBM extensions, JIS X 0212, the wave dash and its Microsoft reading),
  # half-width kana, a user-defined cell, and bytes no code reads.
  SPICE = {
    euc: %w[ada1 8fb0a1 a1c1 8eb6 f5a1 fefe a9a1 80 8f],
    sjis: %w[8740 fa40 8160 b6 f040 eaa5 8540 80 a0 fc],
    jis: %w[1b2442_2d21_1b2842 1b2442_2141_1b2842 1b2849_36_1b2842 1b2428 1b2848 1b2442_7421_1b2842 0e360f 80],
  }.freeze

  def setup
    @texts = ZumCorpus.texts
  rescue ZumCorpus::Unavailable => e
    missing_fixture "real-text corpus: #{e.message}"
  end

  def spiced(from, text)
    lines = text.lines.first(20_000)
    spice = SPICE.fetch(from).map { |h| hex(h.delete("_")) }
    lines.each_with_index.map { |l, i| i % 7 == 3 ? l + spice[i / 7 % spice.size] : l }.join
  end

  # A digest of each conversion's result or error, line by line, from a
  # process at the given level.
  def outcomes(level, sources)
    script = <<~RUBY
      $LOAD_PATH.unshift(#{File.expand_path("../../lib", __dir__).dump})
      require "zum"
      require "digest"
      Marshal.load($stdin.binmode.read).each do |from, src|
        #{TARGETS.inspect}.each do |to|
          to = to.to_sym if to.size <= 4
          [{}, { invalid: :replace, undef: :replace }].each do |kw|
            r = begin
              ZUM.convert(src, from: from, to: to, **kw).b
            rescue EncodingError => e
              "\#{e.class}: \#{e.message}"
            end
            puts [from, to, kw.size, Digest::SHA256.hexdigest(r)].join(" ")
          end
        end
      end
    RUBY
    IO.popen({ "ZUM_ISA" => level }, [RbConfig.ruby, "-e", script], "r+b") do |io|
      io.write(Marshal.dump(sources))
      io.close_write
      io.read
    end.tap { assert $?.success?, "ZUM_ISA=#{level}: the converting process failed" }
  end

  def test_every_level_converts_alike
    sources = @texts.flat_map { |from, text| [[from, text], [from, spiced(from, text)]] }
    outs = LEVELS.map { |level| outcomes(level, sources) }
    assert_equal sources.size * TARGETS.size * 2, outs[0].lines.size
    outs.each_with_index do |o, i|
      next if o == outs[0]

      diff = o.lines.zip(outs[0].lines).find { |a, b| a != b }
      flunk "ZUM_ISA=#{LEVELS[i]} converts otherwise than scalar: #{diff.inspect}"
    end
  end

  def test_corpus_as_string_encode
    @texts.each do |from, text|
      NAMES.each do |to, name|
        next if to == from

        expected = text.dup.force_encoding(NAMES[from]).encode(name).b
        assert expected == ZUM.convert(text, from: from, to: to).b, "#{from} to #{to} differs from String#encode"
      end
    end
  end
end
