#!/usr/bin/env ruby
# The ZUM benchmark: one run converts the same corpus with ZUM.zum between
# the byte codes and ZUM.convert from and to UTF-8 (in this Ruby process) and
# with their peers, and prints the tables, then the goals table
# (bench/goals.rb): every goal with its figure from this run, its target and
# whether it is met.
#
#   ruby bench/bench.rb [--quick] [--no-peers] [--no-scaling] [--no-memory]
#                       [--max-size=MiB] [--memory-size=MiB]
#   rake bench
#
# --max-size is the largest input of the size tables (512, --quick 64);
# --memory-size the input of the peak-memory rows, run by bench/memory.sh in
# fresh Rubies (256, --quick 32).
#
# Peers: String#encode (in this process); glibc iconv(3) and ICU ucnv_convertEx
# from bench/peers.cpp (Google Benchmark), which also runs the host-free ZUM
# core and memcpy, the limit; Python codecs and Perl Encode in their own processes, timed inside
# them (conversion only). Every figure is the best of several runs, in source
# bytes per second; MB = 10^6 bytes, KiB/MiB for the sizes of the inputs.
#
# Environment: BENCH_MIN_TIME (seconds per measurement, default 1.0),
# BENCH_FORCE_INPUT=1 (add E / S to ZUM's options instead of letting it detect
# the input code).
#
# Results also go to bench/cache/results.json and bench/cache/report.txt.
require "json"
require "objspace"
require "open3"
require "rbconfig"
require_relative "arguments"
require_relative "corpus"
require_relative "goals"

ROOT = File.expand_path("..", __dir__)
$LOAD_PATH.unshift(File.join(ROOT, "lib"))
require "zum"

module Bench
  QUICK = BenchArguments.quick?
  MIN_TIME = Float(ENV.fetch("BENCH_MIN_TIME", QUICK ? "0.2" : "1.0"))
  MIN_RUNS = QUICK ? 2 : 5
  FORCE_INPUT = ENV["BENCH_FORCE_INPUT"] == "1"
  MAX_SIZE_MIB = BenchArguments.value("max-size", QUICK ? 64 : 512).to_i
  MEMORY_MIB = BenchArguments.value("memory-size", QUICK ? 32 : 256).to_i

  # Names of each code for every converter.
  NAMES = {
    "ruby" => { "euc" => "EUC-JP", "sjis" => "Shift_JIS", "jis" => "ISO-2022-JP", "ascii" => "US-ASCII",
                "cp932" => "Windows-31J", "utf8" => "UTF-8" },
    "iconv" => { "euc" => "EUC-JP", "sjis" => "SHIFT_JIS", "jis" => "ISO-2022-JP", "ascii" => "ASCII",
                 "cp932" => "CP932", "utf8" => "UTF-8" },
    "icu" => { "euc" => "EUC-JP", "sjis" => "Shift_JIS", "jis" => "ISO_2022,locale=ja,version=0", "ascii" => "US-ASCII",
               "cp932" => "windows-31j", "utf8" => "UTF-8" },
    "python" => { "euc" => "euc_jp", "sjis" => "shift_jis", "jis" => "iso2022_jp", "ascii" => "ascii",
                  "cp932" => "cp932", "utf8" => "utf-8" },
    "perl" => { "euc" => "euc-jp", "sjis" => "shiftjis", "jis" => "iso-2022-jp", "ascii" => "ascii",
                "cp932" => "cp932", "utf8" => "utf-8" },
  }.freeze
  OUT_LETTER = { "euc" => "e", "sjis" => "s", "jis" => "" }.freeze
  IN_LETTER = { "euc" => "E", "jis" => "E", "sjis" => "S", "ascii" => "" }.freeze
  CONVERT_CODE = { "euc" => :euc, "sjis" => :sjis, "jis" => :jis, "cp932" => :cp932, "utf8" => :utf8 }.freeze

  # api: "zum" runs ZUM.zum(options, source), "convert" ZUM.convert(source,
  # from:, to:). min_gbps and min_peer_ratio are the goals of the direction
  # (GB/s from Ruby on the corpus; ZUM over the fastest peer), nil for none.
  Direction = Struct.new(:title, :key, :from, :to, :api, :min_gbps, :min_peer_ratio) do
    def zum_opts
      letters = OUT_LETTER.fetch(to) + (FORCE_INPUT ? IN_LETTER.fetch(from) : "")
      letters.empty? ? "" : "-#{letters}"
    end

    # ZUM.convert's call; the one ZUM.zum takes for the other directions.
    def converter
      return ->(s) { ZUM.zum(zum_opts, s) } if api == "zum"

      from_code = CONVERT_CODE.fetch(from)
      to_code = CONVERT_CODE.fetch(to)
      ->(s) { ZUM.convert(s, from: from_code, to: to_code) }
    end

    # Corpus file of a code in this direction: UTF-8 beside CP932 is the
    # CP932 text's own reading, with its extension characters.
    def file_key(code, sample = nil)
      base = code == "utf8" && [from, to].include?("cp932") ? "cp932.utf8" : code
      sample ? "#{sample}.#{base}" : base
    end

    def src_key(sample = nil) = file_key(from, sample)
    def expected_key(sample = nil) = file_key(from == "ascii" ? "ascii" : to, sample)
  end
  # One line per direction.
  DIRECTIONS = [
    Direction.new("EUC→SJIS", "euc_sjis", "euc", "sjis", "zum", 1, 4),
    Direction.new("SJIS→EUC", "sjis_euc", "sjis", "euc", "zum", 1, 4),
    Direction.new("EUC→JIS", "euc_jis", "euc", "jis", "zum", 1, 4),
    Direction.new("JIS→EUC", "jis_euc", "jis", "euc", "zum", 1, 4),
    Direction.new("SJIS→JIS", "sjis_jis", "sjis", "jis", "zum", 1, 4),
    Direction.new("JIS→SJIS", "jis_sjis", "jis", "sjis", "zum", 1, 4),
    Direction.new("ASCII→JIS", "ascii_jis", "ascii", "jis", "zum", 10, nil),
    Direction.new("ASCII→EUC", "ascii_euc", "ascii", "euc", "zum", 10, nil),
    Direction.new("EUC→UTF-8", "euc_utf8", "euc", "utf8", "convert", 1, 4),
    Direction.new("SJIS→UTF-8", "sjis_utf8", "sjis", "utf8", "convert", 1, 4),
    Direction.new("CP932→UTF-8", "cp932_utf8", "cp932", "utf8", "convert", 1, 4),
    Direction.new("JIS→UTF-8", "jis_utf8", "jis", "utf8", "convert", 1, 4),
    Direction.new("UTF-8→EUC", "utf8_euc", "utf8", "euc", "convert", 1, 4),
    Direction.new("UTF-8→SJIS", "utf8_sjis", "utf8", "sjis", "convert", 1, 4),
    Direction.new("UTF-8→CP932", "utf8_cp932", "utf8", "cp932", "convert", 1, 4),
    Direction.new("UTF-8→JIS", "utf8_jis", "utf8", "jis", "convert", 1, 4),
  ].freeze
  # Series of the throughput by size: title, direction key.
  SCALING = [["EUC→SJIS ZUM.zum", "euc_sjis"], ["EUC→UTF-8 ZUM.convert", "euc_utf8"]].freeze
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

  def first_diff(a, b)
    n = [a.bytesize, b.bytesize].min
    i = (0...n).bsearch { |k| a.byteslice(0, k + 1) != b.byteslice(0, k + 1) }
    i || (a.bytesize == b.bytesize ? nil : n)
  end

  # A string tagged with the source's encoding whose cached code range is gone,
  # so String#encode scans it as it would a string just read.
  def fresh_tagged(bytes, enc)
    s = bytes.dup.force_encoding(enc)
    forget_code_range(s)
    s
  end

  def forget_code_range(s) = s.setbyte(0, s.getbyte(0))

  # Between ASCII-compatible codes, 7-bit text makes String#encode check the
  # bytes and return a string sharing the source's.
  def encode_shares?(d, src)
    renc = NAMES["ruby"]
    [renc[d.from], renc[d.to]].all? { |e| Encoding.find(e).ascii_compatible? } &&
      src.dup.force_encoding(renc[d.from]).ascii_only?
  end

  # --- ZUM and String#encode, in this process ------------------------------
  # ZUM.zum hands out a source that converts to itself shared with the
  # result (copy on write: a scan, no copy). Beside that figure: the copy a
  # first write to the result then makes, and the same text with one 8-bit
  # byte at its very end (scanned; the start copied, the rest converted).
  def shared_note(m)
    DIRECTIONS.select { |d| d.api == "zum" && d.from == "ascii" }.filter_map do |d|
      src = File.binread(file(m, d.src_key))
      next unless ObjectSpace.memsize_of(ZUM.zum(d.zum_opts, src)) < src.bytesize

      tail = src.byteslice(0, src.bytesize - 1) + "\xA4".b
      copied = best_time { r = ZUM.zum(d.zum_opts, src); r.setbyte(0, r.getbyte(0)) }
      tailed = best_time { ZUM.zum(d.zum_opts, tail) }
      "  #{d.title}: ZUM.zum returns the source shared (copy on write); with the copy a first write makes " \
        "#{mbps(src.bytesize / copied)} MB/s; with one 8-bit byte at the very end #{mbps(src.bytesize / tailed)} MB/s"
    end
  end

  def ruby_throughput(m)
    DIRECTIONS.map do |d|
      src = File.binread(file(m, d.src_key))
      expect = File.binread(file(m, d.expected_key))
      renc = NAMES["ruby"]
      # ZUM.convert reads the text as tagged; each run gets it with no cached
      # code range, as a string just read would be.
      src = src.force_encoding(renc[d.from]) if d.api == "convert"
      call = d.converter
      out = call.(src)
      zum_equal = out.b == expect
      zum_diff = zum_equal ? nil : first_diff(out.b, expect)
      out = nil
      t_zum = best_time(before: -> { forget_code_range(src) }) { call.(src) }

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
          { "bytes_per_second" => src.bytesize / t, "equal" => enc_out == expect, "shared" => encode_shares?(d, src) }
        end
      { "key" => d.key, "title" => d.title, "api" => d.api, "opts" => d.api == "zum" ? d.zum_opts : nil,
        "bytes" => src.bytesize, "min_gbps" => d.min_gbps, "min_peer_ratio" => d.min_peer_ratio,
        "zum" => { "bytes_per_second" => src.bytesize / t_zum, "equal" => zum_equal, "first_diff" => zum_diff },
        "encode" => enc_row }
    end
  end

  def ruby_per_call(m)
    %w[line60 text1k].to_h do |sample|
      rows = DIRECTIONS.map do |d|
        renc = NAMES["ruby"]
        src = File.binread(file(m, d.src_key(sample)))
        tagged = src.dup.force_encoding(renc[d.from])
        expect = File.binread(file(m, d.expected_key(sample)))
        row = { "key" => d.key, "title" => d.title, "api" => d.api, "bytes" => src.bytesize,
                "encode_shared" => encode_shares?(d, src) }
        if d.api == "zum"
          opts = d.zum_opts
          row["zum_us"] = per_call_us { ZUM.zum(opts, src) }
          row["zum_equal"] = ZUM.zum(opts, src).b == expect
        end
        # ZUM.convert in every direction but from ASCII, which is no code of its own.
        if d.from != "ascii"
          from_code = CONVERT_CODE.fetch(d.from)
          to_code = CONVERT_CODE.fetch(d.to)
          row["convert_us"] = per_call_us { ZUM.convert(tagged, from: from_code, to: to_code) }
          row["convert_equal"] = ZUM.convert(tagged, from: from_code, to: to_code).b == expect
        end
        to = renc[d.to]
        row["encode_us"] = begin
          tagged.encode(to)
          per_call_us { tagged.encode(to) }
        rescue EncodingError
          nil
        end
        row
      end
      [sample, rows]
    end
  end

  def scaling(m)
    sizes = [1 << 10, 1 << 20, 64 << 20, 512 << 20].select { |s| s <= (MAX_SIZE_MIB << 20) }
    SCALING.map do |title, key|
      d = DIRECTIONS.find { |x| x.key == key }
      corpus = File.binread(file(m, d.src_key))
      call = d.converter
      rows = sizes.map do |size|
        src = BenchCorpus.scale_to(corpus, size).force_encoding(NAMES["ruby"][d.from])
        bytes = src.bytesize
        ascii = src.b.count("\x00-\x7f".b).fdiv(bytes)
        fresh = -> { forget_code_range(src) }
        secs =
          if size <= 64 << 10
            per_call_us { call.(src) } / 1e6
          elsif size >= 256 << 20
            best_time(min_runs: 2, min_time: 0, before: fresh) { call.(src) }
          else
            best_time(before: fresh) { call.(src) }
          end
        src = nil
        { "size" => size, "label" => size_label(size), "bytes" => bytes, "ascii_fraction" => ascii,
          "bytes_per_second" => bytes / secs }
      end
      GC.start
      { "title" => title, "key" => key, "sizes" => rows }
    end
  end

  def size_label(n)
    n >= 1 << 20 ? "#{n >> 20} MiB" : "#{n >> 10} KiB"
  end

  # The distance to the limit: ZUM beside memcpy of the same size (bench/peers.cpp),
  # on the ASCII corpus (ASCII→EUC) and at the largest size of the first
  # scaling series (EUC→SJIS). Each: label, corpus file key, bytes.
  def copy_sizes
    big = [1 << 20, 64 << 20, 512 << 20].select { |s| s <= (MAX_SIZE_MIB << 20) }.max
    [["6 MB", "ascii", nil], *(big && !ARGV.include?("--no-scaling") ? [[size_label(big), "euc", big]] : [])]
  end

  def limits(m, rb, scale, peers_cpp)
    res = peers_cpp["results"]
    rows = copy_sizes.filter_map do |label, code, _|
      zum =
        if code == "ascii"
          r = rb.find { |x| x["key"] == "ascii_euc" }
          r && { "title" => r["title"], "bytes_per_second" => r["zum"]["bytes_per_second"] }
        else
          s = scale.first&.dig("sizes")&.find { |x| x["label"] == label }
          s && { "title" => scale.first["title"], "bytes_per_second" => s["bytes_per_second"] }
        end
      copies = %w[memcpy_fresh memcpy_fresh_huge memcpy_reused].to_h { |k| [k, res.dig(label, k, "bytes_per_second")] }
      next unless zum && copies.values.all?

      zum.merge("label" => label).merge(copies)
    end
    rows
  end

  # Peak RSS of ZUM.zum and ZUM.convert in fresh Rubies (bench/memory.sh).
  def memory
    tsv = File.join(BenchCorpus::DIR, "memory.tsv")
    log, st = Open3.capture2e(File.join(__dir__, "memory.sh"), "--zum-only", "--convert", "--size=#{MEMORY_MIB}",
                              "--tsv=#{tsv}")
    File.write(File.join(BenchCorpus::DIR, "memory.log"), log)
    unless st.success?
      warn "bench: memory.sh failed:\n#{log[-1500..] || log}"
      return []
    end
    titles = DIRECTIONS.to_h { |d| [[d.api, d.from, d.to], d.title] }
    File.readlines(tsv).drop(1).map do |line|
      api, from, to, src_b, out_b, peak, hold, bare = line.split("\t")
      src_b = Integer(src_b)
      out_b = Integer(out_b)
      { "title" => titles.fetch([api, from, to], "#{from}→#{to}"), "api" => api, "from" => from, "to" => to,
        "source_mib" => src_b / 1048576.0, "result_mib" => out_b / 1048576.0,
        "source_result_mib" => (src_b + out_b) / 1048576.0,
        "peak_rss_mib" => Float(peak), "hold_rss_mib" => Float(hold), "bare_rss_mib" => Float(bare) }
    end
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
        cases << "--case=" + [label, file(m, d.src_key(sample)), file(m, d.expected_key(sample)),
                              d.api == "zum" ? d.zum_opts : "!",
                              n["iconv"][d.from], n["iconv"][d.to], n["icu"][d.from], n["icu"][d.to]].join("|")
      end
    end
    copy_sizes.each do |label, code, bytes|
      cases << "--memcpy=" + [label, file(m, code), bytes || File.size(file(m, code))].join("|")
    end
    json = File.join(BenchCorpus::DIR, "peers.json")
    checks = File.join(BenchCorpus::DIR, "peers-checks.jsonl")
    args = [exe, *cases, "--check-out=#{checks}", "--benchmark_out=#{json}", "--benchmark_out_format=json",
            "--benchmark_min_time=#{QUICK ? 0.05 : 0.3}", "--benchmark_repetitions=#{QUICK ? 1 : 3}"]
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
      [d.key, file(m, d.src_key), file(m, d.expected_key), NAMES[peer][d.from], NAMES[peer][d.to]].join("|")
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

  # Markdown table; the first column and those in left are aligned left.
  def table(header, rows, left: [])
    widths = header.each_index.map { |i| ([header[i]] + rows.map { |r| r[i].to_s }).map(&:length).max }
    line = lambda do |cells|
      "| " + cells.each_with_index.map { |c, i| i.zero? || left.include?(i) ? c.to_s.ljust(widths[i]) : c.to_s.rjust(widths[i]) }.join(" | ") + " |"
    end
    [line[header], "|" + widths.map { |w| "-" * (w + 2) }.join("|") + "|", *rows.map(&line)].join("\n")
  end

  def cell(v)
    return "—" if v.nil?
    return "error" unless v["bytes_per_second"]

    mbps(v["bytes_per_second"]) + (v["equal"] == false ? "*" : "") + (v["shared"] ? "†" : "")
  end

  # Fills in each row's fastest peer and ZUM's ratio over it; returns the table rows.
  def throughput_rows(rb, peers_cpp, py, pl)
    rb.map do |r|
      k = r["key"]
      peer_bps = {
        "encode" => r["encode"], "iconv" => peers_cpp["results"].dig(k, "iconv"),
        "icu" => peers_cpp["results"].dig(k, "icu"), "python" => py[k], "perl" => pl[k]
      }
      fastest = peer_bps.select { |_, v| v&.dig("bytes_per_second") && !v["shared"] }.max_by { |_, v| v["bytes_per_second"] }
      zb = r["zum"]["bytes_per_second"]
      r["fastest_peer"] = fastest && fastest[0]
      r["fastest_peer_title"] = fastest && PEER_TITLE[fastest[0]]
      r["fastest_peer_bps"] = fastest && fastest[1]["bytes_per_second"]
      r["ratio"] = fastest && zb / fastest[1]["bytes_per_second"]
      [r["title"], r["api"] == "zum" ? "zum" : "convert", cell(r["zum"]),
       cell(peers_cpp["results"].dig(k, "zum_core")), *PEERS.map { |p| cell(peer_bps[p]) },
       fastest ? "#{PEER_TITLE[fastest[0]]} #{mbps(fastest[1]['bytes_per_second'])}" : "—",
       fastest ? format("%.2f×", r["ratio"]) : "—",
       r["encode"]["bytes_per_second"] ? format("%.1f×", zb / r["encode"]["bytes_per_second"]) : "—"]
    end
  end

  def run
    m = BenchCorpus.ensure!
    report = []
    say = ->(s = "") { puts s; report << s }
    results = { "corpus" => m.reject { |k, _| %w[files sha256].include?(k) }, "force_input" => FORCE_INPUT }

    no_peers = ARGV.include?("--no-peers")
    peers_cpp = no_peers ? { "results" => {}, "with_core" => nil } : cpp_peers(m)
    py = no_peers ? {} : script_peers(m, "python", [ENV.fetch("PYTHON", "python3"), File.join(__dir__, "peer_python.py")])
    pl = no_peers ? {} : script_peers(m, "perl", ["perl", File.join(__dir__, "peer_perl.pl")])
    rb = ruby_throughput(m)
    calls = ruby_per_call(m)
    scale = ARGV.include?("--no-scaling") ? [] : scaling(m)
    lims = limits(m, rb, scale, peers_cpp)
    mem = ARGV.include?("--no-memory") ? [] : memory
    results.merge!("ruby" => rb, "per_call" => calls, "scaling" => scale, "limits" => lims, "memory" => mem,
                   "cpp" => peers_cpp, "python" => py, "perl" => pl)

    ctx = peers_cpp["context"] || {}
    say.("ZUM benchmark — #{Time.now.utc.strftime('%Y-%m-%d %H:%M UTC')}, #{ctx['num_cpus'] || `nproc`.strip} CPUs" \
         "#{ctx['mhz_per_cpu'] ? " @ #{ctx['mhz_per_cpu']} MHz" : ''}, #{RUBY_DESCRIPTION.split(' [').first}")
    say.("Corpus: #{m['bytes']} bytes of Japanese text (#{(m['ascii_fraction'] * 100).round(1)}% ASCII bytes, " \
         "#{m['lines']} lines) from #{m['source']}; CP932: the Shift_JIS text with an extension character " \
         "on every #{BenchCorpus::CP932_EVERY}th line")
    say.("ZUM options: #{DIRECTIONS.select { |d| d.api == 'zum' }.map { |d| "#{d.title} #{d.zum_opts.empty? ? '(none)' : d.zum_opts}" }.join(', ')}" \
         "#{FORCE_INPUT ? ' (input forced)' : ' (input detected)'}; UTF-8 directions: ZUM.convert(text, from:, to:)")
    say.("MB/s of source, best of runs; * = output differs from the reference (iconv(1)'s conversion; " \
         "String#encode's for UTF-8 and CP932); ZUM/fastest = ZUM from Ruby over the fastest peer")
    say.()
    header = ["Direction", "API", "ZUM", "ZUM core", *PEERS.map { |p| PEER_TITLE[p] }, "fastest peer", "ZUM/fastest", "ZUM/encode"]
    say.(table(header, throughput_rows(rb, peers_cpp, py, pl)))
    if rb.any? { |r| r["encode"]["shared"] }
      say.("  † String#encode returned the source shared (7-bit text between ASCII-compatible codes: a check, no copy); " \
           "not counted as fastest peer")
    end
    shared_note(m).each { |line| say.(line) }
    if peers_cpp["results"].dig("sjis_jis", "iconv", "equal") == false
      say.("  glibc SHIFT_JIS reads 5C/7E as ¥/‾: into ISO-2022-JP it writes them after ESC ( J, into UTF-8 as U+00A5/U+203E")
    end
    rb.reject { |r| r["zum"]["equal"] }.each do |r|
      say.("  #{r['title']}: ZUM output differs from the reference at byte #{r['zum']['first_diff']}")
    end
    say.()

    calls.each do |sample, crow|
      say.("Per call, #{sample == 'line60' ? 'a 60-byte line' : 'a 1 KB text'} (µs; ZUM core, iconv and ICU from the C++ program)")
      hdr = ["Direction", "bytes", "ZUM.zum", "ZUM.convert", "String#encode", "encode/convert", "ZUM core", "glibc iconv", "ICU"]
      rws = crow.map do |c|
        pr = peers_cpp["results"]["#{c['key']}@#{sample}"] || {}
        us = ->(p) { pr.dig(p, "bytes_per_second") ? format("%.3f", c["bytes"] / pr[p]["bytes_per_second"] * 1e6) + (pr[p]["equal"] == false ? "*" : "") : "—" }
        own = ->(api) { c["#{api}_us"] ? format("%.3f", c["#{api}_us"]) + (c["#{api}_equal"] ? "" : "*") : "—" }
        [c["title"], c["bytes"], own["zum"], own["convert"],
         c["encode_us"] ? format("%.3f", c["encode_us"]) + (c["encode_shared"] ? "†" : "") : "error",
         c["encode_us"] && c["convert_us"] ? format("%.1f×", c["encode_us"] / c["convert_us"]) : "—",
         us["zum_core"], us["iconv"], us["icu"]]
      end
      say.(table(hdr, rws))
      say.()
    end

    scale.each do |series|
      say.("Throughput by size, #{series['title']} (input: lines picked evenly from the corpus, or the corpus repeated)")
      base = series["sizes"].find { |s| s["size"] == 1 << 20 }
      say.(table(["Size", "bytes", "ASCII", "MB/s", "vs 1 MiB"],
                 series["sizes"].map do |s|
                   [s["label"], s["bytes"], format("%.1f%%", s["ascii_fraction"] * 100), mbps(s["bytes_per_second"]),
                    base ? format("%.2f", s["bytes_per_second"] / base["bytes_per_second"]) : "—"]
                 end))
      say.()
    end
    unless mem.empty?
      say.("Peak RSS (MiB) in a fresh Ruby (bench/memory.sh): ZUM; a Ruby that reads the source and holds a " \
           "result-sized string; a Ruby that loads ZUM and nothing else")
      say.(table(["Direction", "API", "source", "result", "ZUM peak", "read + hold", "Ruby alone"],
                 mem.map do |r|
                   [r["title"], r["api"], *%w[source_mib result_mib peak_rss_mib hold_rss_mib bare_rss_mib].map { |k| format("%.0f", r[k]) }]
                 end))
      say.()
    end

    goals = BenchGoals.rows(results)
    results["goals"] = goals.map { |g| g.to_h.merge(ratio: g.ratio, status: g.status) }
    met = goals.count(&:met?)
    with_target = goals.count(&:better)
    say.("Goals (#{met} of #{with_target} met#{QUICK ? '; --quick run, short measurements' : ''})")
    say.(table(BenchGoals::HEADER, goals.map { |g| BenchGoals.cells(g) }, left: [BenchGoals::HEADER.size - 1]))
    say.()

    core_note = { true => "host-free core via run_conversion", nil => "not run" }
    say.("ZUM core column: #{core_note[peers_cpp['with_core']]}; " \
         "Python #{py.values.first&.dig('version') || '—'}; #{pl.values.first&.dig('version') || 'Perl —'}; " \
         "glibc #{`ldd --version 2>/dev/null`[/\d+\.\d+/]}; ICU #{`pkg-config --modversion icu-uc 2>/dev/null`.strip}")

    File.write(File.join(BenchCorpus::DIR, "results.json"), JSON.pretty_generate(results) + "\n")
    File.write(File.join(BenchCorpus::DIR, "report.txt"), report.join("\n") + "\n")
  end
end

Bench.run if $PROGRAM_NAME == __FILE__
