require_relative "test_helper"
require_relative "support/heap_child"
require "timeout"
require_relative "support/gvl_release"

# Long ZUM.convert calls run without the GVL: other threads run meanwhile,
# the result is the one the call gives holding it, interrupts stop the call
# between two blocks and leave nothing behind for the next call.
class TestWithoutGvl < Minitest::Test
  include ZumTestHelper
  include GvlRelease
  include ParallelSettings

  EUC = ("\xA4\xA2\xA4\xA4 xyz \xB0\xA1\xB0\xA2 \x8E\xB6\x8E\xDE abc\r\n".b * 3).force_encoding("EUC-JP")
  # Texts in each reader, and for each the conversions to compare.
  CASES = [
    [EUC, [{ to: :utf8 }, { to: :sjis }, { to: :jis }, { to: :utf8, newline: :crlf }, { to: :sjis, kana: :keep }]],
    [(EUC.b + "\x8F\xA2\xAF\n".b).force_encoding("EUC-JP"), [{ to: :utf8 }, { to: :euc }]],
    [EUC.encode("UTF-8"), [{ to: :euc }, { to: :sjis }, { to: :jis, kana: :keep }, { to: :cp932, newline: :lf }]],
    [EUC.encode("Shift_JIS", undef: :replace), [{ to: :utf8 }, { to: :euc }]],
    [EUC.encode("UTF-8").encode("CP50221"), [{ to: :utf8, from: :jis }, { to: :euc, from: :jis }]],
  ].freeze

  # Blocks of every small size cut the text between any two characters and
  # inside every one of them; long blocks take the bulk runs over whole lines.
  def test_results_equal_those_holding_the_gvl_for_any_block_size
    CASES.each do |text, calls|
      src = text * 40
      calls.each do |kw|
        expected = holding_the_gvl { ZUM.convert(src, **kw) }
        [1, 2, 3, 5, 7, 13, 64, 1000, 4096].each do |block|
          got = with_release(0, block) { ZUM.convert(src, **kw) }
          assert_equal expected.encoding, got.encoding, "#{kw} block #{block}"
          assert expected.b == got.b, "#{kw} in blocks of #{block} differs at byte #{first_difference(expected, got)}"
        end
      end
    end
  end

  def first_difference(a, b) = (0...[a.bytesize, b.bytesize].max).find { |i| a.getbyte(i) != b.getbyte(i) }

  # Errors and replacements: the same message and offset, in blocks or not,
  # for an offending character at the end of a block, inside one and after.
  def test_errors_and_replacements_equal_those_holding_the_gvl
    bad = (EUC * 20).b
    [7, bad.bytesize / 2, bad.bytesize - 3].each do |at|
      src = (bad.byteslice(0, at) + "\xFF".b + bad.byteslice(at..)).force_encoding("EUC-JP")
      held = holding_the_gvl { assert_raises(Encoding::InvalidByteSequenceError) { ZUM.convert(src, to: :utf8) } }
      replaced = holding_the_gvl { ZUM.convert(src, to: :sjis, invalid: :replace) }
      [1, 4, at, 4096].each do |block|
        with_release(0, block) do
          e = assert_raises(Encoding::InvalidByteSequenceError) { ZUM.convert(src, to: :utf8) }
          assert_equal [held.message, held.byte_offset], [e.message, e.byte_offset], "block #{block}"
          assert_equal replaced, ZUM.convert(src, to: :sjis, invalid: :replace), "block #{block}"
        end
      end
    end
    latin = ("ab" * 5000 + "\u00FC" + "cd" * 5000).encode("UTF-8")
    held = holding_the_gvl { assert_raises(Encoding::UndefinedConversionError) { ZUM.convert(latin, to: :sjis) } }
    e = with_release(0, 3) { assert_raises(Encoding::UndefinedConversionError) { ZUM.convert(latin, to: :sjis) } }
    assert_equal [held.message, held.byte_offset], [e.message, e.byte_offset]
  end

  # Another thread takes turns while a long conversion runs. Were the GVL
  # held through the call, it could take at most a turn before the call
  # begins and one as its thread ends. On a loaded machine a turn may take a
  # millisecond (Thread.pass gives the core away), hence a long text and a
  # bound of 10, which the turns reach on any machine only if the GVL is
  # given up.
  def test_other_threads_run_during_a_long_conversion
    src = slow_text(48)
    expected = holding_the_gvl { ZUM.convert(src, to: :utf8) }
    turns = turns_beside(expected) { ZUM.convert(src, to: :utf8) }
    assert_equal 10, turns.max, "turns taken while each conversion ran: #{turns}"
  end

  # Thread#raise and Timeout stop a conversion under way: a thread converts
  # over and over until the exception comes, which it does from inside the
  # conversion (the call takes nearly all the time; a few tries at most),
  # on every core and on one; the next call converts as ever.
  def test_thread_raise_and_timeout_interrupt_a_long_conversion
    src = slow_text(64)
    stopper = Class.new(StandardError)
    raisers = {
      "Thread#raise" => ->(worker) { worker.raise(stopper) },
      "Timeout" => nil, # the worker's own Timeout
    }
    [1 << 62, 8 << 20].each do |parallel_above|
      raisers.each do |name, raiser|
        inside = Array.new(20) do
          started = false
          worker = Thread.new do
            with_parallel(parallel_above, 0, 0) do
              started = true
              converting = proc { loop { ZUM.convert(src, to: :utf8, newline: :lf) } }
              raiser ? converting.() : Timeout.timeout(0.05, &converting)
            end
          rescue stopper, Timeout::Error => e
            e.backtrace.first
          end
          Thread.pass until started
          sleep 0.05
          raiser&.call(worker)
          worker.value
        end
        assert inside.any? { |frame| frame.include?("`quick_convert'") }, "#{name}: raised at #{inside.uniq}"
      end
    end
    small = slow_text(1)
    assert_equal holding_the_gvl { ZUM.convert(small, to: :utf8, newline: :lf) }, ZUM.convert(small, to: :utf8, newline: :lf)
    assert_equal holding_the_gvl { ZUM.convert(src, to: :utf8, newline: :lf) }, ZUM.convert(src, to: :utf8, newline: :lf)
  end

  # A signal handler runs between two blocks of a conversion (on the main
  # thread, inside the call) and converts too: each gets its own result
  # memory, though both are of the size the thread's buffer takes.
  def test_a_conversion_inside_a_signal_handler_inside_a_conversion
    outer = ("亜あいアイ abc\n" * 30_000).encode("EUC-JP")
    inner = ("漢字テキスト\n" * 20_000).encode("Shift_JIS")
    outer_expected = holding_the_gvl { ZUM.convert(outer, to: :utf8) }
    inner_expected = ZUM.convert(inner, to: :jis)
    inside = []
    handled = 0
    previous = trap(:USR2) do
      inside << (ZUM.convert(inner, to: :jis) == inner_expected) if caller.any? { |f| f.include?("`convert'") }
      handled += 1
    end
    sent = 0
    stop = false
    # The next signal once the last is handled: signals sent faster than the
    # handler converts would keep the main thread in handlers for good.
    signaller = Thread.new do
      until stop
        sent += 1
        Process.kill(:USR2, Process.pid)
        sleep 0.0002 until handled == sent
      end
    end
    results = with_release(0, 1024) do
      Array.new(50) { ZUM.convert(outer, to: :utf8) == outer_expected unless inside.size >= 20 }.compact
    end
    stop = true
    signaller.join
    refute_empty inside, "no handler ran inside a conversion"
    assert_equal [true] * inside.size, inside
    assert_equal [true] * results.size, results
  ensure
    trap(:USR2, previous || "DEFAULT")
  end

  # Ruby code that changes the caller's String while the conversion reads it
  # changes a copy: the result is that of the text as it was at the call.
  def test_the_source_changed_by_another_thread_during_the_call
    original = (EUC * 100_000).force_encoding("EUC-JP")
    expected = holding_the_gvl { ZUM.convert(original, to: :utf8) }
    src = original.dup
    stop = false
    changer = Thread.new do
      until stop
        src.setbyte(0, 0x41)
        src.setbyte(0, 0xA4)
        Thread.pass
      end
    end
    results = Array.new(4) { ZUM.convert(src, to: :utf8) }
    stop = true
    changer.join
    results.each { |r| assert expected == r || r.b == ZUM.convert("A\xA2".b + original.b.byteslice(2..), to: :utf8, from: :euc).b }
  end
end

# ZUM.zum's long calls release the GVL too, each with a state of its own, so
# that calls on several threads run side by side.
class TestCoreWithoutGvl < Minitest::Test
  include ZumTestHelper
  include GvlRelease

  # Option strings and texts that take every kind of step: the bulk runs,
  # detection, escapes and shifts, MIME words across lines, folding, kana,
  # and long plain runs with and without line ends.
  WORKLOADS = [
    ["-s", MIXED_EUC * 30], ["-e", MIXED_JIS * 30], ["-j -f10 -c", MIXED_SJIS * 30], ["", MIXED_SJIS * 30],
    ["-e", ("ab=\n=?ISO-2022-JP?B?GyRCMCEbKEI=?=\n=?x?Q?=1B$B4A=1B(B?=\n".b + "\xA4\xA2=\n".b) * 20],
    ["-S -e", "\xB1\xB6\xDE\n\xCA\xDF".b * 40], ["-j -x", "\x8E\xB6\n\x8E\xDE".b * 40],
    ["-s -Z2", "\xA3\xC1\n\xA1\xA1".b * 40], ["-e -l", "caf\xE9\n\e$B0!\e(B\n".b * 20],
    ["-s", "\xA4\xA2".b * 300 + "\n" + "plain\n" * 30], ["-j", "=\n?=?\n" * 30],
  ].freeze

  def test_results_equal_those_holding_the_gvl_for_any_block_size
    WORKLOADS.each do |opts, src|
      expected = holding_the_gvl { ZUM.zum(opts, src) }
      [1, 2, 3, 7, 50, 4096].each do |block|
        got = with_release(0, block) { ZUM.zum(opts, src) }
        assert expected == got, "zum(#{opts.inspect}) in blocks of #{block}: #{unhex(expected)[0, 80]} / #{unhex(got)[0, 80]}"
      end
    end
  end

  # Threads with different options converting at once each get the result of
  # the call alone, and other threads run while one converts.
  def test_threads_converting_at_once_and_a_counter_beside_them
    expected = WORKLOADS.map { |opts, src| holding_the_gvl { ZUM.zum(opts, src) } }
    big = slow_text(32).b
    big_expected = holding_the_gvl { ZUM.zum("-s", big) }
    mismatches, results = with_release(0, 5) do
      workers = WORKLOADS.each_with_index.map do |(opts, src), i|
        Thread.new { Array.new(20) { ZUM.zum(opts, src) == expected[i] }.count(false) }
      end
      long = Thread.new { ZUM.zum("-s", big) }
      [workers.map(&:value), [long.value]]
    end
    assert_equal [0] * WORKLOADS.size, mismatches
    assert big_expected == results.first
    # This thread takes turns while a long call runs.
    turns = with_release(0, 5) { turns_beside(big_expected) { ZUM.zum("-s", big) } }
    assert_equal 10, turns.max, "turns taken while each long call ran: #{turns}"
  end

  # A signal handler runs between two blocks of a long call (on the main
  # thread, inside it) and converts with other options: the inner call has a
  # state of its own, and the outer goes on from where it was.
  def test_a_core_call_inside_a_signal_handler_inside_a_core_call
    outer = MIXED_EUC * 4000
    inner = MIXED_SJIS * 100
    outer_expected = holding_the_gvl { ZUM.zum("-j -f10 -c", outer) }
    inner_expected = holding_the_gvl { ZUM.zum("-e -Z2", inner) }
    inside = []
    handled = 0
    previous = trap(:USR2) do
      inside << (ZUM.zum("-e -Z2", inner) == inner_expected) if caller.any? { |f| f.include?("`zum'") }
      handled += 1
    end
    sent = 0
    stop = false
    signaller = Thread.new do
      until stop
        sent += 1
        Process.kill(:USR2, Process.pid)
        sleep 0.0002 until handled == sent
      end
    end
    # Calls until handlers have run inside ten of them (each converts for a
    # while, in blocks of 256 bytes between which a handler may run).
    results = with_release(0, 256) do
      Array.new(500) { ZUM.zum("-j -f10 -c", outer) == outer_expected unless inside.size >= 10 }.compact
    end
    stop = true
    signaller.join
    refute_empty inside, "no handler ran inside a conversion"
    assert_equal [true] * inside.size, inside
    assert_equal [true] * results.size, results
  ensure
    trap(:USR2, previous || "DEFAULT")
  end

  def test_thread_raise_interrupts_a_long_core_conversion
    src = "\xB1\xB6\xDE\r\n".b * (16 << 20) # folding and kana: the byte-at-a-time loop
    stopper = Class.new(StandardError)
    started = false
    worker = Thread.new do
      result = nil
      started = true
      result = ZUM.zum("-S -e -f3", src)
      :finished
    rescue stopper
      result.nil? ? :interrupted : :interrupted_after_the_result
    end
    Thread.pass until started
    sleep 0.02
    worker.raise(stopper)
    assert_equal :interrupted, worker.value
    WORKLOADS.each { |opts, text| assert_equal holding_the_gvl { ZUM.zum(opts, text) }, with_release(0, 3) { ZUM.zum(opts, text) } }
  end
end

# Under GC.stress and compaction from another thread, the released calls
# give the results of the calls holding the GVL (a child process, as for
# every compacting test: support/heap_child.rb).
class TestWithoutGvlGcCases < Minitest::Test
  include ZumTestHelper
  include GvlRelease
  include ParallelSettings
  extend HeapChild

  TEXTS = [
    [("\xA4\xA2 xyz \x8E\xB6\x8E\xDE\r\n".b * 50).force_encoding("EUC-JP"), { to: :utf8 }],
    [("\xA4\xA2 xyz \x8E\xB6\x8E\xDE\r\n".b * 50).force_encoding("EUC-JP"), { to: :jis, newline: :crlf }],
    [("あい abc ｶﾞ\n" * 40), { to: :sjis }],
    [("あい\xFF abc\n".b * 40).force_encoding("UTF-8"), { to: :euc, invalid: :replace }],
  ].freeze

  def teardown
    GC.stress = false
  end

  def test_released_calls_under_gc_stress_and_compaction
    expected = TEXTS.map { |src, kw| holding_the_gvl { ZUM.convert(src, **kw) } }
    stop = false
    compactor = Thread.new do
      until stop
        GC.compact
        Thread.pass
      end
    end
    core_expected = CORE.map { |opts, src| holding_the_gvl { ZUM.zum(opts, src) } }
    got, core_got = with_release(0, 17) do
      GC.stress = true
      # The first of each three on four threads, in blocks of about 97 bytes.
      [TEXTS.map { |src, kw| Array.new(3) { |k| with_parallel(k.zero? ? 0 : 1 << 62, 97, 4) { ZUM.convert(src.dup, **kw) } } },
       CORE.map { |opts, src| Array.new(3) { ZUM.zum(opts.dup, src.dup) } }]
    ensure
      GC.stress = false
    end
    stop = true
    compactor.join
    GC.verify_compaction_references(double_heap: true, toward: :empty)
    TEXTS.each_index { |i| got[i].each { |r| assert_equal expected[i], r, TEXTS[i][1].to_s } }
    CORE.each_index { |i| core_got[i].each { |r| assert_equal core_expected[i], r, CORE[i][0] } }
  end

  CORE = [
    ["-s", "\xA4\xA2 xyz\n".b * 60], ["-S -f1 -c", "\xB1\n".b * 100], ["-e", "plain ascii\n" * 30],
    ["-j", "=?ISO-2022-JP?B?GyRCMCEbKEI=?=\n".b * 20],
  ].freeze

  # ZUM.zum on four threads at once, released, each with its own options,
  # under GC.stress and compaction: each call gives its single-thread bytes.
  def test_core_calls_on_threads_at_once_under_gc_stress_and_compaction
    expected = CORE.map { |opts, src| holding_the_gvl { ZUM.zum(opts, src) } }
    stop = false
    compactor = Thread.new do
      until stop
        GC.compact
        Thread.pass
      end
    end
    got = with_release(0, 13) do
      GC.stress = true
      CORE.each_index.map do |i|
        Thread.new { Array.new(2) { |k| ZUM.zum(*CORE[(i + k) % CORE.size].map(&:dup)) } }
      end.map(&:value)
    ensure
      GC.stress = false
    end
    stop = true
    compactor.join
    GC.verify_compaction_references(double_heap: true, toward: :empty)
    got.each_with_index do |results, i|
      results.each_with_index { |r, k| assert_equal expected[(i + k) % CORE.size], r, CORE[(i + k) % CORE.size][0] }
    end
  end

  # Growing the result with the GVL (a writer that needs more than the first
  # buffer) under GC.stress: the replacement of many characters is long.
  def test_a_long_replacement_under_gc_stress
    src = ("\xFF".b * 3000).force_encoding("EUC-JP")
    expected = holding_the_gvl { ZUM.convert(src, to: :utf8, invalid: :replace, replace: "[bad byte]") }
    got = with_release(0, 64) do
      GC.stress = true
      ZUM.convert(src, to: :utf8, invalid: :replace, replace: "[bad byte]")
    ensure
      GC.stress = false
    end
    GC.compact
    assert_equal expected, got
  end
end

class TestWithoutGvlGc < Minitest::Test
  include HeapChild::Assertions

  def test_cases_pass_in_a_child
    assert_passes_in_heap_child(__FILE__, TestWithoutGvlGcCases)
  end
end
