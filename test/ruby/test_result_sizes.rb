require_relative "test_helper"
require_relative "support/gvl_release"

# Results of every size, for every pair of codes: at the lengths where a
# result moves from the scratch buffer to the thread's own buffer and from
# that to a string of its own, where the GVL starts to be released, and at
# the edges of the blocks between interrupts, ZUM.convert gives the bytes of
# the text converted a piece at a time (small pieces, each in the scratch
# buffer). Run on seven threads at once, too, whose buffers must stay their own.
class TestResultSizes < Minitest::Test
  include ZumTestHelper
  include GvlRelease

  # A stretch of lines of every kind of character the codes share, ending in
  # a line end (so in ASCII for the JIS writers): the text is this repeated,
  # then ASCII up to the length wanted, so the expected result is that of
  # the stretch repeated and of the ASCII tail.
  UNIT = ("亜あいアイ ｶﾞｷﾞｸ 漢字テキスト abc\r\n" + "ＡＢＣ　１２３ 全角と半角 ｱｲｳ\n" + "plain ascii line 0123456789\n").freeze
  CODES = [:jis, :euc, :sjis, :cp932, :utf8, Encoding::CP50220, Encoding::CP50221, Encoding::CP51932,
           Encoding::EucJP_ms].freeze
  READERS = [:jis, :euc, :sjis, :cp932, :utf8, Encoding::CP50221, Encoding::CP51932].freeze

  # Where the output bound (4 or 5 bytes a source byte and 16) crosses the
  # scratch buffer (4096) and the largest thread buffer (5 MiB + 64); the
  # release threshold; one 4 MiB block and a byte either side.
  LENGTHS = [1, 816, 817, 1020, 1021, 4096, 65_535, 65_536, 65_537, 1_048_585, 1_048_586, 1_310_732, 1_310_733,
             (4 << 20) - 1, 4 << 20, (4 << 20) + 1].freeze

  def source(reader, length)
    unit = ZUM.convert(UNIT, to: reader).b
    times = length / unit.bytesize
    [unit, times, "a" * (length - times * unit.bytesize)]
  end

  # The pairs whose results differ, reading `reader`: `how` converts.
  def mismatches_of(reader, &how)
    found = []
    # The longest first, then the shortest: each result lands in a buffer
    # that holds the bytes of a longer one.
    (LENGTHS.reverse + LENGTHS).each do |length|
      unit, times, tail = source(reader, length)
      src = unit * times + tail
      CODES.each do |writer|
        expected = ZUM.convert(unit, from: reader, to: writer).b * times + ZUM.convert(tail, from: reader, to: writer).b
        got = how.call(-> { ZUM.convert(src, from: reader, to: writer) })
        found << [reader, writer, length] unless got.b == expected
      end
    end
    found
  end

  def test_every_pair_on_seven_threads_at_once
    found = READERS.map { |reader| Thread.new { mismatches_of(reader, &:call) } }.flat_map(&:value)
    assert_empty found.first(20), "#{found.size} results differ from the piecewise conversion"
  end

  # The knob is process-wide, so the calls holding the GVL take one thread.
  def test_every_pair_holding_the_gvl
    found = READERS.flat_map { |reader| mismatches_of(reader) { |call| holding_the_gvl(&call) } }
    assert_empty found.first(20), "#{found.size} results differ from the piecewise conversion"
  end
end
