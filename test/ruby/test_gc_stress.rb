require_relative "test_helper"
require_relative "support/heap_child"

# A representative sample of conversions run with a full garbage collection at
# every allocation (GC.stress) and with heap compaction between calls (and, on
# a few calls, the compaction reference check) give the results of a normal
# run. This catches a result or argument string that the extension holds
# where the GC does not see it, or a buffer pointer kept across a growth.
# They compact the heap, so they run in a child (support/heap_child.rb).
class TestGcStressCases < Minitest::Test
  include ZumTestHelper
  extend HeapChild

  SAMPLE = [
    ["", ""], ["", "plain ascii\n"],
    ["-e", MIXED_JIS], ["-s", MIXED_JIS], ["", MIXED_EUC], ["-s", MIXED_EUC], ["", MIXED_SJIS], ["-e", MIXED_SJIS],
    ["-e", "\xE0\xA1".b * 40 + "\x81\x40".b], ["-e -E", "\x8F\xA2\xAF".b],
    ["-S -e", "\xB6\xDE\xCA\xDF\xB3\xDE".b], ["-x", "\x8E\xB6".b], ["-l", "caf\xE9\x0E1\x0F".b],
    ["", "=?ISO-2022-JP?B?GyRCMCEbKEI=?= =?x?Q?=1B$B4A=1B(B?=\n"], ["-mB -S", "sbKzQQ=="], ["-mQ", "A_B=41?=x"],
    ["-e -Z2 -r", "\xA3\xC1\xA1\xA1\xA1\xA4 Hello".b], ["-B -B1 -B2 -oJ -i@", "$B0!(B a\e$Z\n"],
    ["-f10 -c", "aaaa bbbb cccc dddd\n\nnext\r\n" + "\xA4\xA2".b * 12],
    # Outputs far beyond the first 3n + 10 bytes: the growth path, many steps.
    ["-S -f1 -c", "\xB1".b * 300], ["-S -f1 -c -s", "\xB1\xB6\xDE".b * 100], ["-f1 -c", "\xA4\xA2".b * 200],
    # Sources whose first buffer (3n + 10 bytes) is a result string of its own
    # from the start, with and without growth.
    ["-f1 -c", "\xA4\xA2".b * 1000], ["-e", MIXED_JIS * 80],
  ].freeze

  def setup
    @auto_compact = GC.respond_to?(:auto_compact) ? GC.auto_compact : nil
  end

  def teardown
    GC.stress = false
    GC.auto_compact = @auto_compact unless @auto_compact.nil?
  end

  def compact_heap(check_references)
    return unless GC.respond_to?(:compact)

    if check_references && GC.respond_to?(:verify_compaction_references)
      GC.verify_compaction_references(double_heap: true, toward: :empty)
    else
      GC.compact
    end
  end

  def under_stress
    GC.stress = true
    yield
  ensure
    GC.stress = false
  end

  def test_sample_under_gc_stress_and_compaction
    expected = SAMPLE.map { |opts, src| [ZUM.zum(opts, src), ZUM.guess(src)] }
    GC.auto_compact = true unless @auto_compact.nil?
    got = SAMPLE.each_with_index.map do |(opts, src), i|
      result = under_stress { [ZUM.zum(opts, src), ZUM.guess(src)] }
      compact_heap(i % 8 == 0)
      result
    end
    compact_heap(true)
    SAMPLE.each_with_index do |(opts, src), i|
      assert_equal unhex(expected[i][0]), unhex(got[i][0]), "zum(#{opts.inspect}, #{unhex(src)[0, 60]})"
      assert_equal expected[i][1], got[i][1]
    end
  end

  # Outputs that end before, at and after each of the first growths (the
  # first buffer holds 3n + 10 bytes, the output takes 10n + 2).
  def test_growth_path_at_many_lengths_under_gc_stress
    sources = [1, 2, 3, 4, 6, 9, 13, 19, 28, 41, 60].map { |n| "\xB1".b * n }
    expected = sources.map { |src| ZUM.zum("-S -f1 -c", src) }
    got = under_stress { sources.map { |src| ZUM.zum("-S -f1 -c", src) } }
    compact_heap(true)
    assert_equal expected, got
  end

  # A stream's pieces converted into one reused buffer, holding the GVL and
  # (another thread alive, pieces from 64 KiB) without it, its held bytes
  # and the buffer locked: every growth of the buffer and move of the held
  # bytes under a collection at every allocation and compactions between.
  def test_stream_pieces_into_a_reused_buffer_under_gc_stress
    text = "\xA4\xA2\xA4\xA4 abc \x8E\xB6\x8E\xDE\r\n".b * 5000
    [[4093, nil], [70_001, Thread.new { sleep }]].each do |size, other_thread|
      [{ to: :utf8, from: :euc }, { to: :sjis, from: :euc }, { to: :jis, from: :euc, newline: :lf }].each do |keywords|
        expected = ZUM.convert(text, **keywords).b
        converter = ZUM::Converter.new(**keywords)
        buffer = "".b
        got = "".b
        under_stress do
          (0...text.bytesize).step(size).each_with_index do |at, i|
            got << converter.convert(text.byteslice(at, size), buffer)
            compact_heap(false) if i % 16 == 0
          end
          got << converter.finish(buffer)
        end
        assert_equal expected, got, "#{keywords} in pieces of #{size}"
      end
    ensure
      other_thread&.kill&.join
    end
  end

  # Arguments that exist only as the fresh results of to_str: nothing but the
  # extension's own stack holds them while the result is allocated.
  def test_to_str_results_survive_gc_stress
    opts = Object.new.tap { |o| o.define_singleton_method(:to_str) { +"-e -f5" } }
    src = Object.new.tap { |o| o.define_singleton_method(:to_str) { MIXED_JIS * 4 } }
    expected = ZUM.zum("-e -f5", MIXED_JIS * 4)
    got = under_stress { Array.new(3) { ZUM.zum(opts, src) } }
    compact_heap(true)
    assert_equal [expected] * 3, got
  end
end

class TestGcStress < Minitest::Test
  include HeapChild::Assertions

  def test_cases_pass_in_a_child
    assert_passes_in_heap_child(__FILE__, TestGcStressCases)
  end

  def test_the_child_survives_the_interpreters_own_fault
    assert_child_survives_a_stale_stack_slot
  end
end
