#!/usr/bin/env ruby
# Block-kernel figures of ZUM.zum from Ruby: each direction at each
# instruction-set level this CPU runs (ZUM_ISA, one process per level), the
# limit of memcpy into a new and into a reused string in the same process,
# the change with size (1 MiB to 512 MiB) and the spread of large runs (the
# first huge-page faults and compaction show in the worst one).
#
#   ruby bench/isa.rb [--quick]     (rake bench runs it before bench/bench.rb)
#
# Sources: the 6 MB corpus of bench/corpus.rb. Times are the best of several
# runs (at least five, and one second in all) with a full GC before each,
# outside the timing; MB = 10^6 bytes.
require "json"
require "rbconfig"
require_relative "arguments"
require_relative "corpus"

ROOT = File.expand_path("..", __dir__)
$LOAD_PATH.unshift(File.join(ROOT, "lib"))

module IsaBench
  QUICK = BenchArguments.quick?
  RUNS = QUICK ? 3 : 5
  MIN_TIME = QUICK ? 0.2 : 1.0
  LEVELS = %w[scalar sse2 avx2 avx512].freeze
  # title, source code, options
  DIRECTIONS = [
    ["EUC→SJIS", "euc", "-s"], ["SJIS→EUC", "sjis", "-e"], ["EUC→JIS", "euc", ""], ["JIS→EUC", "jis", "-e"],
    ["SJIS→JIS", "sjis", ""], ["JIS→SJIS", "jis", "-s"], ["ASCII→EUC", "ascii", "-e"], ["ASCII→JIS", "ascii", ""],
  ].freeze

  module_function

  def now = Process.clock_gettime(Process::CLOCK_MONOTONIC)

  def times(runs, min_time: 0)
    all = []
    while all.size < runs || all.sum < min_time
      GC.start
      t0 = now
      yield
      all << now - t0
    end
    all
  end

  def corpus(code) = File.binread(File.join(BenchCorpus::DIR, "corpus.#{code}"))

  # In a child process run with ZUM_ISA set: best seconds per direction.
  def worker
    require "zum"
    DIRECTIONS.to_h do |title, code, opts|
      src = corpus(code)
      ZUM.zum(opts, src)
      [title, { "bytes" => src.bytesize, "seconds" => times(RUNS, min_time: MIN_TIME) { ZUM.zum(opts, src) }.min }]
    end
  end

  # memcpy by Ruby: into a new string (String#+) and into one already written
  # (String#[]=, same length). At 6 MB the allocator may hand back memory it
  # had before; at 64 MiB (above glibc's largest mmap threshold) a new string
  # is always fresh memory from the kernel, in 4 KiB pages.
  def memcpy_limits
    base = corpus("euc")
    [base, (base * ((64 << 20) / base.bytesize + 1)).byteslice(0, 64 << 20)].map do |src|
      reused = src.dup
      reused.setbyte(0, reused.getbyte(0)) # unshare
      { "bytes" => src.bytesize, "new" => times(RUNS, min_time: MIN_TIME) { src + "" }.min,
        "reused" => times(RUNS, min_time: MIN_TIME) { reused[0, src.bytesize] = src }.min }
    end
  end

  def sizes
    require "zum"
    base = corpus("euc")
    ascii = corpus("ascii")
    (QUICK ? [1, 8, 64] : [1, 8, 64, 512]).map do |mib|
      n = mib << 20
      row = { "mib" => mib }
      { "EUC→SJIS" => [base, "-s"], "ASCII→EUC" => [ascii, "-e"] }.each do |title, (text, opts)|
        src = (text * (n / text.bytesize + 1)).byteslice(0, n)
        row[title] = mib >= 512 ? n / times(2) { ZUM.zum(opts, src) }.min
                                : n / times(RUNS, min_time: MIN_TIME) { ZUM.zum(opts, src) }.min
        src = nil
      end
      GC.start
      row
    end
  end

  # 64 MiB EUC→SJIS many times: every result is new memory.
  def spread
    require "zum"
    base = corpus("euc")
    src = (base * ((64 << 20) / base.bytesize + 1)).byteslice(0, 64 << 20)
    t = times(QUICK ? 10 : 40) { ZUM.zum("-s", src) }.sort
    { "runs" => t.size, "min" => t.first, "median" => t[t.size / 2], "max" => t.last, "bytes" => src.bytesize }
  end

  def run
    return puts(JSON.generate(worker)) if ARGV.include?("--worker")

    levels = LEVELS.to_h do |level|
      out = IO.popen({ "ZUM_ISA" => level }, [RbConfig.ruby, __FILE__, "--worker", *(QUICK ? ["--quick"] : [])], &:read)
      [level, JSON.parse(out)]
    end
    limits = memcpy_limits
    gbs = ->(bytes, s) { format("%6.2f", bytes / s / 1e9) }
    puts "ZUM.zum from Ruby, 6 MB corpus, GB/s (ns per source byte) at each ZUM_ISA level"
    puts "(a level above the CPU's runs as the CPU's best)"
    puts format("%-10s", "") + LEVELS.map { |l| format("%-16s", l) }.join
    DIRECTIONS.each do |title, _, _|
      cells = LEVELS.map do |l|
        r = levels[l][title]
        format("%-16s", "#{gbs.(r['bytes'], r['seconds'])} (#{format('%.3f', r['seconds'] * 1e9 / r['bytes'])})")
      end
      puts format("%-10s", title) + cells.join
    end
    limits.each do |l|
      puts format("memcpy limit, %d bytes: into a new string %s GB/s, into a reused one %s GB/s", l["bytes"],
                  gbs.(l["bytes"], l["new"]).strip, gbs.(l["bytes"], l["reused"]).strip)
    end
    puts
    puts "Size (best level): GB/s"
    sizes.each do |row|
      puts format("  %4d MiB  EUC→SJIS %6.2f  ASCII→EUC %6.2f", row["mib"], row["EUC→SJIS"] / 1e9, row["ASCII→EUC"] / 1e9)
    end
    s = spread
    puts format("Spread, %d runs of 64 MiB EUC→SJIS (new result each): min %.1f ms, median %.1f ms, worst %.1f ms",
                s["runs"], s["min"] * 1e3, s["median"] * 1e3, s["max"] * 1e3)
  end
end

IsaBench.run
