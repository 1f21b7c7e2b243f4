require "minitest/autorun"
require_relative "../../bench/goals"

# The goals table of `rake bench`, read from a fixed results Hash: which goal
# counts as met, what is compared with what, and how it is printed.
class TestBenchGoals < Minitest::Test
  MIB = 1 << 20

  def throughput(title, api, gbps, ratio, min_gbps: 1, min_peer_ratio: 4)
    { "title" => title, "api" => api, "min_gbps" => min_gbps, "min_peer_ratio" => min_peer_ratio,
      "zum" => { "bytes_per_second" => gbps * 1e9, "equal" => true }, "ratio" => ratio,
      "fastest_peer" => ratio && "iconv", "fastest_peer_title" => ratio && "glibc iconv",
      "fastest_peer_bps" => ratio && 2.5e8 }
  end

  def results
    {
      "ruby" => [throughput("EUC→SJIS", "zum", 1.0, 4.0), throughput("UTF-8→EUC", "convert", 0.999, 3.99),
                 throughput("ASCII→EUC", "zum", 12, nil, min_gbps: 10, min_peer_ratio: nil),
                 throughput("SJIS→EUC", "zum", 2, nil)],
      "per_call" => { "line60" => [
        { "title" => "EUC→SJIS", "zum_us" => 0.3, "convert_us" => 0.61, "encode_us" => 1.0 },
        { "title" => "EUC→UTF-8", "convert_us" => 0.6, "encode_us" => nil },
      ] },
      "scaling" => [{ "title" => "EUC→SJIS ZUM.zum", "sizes" => [
        { "size" => 1 << 10, "label" => "1 KiB", "bytes_per_second" => 1e8 },
        { "size" => MIB, "label" => "1 MiB", "bytes_per_second" => 4e9 },
        { "size" => 512 * MIB, "label" => "512 MiB", "bytes_per_second" => 3e9 },
      ] }],
      "memory" => [{ "title" => "EUC→UTF-8", "api" => "convert", "source_mib" => 256.0, "result_mib" => 330.0,
                     "source_result_mib" => 586.0, "peak_rss_mib" => 20.0 + 586 * 1.5, "hold_rss_mib" => 606.0,
                     "bare_rss_mib" => 20.0 }],
      "limits" => [{ "title" => "EUC→SJIS ZUM.zum", "label" => "512 MiB", "bytes_per_second" => 3e9,
                     "memcpy_fresh" => 2e9, "memcpy_fresh_huge" => 6e9,
                     "memcpy_reused" => 12e9 }],
    }
  end

  def rows = BenchGoals.rows(results).to_h { |r| [r.goal, r] }

  def test_each_goal_met_exactly_at_its_target_and_not_a_hair_short
    expected = {
      "EUC→SJIS ZUM.zum" => "met", "EUC→SJIS ZUM.zum / fastest peer" => "met",
      "UTF-8→EUC ZUM.convert" => "NOT MET", "UTF-8→EUC ZUM.convert / fastest peer" => "NOT MET",
      "ASCII→EUC ZUM.zum" => "met",
      "SJIS→EUC ZUM.zum / fastest peer" => "not measured",
      "EUC→SJIS ZUM.zum, 60-byte line" => "met", "EUC→SJIS ZUM.convert, 60-byte line" => "NOT MET",
      "EUC→UTF-8 ZUM.convert, 60-byte line" => "met",
      "EUC→SJIS ZUM.zum flat, 1 MiB → 512 MiB (slowest/fastest)" => "NOT MET",
      "EUC→UTF-8 ZUM.convert peak RSS / (source + result)" => "NOT MET",
      "EUC→SJIS ZUM.zum 512 MiB / memcpy into fresh memory" => "reported",
    }
    got = rows
    expected.each { |goal, status| assert_equal status, got.fetch(goal).status, goal }
    refute got.key?("ASCII→EUC ZUM.zum / fastest peer"), "a direction without a peer goal has no peer row"
    refute got.key?("EUC→UTF-8 ZUM.zum, 60-byte line"), "no ZUM.zum figure, no ZUM.zum row"
  end

  def test_figures_compared_are_the_right_ones
    got = rows
    # Sizes below 1 MiB do not count for flatness: 3e9 / 4e9, not 1e8 / 4e9.
    assert_in_delta 0.75, got.fetch("EUC→SJIS ZUM.zum flat, 1 MiB → 512 MiB (slowest/fastest)").measured, 1e-9
    # Ruby's own memory is taken off the peak before it is set against source + result.
    assert_in_delta 1.5, got.fetch("EUC→UTF-8 ZUM.convert peak RSS / (source + result)").measured, 1e-9
    # Fresh memory: the faster of 4 KiB and huge pages.
    assert_in_delta 0.5, got.fetch("EUC→SJIS ZUM.zum 512 MiB / memcpy into fresh memory").measured, 1e-9
    assert_in_delta 0.25, got.fetch("EUC→SJIS ZUM.zum 512 MiB / memcpy into reused memory").measured, 1e-9
  end

  def test_cells_print_figure_target_ratio_and_status
    got = rows
    assert_equal ["EUC→SJIS ZUM.zum", "1.00 GB/s", "≥ 1.00 GB/s", "1.00", "met", "6 MB corpus, from Ruby"],
                 BenchGoals.cells(got.fetch("EUC→SJIS ZUM.zum"))
    assert_equal ["EUC→SJIS ZUM.convert, 60-byte line", "0.610 µs", "≤ 0.600 µs", "1.02", "NOT MET",
                  "String#encode 1.000 µs"], BenchGoals.cells(got.fetch("EUC→SJIS ZUM.convert, 60-byte line"))
    assert_equal ["SJIS→EUC ZUM.zum / fastest peer", "—", "≥ 4.00×", "—", "not measured", "no peer measured"],
                 BenchGoals.cells(got.fetch("SJIS→EUC ZUM.zum / fastest peer"))
    assert_equal "—", BenchGoals.cells(got.fetch("EUC→SJIS ZUM.zum 512 MiB / memcpy into fresh memory"))[2]
  end
end
