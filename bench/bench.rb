#!/usr/bin/env ruby
# The ZUM benchmark: one run converts the same corpus with ZUM.zum (in this
# Ruby process) and with its peers, and prints the tables.
#
#   ruby bench/bench.rb [--quick] [--no-peers] [--no-scaling] [--max-size=MiB]
#   rake bench
#
# Peers: String#encode (in this process); glibc iconv(3) and ICU ucnv_convertEx
# from bench/peers.cpp (Google Benchmark), which also runs the host-free ZUM
# core; Python codecs and Perl Encode in their own processes, timed inside
# them (conversion only). Every figure is the best of several runs, in source
# bytes per second; MB = 10^6 bytes, KiB/MiB for the sizes of the inputs.
#
# Environment: BENCH_MIN_TIME (seconds per measurement, default 1.0),
# BENCH_FORCE_INPUT=1 (add E / S to ZUM's options instead of letting it detect
# the input code).
#
# Results also go to bench/cache/results.json and bench/cache/report.txt.
require "json"
require "open3"
require "rbconfig"
require_relative "corpus"

ROOT = File.expand_path("..", __dir__)
$LOAD_PATH.unshift(File.join(ROOT, "lib"))
require "zum"

module Bench
  QUICK = ARGV.include?("--quick")
  MIN_TIME = Float(ENV.fetch("BENCH_MIN_TIME", QUICK ? "0.2" : "1.0"))
  MIN_RUNS = QUICK ? 2 : 5
  FORCE_INPUT = ENV["BENCH_FORCE_INPUT"] == "1"
  MAX_SIZE_MIB = (ARGV.find { |a| a.start_with?("--max-size=") }&.split("=", 2)&.last || (QUICK ? 64 : 512)).to_i

  # Names of each code for every converter.
  NAMES = {
    "ruby" => { "euc" => "EUC-JP", "sjis" => "Shift_JIS", "jis" => "ISO-2022-JP", "ascii" => "US-ASCII" },
    "iconv" => { "euc" => "EUC-JP", "sjis" => "SHIFT_JIS", "jis" => "ISO-2022-JP", "ascii" => "ASCII" },
    "icu" => { "euc" => "EUC-JP", "sjis" => "Shift_JIS", "jis" => "ISO_2022,locale=ja,version=0", "ascii" => "US-ASCII" },
    "python" => { "euc" => "euc_jp", "sjis" => "shift_jis", "jis" => "iso2022_jp", "ascii" => "ascii" },
    "perl" => { "euc" => "euc-jp", "sjis" => "shiftjis", "jis" => "iso-2022-jp", "ascii" => "ascii" },
  }.freeze
  OUT_LETTER = { "euc" => "e", "sjis" => "s", "jis" => "" }.freeze
  IN_LETTER = { "euc" => "E", "jis" => "E", "sjis" => "S", "ascii" => "" }.freeze

  Direction = Struct.new(:title, :key, :from, :to) do
    def zum_opts
      letters = OUT_LETTER.fetch(to) + (FORCE_INPUT ? IN_LETTER.fetch(from) : "")
      letters.empty? ? "" : "-#{letters}"
    end
  end
  DIRECTIONS = [
    Direction.new("EUC→SJIS", "euc_sjis", "euc", "sjis"),
    Direction.new("SJIS→EUC", "sjis_euc", "sjis", "euc"),
    Direction.new("EUC→JIS", "euc_jis", "euc", "jis"),
    Direction.new("JIS→EUC", "jis_euc", "jis", "euc"),
    Direction.new("SJIS→JIS", "sjis_jis", "sjis", "jis"),
    Direction.new("ASCII→JIS", "ascii_jis", "ascii", "jis"),
    Direction.new("ASCII→EUC", "ascii_euc", "ascii", "euc"),
  ].freeze
  PEERS = %w[encode iconv icu python perl].freeze
  PEER_TITLE = { "encode" => "String#encode", "iconv" => "glibc iconv", "icu" => "ICU",
                 "python" => "Python codecs", "perl" => "Perl Encode", "zum_core" => "ZUM core (C++)" }.freeze

  module_function

  def now = Process.clock_gettime(Process::CLOCK_MONOTONIC)

  # Best wall time of one call of the block, over at least min_runs runs and
  # min_time seconds; a full GC before each run, outside the timing.
  def best_time(min_time: MIN_TIME, min_runs: MIN_RUNS, before: nil)
    best = Float::INFINITY
    total = 0.0
    runs = 0
    while runs < min_runs || total < min_time
      before&.call
      GC.start
      t0 = now
      yield
      t = now - t0
      best = t if t < best
      total += t
      runs += 1
    end
    best
  end

  # Microseconds per call: the best batch, batches of about 50 ms (at least
  # 20 calls) run for MIN_TIME seconds and at least MIN_RUNS times.
  def per_call_us(&blk)
    n = 20
    loop do # calibrate: enough calls for a 50 ms batch
      t = timed_batch(n, &blk)
      break if t >= 0.05 || n >= 10_000_000
      n = t <= 0 ? n * 10 : [[(n * 0.05 / t).ceil, n * 10].min, n + 1].max
    end
    best = Float::INFINITY
    total = 0.0
    runs = 0
    while runs < MIN_RUNS || total < MIN_TIME
      t = timed_batch(n, &blk)
      best = t if t < best
      total += t
      runs += 1
    end
    best / n * 1e6
  end

  def timed_batch(n)
    GC.start
    t0 = now
    i = 0
    while i < n
      yield
      i += 1
    end
    now - t0
  end

  def file(m, key) = File.join(BenchCorpus::DIR, m["files"].fetch(key))

  def expected_key(d, prefix = nil)
    k = d.from == "ascii" ? "ascii" : d.to
    prefix ? "#{prefix}.#{k}" : k
  end

  def src_key(d, prefix = nil) = prefix ? "#{prefix}.#{d.from}" : d.from

  def first_diff(a, b)
    n = [a.bytesize, b.bytesize].min
    i = (0...n).bsearch { |k| a.byteslice(0, k + 1) != b.byteslice(0, k + 1) }
    i || (a.bytesize == b.bytesize ? nil : n)
  end

  # A string tagged with the source's encoding whose cached code range is gone,
  # so String#encode scans it as it would a string just read.
  def fresh_tagged(bytes, enc)
    s = bytes.dup.force_encoding(enc)
    s.setbyte(0, s.getbyte(0))
    s
  end

  # --- ZUM and String#encode, in this process ------------------------------
  def ruby_throughput(m)
    DIRECTIONS.map do |d|
      src = File.binread(file(m, src_key(d)))
      expect = File.binread(file(m, expected_key(d)))
      opts = d.zum_opts
      out = ZUM.zum(opts, src)
      zum_equal = out.b == expect
      zum_diff = zum_equal ? nil : first_diff(out.b, expect)
      out = nil
      t_zum = best_time { ZUM.zum(opts, src) }

      renc = NAMES["ruby"]
      tagged = nil
      enc_out = begin
        fresh_tagged(src, renc[d.from]).encode(renc[d.to]).b
      rescue EncodingError => e
        e
      end
      enc_row =
        if enc_out.is_a?(Exception)
          { "error" => enc_out.message[0, 80] }
        else
          t = best_time(before: -> { tagged = fresh_tagged(src, renc[d.from]) }) { tagged.encode(renc[d.to]) }
          # Between ASCII-compatible codes, 7-bit text makes String#encode
          # check the bytes and return a string sharing the source's.
          shared = [renc[d.from], renc[d.to]].all? { |e| Encoding.find(e).ascii_compatible? } &&
                   src.dup.force_encoding(renc[d.from]).ascii_only?
          { "bytes_per_second" => src.bytesize / t, "equal" => enc_out == expect, "shared" => shared }
        end
      { "key" => d.key, "title" => d.title, "opts" => opts, "bytes" => src.bytesize,
        "zum" => { "bytes_per_second" => src.bytesize / t_zum, "equal" => zum_equal, "first_diff" => zum_diff },
        "encode" => enc_row }
    end
  end

  def ruby_per_call(m)
    %w[line60 text1k].to_h do |sample|
      rows = DIRECTIONS.map do |d|
        src = File.binread(file(m, src_key(d, sample)))
        opts = d.zum_opts
        zum_us = per_call_us { ZUM.zum(opts, src) }
        renc = NAMES["ruby"]
        tagged = src.dup.force_encoding(renc[d.from])
        to = renc[d.to]
        enc_us = begin
          tagged.encode(to)
          per_call_us { tagged.encode(to) }
        rescue EncodingError
          nil
        end
        expect = File.binread(file(m, expected_key(d, sample)))
        shared = [renc[d.from], to].all? { |e| Encoding.find(e).ascii_compatible? } && tagged.ascii_only?
        { "key" => d.key, "title" => d.title, "bytes" => src.bytesize, "zum_us" => zum_us,
          "encode_us" => enc_us, "encode_shared" => shared, "zum_equal" => ZUM.zum(opts, src).b == expect }
      end
      [sample, rows]
    end
  end

  def scaling(m)
    d = DIRECTIONS.first
    corpus = File.binread(file(m, "euc"))
    opts = d.zum_opts
    sizes = [1 << 10, 1 << 20, 64 << 20, 512 << 20].select { |s| s <= (MAX_SIZE_MIB << 20) }
    sizes.map do |size|
      src = BenchCorpus.scale_to(corpus, size)
      bytes = src.bytesize
      ascii = src.count("\x00-\x7f".b).fdiv(bytes)
      secs =
        if size <= 64 << 10
          per_call_us { ZUM.zum(opts, src) } / 1e6
        elsif size >= 256 << 20
          best_time(min_runs: 2, min_time: 0) { ZUM.zum(opts, src) }
        else
          best_time { ZUM.zum(opts, src) }
        end
      src = nil
      { "size" => size, "label" => size_label(size), "bytes" => bytes, "ascii_fraction" => ascii,
        "bytes_per_second" => bytes / secs }
    end
  end

  def size_label(n)
    n >= 1 << 20 ? "#{n >> 20} MiB" : "#{n >> 10} KiB"
  end

  # --- C++ peers (and the host-free core) ------------------------------------
  def cpp_peers(m)
    exe, st = Open3.capture2(File.join(__dir__, "build.sh"), "peers")
    raise "bench/build.sh peers failed" unless st.success?

    exe = exe.strip
    n = NAMES
    cases = []
    DIRECTIONS.each do |d|
      [nil, "line60", "text1k"].each do |sample|
        label = sample ? "#{d.key}@#{sample}" : d.key
        cases << "--case=" + [label, file(m, src_key(d, sample)), file(m, expected_key(d, sample)), d.zum_opts,
                              n["iconv"][d.from], n["iconv"][d.to], n["icu"][d.from], n["icu"][d.to]].join("|")
      end
    end
    json = File.join(BenchCorpus::DIR, "peers.json")
    checks = File.join(BenchCorpus::DIR, "peers-checks.jsonl")
    args = [exe, *cases, "--check-out=#{checks}", "--benchmark_out=#{json}", "--benchmark_out_format=json",
            "--benchmark_min_time=#{QUICK ? 0.1 : 0.3}", "--benchmark_repetitions=#{QUICK ? 1 : 3}"]
    log, st = Open3.capture2e(*args)
    File.write(File.join(BenchCorpus::DIR, "peers.log"), log)
    raise "peers failed:\n#{log[-2000..] || log}" unless st.success?
    res = Hash.new { |h, k| h[k] = {} }
    JSON.parse(File.read(json))["benchmarks"].each do |b|
      next unless b["run_type"] == "iteration"
      peer, label = b["run_name"].split("/", 2)
      bps = b["bytes_per_second"].to_f
      res[label][peer] = { "bytes_per_second" => [bps, res[label][peer]&.dig("bytes_per_second") || 0].max }
    end
    File.foreach(checks) do |line|
      c = JSON.parse(line)
      (res[c["case"]][c["peer"]] ||= {}).merge!("equal" => c["equal"], "error" => c["error"])
    end
    { "with_core" => true, "results" => res, "context" => JSON.parse(File.read(json))["context"] }
  end

  # --- Python and Perl --------------------------------------------------------
  def script_peers(m, peer, cmd)
    jobs = DIRECTIONS.map do |d|
      [d.key, file(m, src_key(d)), file(m, expected_key(d)), NAMES[peer][d.from], NAMES[peer][d.to]].join("|")
    end
    out, err, st = Open3.capture3(*cmd, MIN_TIME.to_s, MIN_RUNS.to_s, *jobs)
    unless st.success?
      warn "bench: #{peer} peer failed: #{err[0, 500]}"
      return {}
    end
    out.lines.to_h { |l| r = JSON.parse(l); [r["case"], r] }
  end

  # --- Report -----------------------------------------------------------------
  def mbps(bps) = bps ? format("%.1f", bps / 1e6) : "—"

  def table(header, rows)
    widths = header.each_index.map { |i| ([header[i]] + rows.map { |r| r[i].to_s }).map(&:length).max }
    line = ->(cells) { "| " + cells.each_with_index.map { |c, i| i.zero? ? c.to_s.ljust(widths[i]) : c.to_s.rjust(widths[i]) }.join(" | ") + " |" }
    [line[header], "|" + widths.map { |w| "-" * (w + 2) }.join("|") + "|", *rows.map(&line)].join("\n")
  end

  def run
    m = BenchCorpus.ensure!
    report = []
    say = ->(s = "") { puts s; report << s }
    results = { "corpus" => m.reject { |k, _| %w[files sha256].include?(k) }, "force_input" => FORCE_INPUT }

    peers_cpp = ARGV.include?("--no-peers") ? { "results" => {}, "with_core" => nil } : cpp_peers(m)
    py = ARGV.include?("--no-peers") ? {} : script_peers(m, "python", [ENV.fetch("PYTHON", "python3"), File.join(__dir__, "peer_python.py")])
    pl = ARGV.include?("--no-peers") ? {} : script_peers(m, "perl", ["perl", File.join(__dir__, "peer_perl.pl")])
    rb = ruby_throughput(m)
    calls = ruby_per_call(m)
    scale = ARGV.include?("--no-scaling") ? [] : scaling(m)
    results.merge!("ruby" => rb, "per_call" => calls, "scaling" => scale, "cpp" => peers_cpp, "python" => py, "perl" => pl)

    ctx = peers_cpp["context"] || {}
    say.("ZUM benchmark — #{Time.now.utc.strftime('%Y-%m-%d %H:%M UTC')}, #{ctx['num_cpus'] || `nproc`.strip} CPUs" \
         "#{ctx['mhz_per_cpu'] ? " @ #{ctx['mhz_per_cpu']} MHz" : ''}, #{RUBY_DESCRIPTION.split(' [').first}")
    say.("Corpus: #{m['bytes']} bytes of Japanese text (#{(m['ascii_fraction'] * 100).round(1)}% ASCII bytes, " \
         "#{m['lines']} lines) from #{m['source']}")
    say.("ZUM options: #{DIRECTIONS.map { |d| "#{d.title} #{d.zum_opts.empty? ? '(none)' : d.zum_opts}" }.join(', ')}" \
         "#{FORCE_INPUT ? ' (input forced)' : ' (input detected)'}")
    say.("MB/s of source, best of runs; * = output differs from iconv(1)'s; ZUM/fastest = ZUM.zum from Ruby over the fastest peer")
    say.()
    header = ["Direction", "ZUM.zum", "ZUM core", *PEERS.map { |p| PEER_TITLE[p] }, "fastest peer", "ZUM/fastest", "ZUM/encode"]
    rows = rb.map do |r|
      k = r["key"]
      peer_bps = {
        "encode" => r["encode"], "iconv" => peers_cpp["results"].dig(k, "iconv"),
        "icu" => peers_cpp["results"].dig(k, "icu"), "python" => py[k], "perl" => pl[k]
      }
      fastest = peer_bps.select { |_, v| v&.dig("bytes_per_second") && !v["shared"] }.max_by { |_, v| v["bytes_per_second"] }
      cell = lambda do |v|
        next "—" if v.nil?
        next "error" unless v["bytes_per_second"]
        mbps(v["bytes_per_second"]) + (v["equal"] == false ? "*" : "") + (v["shared"] ? "†" : "")
      end
      zb = r["zum"]["bytes_per_second"]
      r["fastest_peer"] = fastest && fastest[0]
      r["ratio"] = fastest && zb / fastest[1]["bytes_per_second"]
      [r["title"], cell[r["zum"]], cell[peers_cpp["results"].dig(k, "zum_core")], *PEERS.map { |p| cell[peer_bps[p]] },
       fastest ? "#{PEER_TITLE[fastest[0]]} #{mbps(fastest[1]['bytes_per_second'])}" : "—",
       fastest ? format("%.2f×", r["ratio"]) : "—",
       r["encode"]["bytes_per_second"] ? format("%.1f×", zb / r["encode"]["bytes_per_second"]) : "—"]
    end
    say.(table(header, rows))
    if rb.any? { |r| r["encode"]["shared"] }
      say.("  † String#encode returned the source shared (7-bit text between ASCII-compatible codes: a check, no copy); " \
           "not counted as fastest peer")
    end
    if rb.any? { |r| r["key"] == "sjis_jis" && peers_cpp["results"].dig("sjis_jis", "iconv", "equal") == false }
      say.("  glibc SHIFT_JIS→ISO-2022-JP differs from iconv's EUC-JP→ISO-2022-JP: it reads 5C/7E as ¥/‾ and writes them after ESC ( J")
    end
    bad = rb.reject { |r| r["zum"]["equal"] }
    bad.each { |r| say.("  #{r['title']}: ZUM output differs from iconv(1)'s at byte #{r['zum']['first_diff']}") }
    say.()

    calls.each do |sample, crow|
      say.("Per call, #{sample == 'line60' ? 'a 60-byte line' : 'a 1 KB text'} (µs; ZUM core, iconv and ICU from the C++ program)")
      hdr = ["Direction", "bytes", "ZUM.zum", "String#encode", "encode/ZUM", "ZUM core", "glibc iconv", "ICU"]
      rws = crow.map do |c|
        pr = peers_cpp["results"]["#{c['key']}@#{sample}"] || {}
        us = ->(p) { pr.dig(p, "bytes_per_second") ? format("%.3f", c["bytes"] / pr[p]["bytes_per_second"] * 1e6) : "—" }
        [c["title"], c["bytes"], format("%.3f", c["zum_us"]) + (c["zum_equal"] ? "" : "*"),
         c["encode_us"] ? format("%.3f", c["encode_us"]) + (c["encode_shared"] ? "†" : "") : "error",
         c["encode_us"] ? format("%.1f×", c["encode_us"] / c["zum_us"]) : "—", us["zum_core"], us["iconv"], us["icu"]]
      end
      say.(table(hdr, rws))
      say.()
    end

    unless scale.empty?
      say.("Throughput by size, EUC→SJIS, ZUM.zum (input: lines picked evenly from the corpus, or the corpus repeated)")
      base = scale.find { |s| s["size"] == 1 << 20 }
      say.(table(["Size", "bytes", "ASCII", "MB/s", "vs 1 MiB"],
                 scale.map do |s|
                   [s["label"], s["bytes"], format("%.1f%%", s["ascii_fraction"] * 100), mbps(s["bytes_per_second"]),
                    base ? format("%.2f", s["bytes_per_second"] / base["bytes_per_second"]) : "—"]
                 end))
      big = scale.select { |s| s["size"] >= 1 << 20 }.map { |s| s["bytes_per_second"] }
      say.(format("1 MiB .. %s: slowest/fastest = %.2f", scale.last["label"], big.min / big.max)) if big.size > 1
      say.()
    end
    core_note = { true => "host-free core via run_conversion", nil => "not run" }
    say.("ZUM core column: #{core_note[peers_cpp['with_core']]}; " \
         "Python #{py.values.first&.dig('version') || '—'}; #{pl.values.first&.dig('version') || 'Perl —'}; " \
         "glibc #{`ldd --version 2>/dev/null`[/\d+\.\d+/]}; ICU #{`pkg-config --modversion icu-uc 2>/dev/null`.strip}")

    File.write(File.join(BenchCorpus::DIR, "results.json"), JSON.pretty_generate(results) + "\n")
    File.write(File.join(BenchCorpus::DIR, "report.txt"), report.join("\n") + "\n")
  end
end

Bench.run if $PROGRAM_NAME == __FILE__
