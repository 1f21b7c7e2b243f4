require_relative "test_helper"

# Conversions from several threads, and from several Ractors, at once give
# exactly the results of the same conversions run one after another. Each
# call of the converter keeps its state to itself (the long ones run without
# the GVL: test_without_gvl.rb); this holds that in place.
class TestThreads < Minitest::Test
  include ZumTestHelper

  # One workload per thread (eight small ones, two large): each its own text
  # and option string, between them every output code, detection and forced
  # input, MIME, folding, kana, and outputs that grow their result many times.
  WORKLOADS = [
    ["-e", MIXED_JIS * 3],
    ["-s", MIXED_EUC * 4],
    ["-j -f10 -c", MIXED_SJIS * 3],
    ["-mB -S", ["\xB1\xB2\xB3A".b * 6].pack("m0")],
    ["", "Subject: =?ISO-2022-JP?B?GyRCMCEbKEI=?= =?x?Q?=1B$B4A=1B(B?=\n" * 2],
    ["-S -f1 -c", "\xB1\xB6\xDE".b * 150],
    ["-l -oJ -i@", "caf\xE9 \e$B0!\e(B \x0E1\x0F".b * 3],
    ["-e -Z2 -r -B -B2", "$B0!#A!!(B Hello\n".b * 5],
    # Large sources (a first buffer beyond 4 KiB), one of them growing.
    ["-s -f3 -c", MIXED_EUC * 300],
    ["", MIXED_SJIS * 200],
  ].freeze

  # Ractors run at the same time, each under a lock of its own: the
  # extension declares itself Ractor-safe (else its methods raise
  # Ractor::UnsafeError outside the main Ractor).
  def test_ractors_give_the_sequential_results
    experimental = Warning[:experimental]
    Warning[:experimental] = false
    long = MIXED_EUC * 6000 # beyond the threshold: converted without the GVL
    cases = WORKLOADS + [["-s", long], ["-e -f20", long]]
    expected = cases.map { |opts, src| [ZUM.zum(opts, src), ZUM.guess(src)] }
    text = (MIXED_EUC * 200).force_encoding("EUC-JP")
    converted = ZUM.convert(text, to: :utf8)
    ractors = cases.map do |opts, src|
      Ractor.new(opts, src, text) do |o, s, t|
        Array.new(30) { [ZUM.zum(o, s), ZUM.guess(s)] }.uniq << ZUM.convert(t, to: :utf8)
      end
    end
    ractors.each_with_index do |r, i|
      *calls, convert = r.take
      assert_equal [expected[i]], calls, cases[i][0]
      assert_equal converted, convert
    end
  ensure
    Warning[:experimental] = experimental
  end

  def test_ten_threads_give_the_sequential_results
    expected = WORKLOADS.map { |opts, src| [ZUM.zum(opts, src), ZUM.guess(src)] }
    rounds = 1500
    results = WORKLOADS.each_with_index.map do |(opts, src), i|
      Thread.new do
        mismatches = []
        rounds.times do |n|
          got = [ZUM.zum(opts, src), ZUM.guess(src)]
          mismatches << n unless got == expected[i]
          Thread.pass if n.odd?
        end
        mismatches
      end
    end.map(&:value)
    results.each_with_index do |mismatches, i|
      assert_empty mismatches, "thread #{i} (#{WORKLOADS[i][0].inspect}) differed in rounds #{mismatches.first(10)}"
    end
  end

  # A thread that allocates heavily (and so runs the GC and compaction) while
  # the others convert changes nothing either.
  def test_conversions_beside_a_thread_that_churns_the_heap
    expected = WORKLOADS.map { |opts, src| ZUM.zum(opts, src) }
    stop = false
    churn = Thread.new do
      until stop
        Array.new(2000) { |k| "x#{k}" * 3 }
        GC.start if rand < 0.05
      end
    end
    workers = WORKLOADS.each_with_index.map do |(opts, src), i|
      Thread.new { Array.new(100) { ZUM.zum(opts, src) }.reject { |r| r == expected[i] }.size }
    end
    assert_equal [0] * WORKLOADS.size, workers.map(&:value)
  ensure
    stop = true
    churn&.join
  end
end
