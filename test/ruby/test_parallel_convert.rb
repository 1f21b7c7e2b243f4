require_relative "test_helper"
require_relative "support/gvl_release"

# A long ZUM.convert cut after line ends and converted on several threads
# gives the sequential result byte for byte, its encoding, and the
# sequential error with its offset and details. Small forced blocks put the
# cuts at nearly every line end of random texts: after escapes into every
# set, CR LF pairs, kana and their marks, replaced bytes.
class TestParallelConvert < Minitest::Test
  include ZumTestHelper
  include GvlRelease
  include ParallelSettings

  PIECES = ["亜", "あい", "アイ", "ｶﾞ", "ｷ", "ﾟ", "漢字", "ＡＢＣ", "　", "～", "−", "abc", " ", "0123", "\r\n", "\n", "\r",
            "\n\n", "ü", "①", "髙", "か゚", "æ̀", "丂𠂉"].freeze
  # The JIS X 0213 codes by name: Ruby has no Encoding for two of them.
  X0213 = ["EUC-JIS-2004", "Shift_JIS-2004", "ISO-2022-JP-2004"].freeze
  READERS = [:jis, :euc, :sjis, :cp932, :utf8, Encoding::CP50221, Encoding::CP51932, Encoding::EucJP_ms, *X0213].freeze
  WRITERS = [:jis, :euc, :sjis, :cp932, :utf8, Encoding::CP50220, Encoding::CP50221, Encoding::EucJP_ms, *X0213].freeze
  KEYWORDS = [{}, { newline: :lf }, { newline: :crlf }, { kana: :keep }, { invalid: :replace, undef: :replace }].freeze

  # Stray bytes: an escape into kanji, alone and before one byte (the first
  # of a pair whose second, in ISO-2022-JP-2004, is the ESC that follows).
  STRAYS = ["\xFF", "\x1B$B", "\x1B$Bz", "\x8E", "\x8F"].map(&:b).freeze

  # A text in `reader`'s code of about `bytes` bytes made of random pieces
  # (those the code lacks left out), and, now and then a stray byte or escape into kanji.
  def random_text(rng, reader, bytes)
    out = "".b
    while out.bytesize < bytes
      piece = PIECES[rng.rand(PIECES.size)]
      out << ZUM.convert(piece, to: reader).b rescue nil
      out << STRAYS.sample(random: rng) if rng.rand(80).zero?
    end
    out
  end

  def outcome
    r = yield
    [:ok, r.encoding, r.b]
  rescue EncodingError => e
    [e.class, e.message, e.respond_to?(:byte_offset) ? e.byte_offset : nil]
  end

  def test_random_texts_cut_anywhere_give_the_sequential_outcome
    rng = Random.new(2027)
    differ = []
    cut = 0
    with_release(0, 4096) do
      READERS.each do |reader|
        6.times do |i|
          src = random_text(rng, reader, 300 + rng.rand(3000))
          WRITERS.each_with_index do |writer, j|
            kw = KEYWORDS[(i + j) % KEYWORDS.size]
            expected = sequentially { outcome { ZUM.convert(src, from: reader, to: writer, **kw) } }
            [1, 5, 64, 700].each do |block|
              got = with_parallel(0, block, 1 + rng.rand(4)) { outcome { ZUM.convert(src, from: reader, to: writer, **kw) } }
              differ << [reader, writer, kw, block, src] unless got == expected
              cut += 1 if expected[0] == :ok
            end
          end
        end
      end
    end
    assert_operator cut, :>, 100
    assert_empty differ.first(3).map { |r, w, kw, b, s| [r, w, kw, b, s.bytesize] }, "#{differ.size} outcomes differ"
  end

  # At the default settings: a source of some MiB cuts into blocks for every
  # core, with errors at its start, middle and end.
  def test_long_sources_on_every_core
    line = "亜あいアイ ｶﾞｷﾞｸ 漢字テキスト abc\r\nplain ascii line 0123456789\n"
    [:euc, :sjis, :jis, :utf8, *X0213].each do |reader|
      src = ZUM.convert(line * 200_000, to: reader).b
      [:utf8, :sjis, :jis, :euc, *X0213].each do |writer|
        expected = sequentially { outcome { ZUM.convert(src, from: reader, to: writer) } }
        assert_equal expected, outcome { ZUM.convert(src, from: reader, to: writer) }, "#{reader} to #{writer}"
      end
      [10, src.bytesize / 2, src.bytesize - 2].each do |at|
        bad = src.byteslice(0, at) + "\xFF".b + src.byteslice(at..)
        expected = sequentially { outcome { ZUM.convert(bad, from: reader, to: :utf8) } }
        assert_equal expected, outcome { ZUM.convert(bad, from: reader, to: :utf8) }, "#{reader} error at #{at}"
      end
    end
  end
end
