# The goals of ZUM's speed work, each read from one benchmark run's results
# (the Hash bench/bench.rb writes to bench/cache/results.json) and set against
# its target: one row per goal, with the measured figure, the target, the
# ratio measured/target and whether it is met.
#
# A goal without a figure (its part of the run left out, or failed) is "not
# measured", never met. A row without a target only reports a figure.
module BenchGoals
  # better: :higher (met when measured >= target), :lower (measured <=
  # target) or nil (reported, no target). unit: "GB/s", "×", "µs" or "".
  Row = Struct.new(:goal, :measured, :target, :unit, :better, :note) do
    def ratio = measured && target ? measured / target : nil

    def status
      return "reported" if better.nil?
      return "not measured" unless measured

      (better == :higher ? measured >= target : measured <= target) ? "met" : "NOT MET"
    end

    def met? = status == "met"
  end

  GBPS_GOAL_NOTE = "6 MB corpus, from Ruby"
  LINE_US = { "zum" => 0.3, "convert" => 0.6 }.freeze # 60-byte line, µs per call
  FLAT_MIN = 0.8         # slowest / fastest from 1 MiB up
  MEMORY_MAX = 1.10      # (peak RSS − Ruby alone) / (source + result)
  API_TITLE = { "zum" => "ZUM.zum", "convert" => "ZUM.convert" }.freeze

  module_function

  def rows(results)
    throughput_rows(results) + per_call_rows(results) + flat_rows(results) + memory_rows(results) +
      limit_rows(results)
  end

  def throughput_rows(results)
    (results["ruby"] || []).flat_map do |r|
      api = API_TITLE.fetch(r["api"])
      out = []
      if r["min_gbps"]
        bps = r.dig("zum", "bytes_per_second")
        out << Row.new("#{r['title']} #{api}", bps && bps / 1e9, r["min_gbps"], "GB/s", :higher,
                       GBPS_GOAL_NOTE + (r.dig("zum", "equal") == false ? "; output differs*" : ""))
      end
      if r["min_peer_ratio"]
        note = r["fastest_peer"] ? "fastest peer #{r['fastest_peer_title']} #{gbps(r['fastest_peer_bps'])} GB/s" : "no peer measured"
        out << Row.new("#{r['title']} #{api} / fastest peer", r["ratio"], r["min_peer_ratio"], "×", :higher, note)
      end
      out
    end
  end

  def per_call_rows(results)
    (results.dig("per_call", "line60") || []).flat_map do |c|
      enc = c["encode_us"] ? format("String#encode %.3f µs", c["encode_us"]) : "String#encode —"
      LINE_US.filter_map do |api, target|
        next unless c.key?("#{api}_us")

        Row.new("#{c['title']} #{API_TITLE[api]}, 60-byte line", c["#{api}_us"], target, "µs", :lower, enc)
      end
    end
  end

  def flat_rows(results)
    (results["scaling"] || []).filter_map do |series|
      big = series["sizes"].select { |s| s["size"] >= 1 << 20 }
      next if big.empty?

      lo, hi = big.minmax_by { |s| s["bytes_per_second"] }
      ratio = big.size > 1 ? lo["bytes_per_second"] / hi["bytes_per_second"] : nil
      Row.new("#{series['title']} flat, #{big.first['label']} → #{big.last['label']} (slowest/fastest)", ratio,
              FLAT_MIN, "", :higher,
              "slowest #{lo['label']} #{gbps(lo['bytes_per_second'])}, fastest #{hi['label']} #{gbps(hi['bytes_per_second'])} GB/s")
    end
  end

  def memory_rows(results)
    (results["memory"] || []).map do |m|
      floor = m["hold_rss_mib"] - m["bare_rss_mib"]
      ratio = ->(rss) { (rss - m["bare_rss_mib"]) / m["source_result_mib"] }
      Row.new("#{m['title']} #{API_TITLE.fetch(m['api'])} peak RSS / (source + result)", ratio.(m["peak_rss_mib"]),
              MEMORY_MAX, "", :lower,
              format("%.0f + %.0f MiB, Ruby alone (%.0f MiB) taken off; a Ruby holding both: %.2f", m["source_mib"],
                     m["result_mib"], m["bare_rss_mib"], floor / m["source_result_mib"]))
    end
  end

  # ZUM over memcpy of the same size into memory already written (the copy
  # alone) and into fresh memory, the faster of 4 KiB and huge pages (what a
  # new result costs at least; a result whose memory the allocator hands back
  # from before sits between the two).
  def limit_rows(results)
    (results["limits"] || []).flat_map do |l|
      fresh = [l["memcpy_fresh"], l["memcpy_fresh_huge"]].max
      note = "ZUM #{gbps(l['bytes_per_second'])}; memcpy reused #{gbps(l['memcpy_reused'])}, fresh 4 KiB pages " \
             "#{gbps(l['memcpy_fresh'])}, fresh huge pages #{gbps(l['memcpy_fresh_huge'])} GB/s"
      [Row.new("#{l['title']} #{l['label']} / memcpy into reused memory", l["bytes_per_second"] / l["memcpy_reused"],
               nil, "", nil, note),
       Row.new("#{l['title']} #{l['label']} / memcpy into fresh memory", l["bytes_per_second"] / fresh, nil, "", nil, note)]
    end
  end

  def gbps(bps) = bps ? format("%.2f", bps / 1e9) : "—"

  def value(v, unit)
    return "—" if v.nil?

    case unit
    when "GB/s" then format("%.2f GB/s", v)
    when "µs" then format("%.3f µs", v)
    when "×" then format("%.2f×", v)
    else format("%.2f", v)
    end
  end

  def cells(row)
    target = row.target ? "#{row.better == :higher ? '≥' : '≤'} #{value(row.target, row.unit)}" : "—"
    [row.goal, value(row.measured, row.unit), target, row.ratio ? format("%.2f", row.ratio) : "—", row.status,
     row.note.to_s]
  end

  HEADER = ["Goal", "measured", "target", "measured/target", "status", "note"].freeze
end
