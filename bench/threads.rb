#!/usr/bin/env ruby
# Threads and sizes: what releasing the GVL gives, measured in one run.
#
#   ruby bench/threads.rb [--quick] [--max-size=MiB] [--threads=1,2,4,8]
#                         [--only=threshold,threads,pauses,sizes,parallel,cold_warm]
#   rake bench_threads
#
# - N threads, each converting its own 64 MB text (--quick: 16 MB) over and
#   over, each call on one core: total source bytes per second of wall time
#   beside one thread's, for
#   ZUM.convert EUC→UTF-8 and EUC→SJIS and for ZUM.zum EUC→SJIS.
# - The worst pause of a thread that sleeps 1 ms at a time, during one
#   conversion of 256 MB (--quick: 64 MB).
# - Throughput over sizes 1 KiB … 512 MiB (--max-size), slowest / fastest.
# - The release threshold: µs per call of ZUM.convert and ZUM.zum at sizes
#   around it, the GVL held and released (the private ZUM.gvl_release_settings).
# - One conversion on every core: ZUM.convert of 1 GB (--quick: 256 MB) on
#   1, 2, 4, 8 and all cores (the private ZUM.parallel_settings), GB/s, each
#   result compared with the sequential one.
# - Cold and warm: the first call of a fresh process beside the best of the
#   next 30, for ZUM.zum("-s", 6 MB) and ZUM.convert(6 MB, to: :utf8).
# Every figure is the best of several runs; MB = 10^6 bytes.
require_relative "arguments"
require_relative "corpus"
require_relative "timing"

ROOT = File.expand_path("..", __dir__)
$LOAD_PATH.unshift(File.join(ROOT, "lib"))
require "zum"

module ThreadBench
  QUICK = BenchArguments.quick?
  MAX_SIZE_MIB = Integer(BenchArguments.value("max-size", QUICK ? 64 : 512))
  THREADS = BenchArguments.value("threads", "1,2,4,8").split(",").map { Integer(_1) }
  PER_THREAD = QUICK ? 16_000_000 : 64_000_000
  PAUSE_SIZE = QUICK ? 64_000_000 : 256_000_000
  CALLS = {
    "ZUM.convert EUC→UTF-8" => ->(s) { ZUM.convert(s, to: :utf8) },
    "ZUM.convert EUC→SJIS" => ->(s) { ZUM.convert(s, to: :sjis) },
    "ZUM.zum EUC→SJIS" => ->(s) { ZUM.zum("-s", s) },
  }.freeze

  module_function

  def now = BenchTiming.now

  def best(runs, &block) = BenchTiming.best(runs, gc: true, &block)

  def euc_text(bytes)
    m = BenchCorpus.ensure!
    corpus = File.binread(File.join(BenchCorpus::DIR, m["files"].fetch("euc")))
    BenchCorpus.scale_to(corpus, bytes).force_encoding("EUC-JP")
  end

  def table(header, rows)
    out = ["| #{header.join(' | ')} |", "|#{header.map { '---' }.join('|')}|"]
    rows.each { |r| out << "| #{r.join(' | ')} |" }
    puts out, ""
  end

  # Each call on one core (the private ZUM.parallel_settings): what the
  # threads gain from the released GVL alone.
  def threads
    texts = Array.new(THREADS.max) { |i| euc_text(PER_THREAD + i) } # each thread its own String
    previous = ZUM.send(:parallel_settings, 1 << 62, 0, 0)
    rows = CALLS.map do |title, call|
      one = nil
      cells = THREADS.map do |n|
        secs = best(3) { Array.new(n) { |i| Thread.new { 2.times { call.(texts[i]) } } }.each(&:join) }
        rate = n * 2 * PER_THREAD / secs
        one ||= rate if n == 1
        format("%.0f MB/s (%.2f×)", rate / 1e6, rate / one)
      end
      [title, *cells]
    end
    ZUM.send(:parallel_settings, *previous)
    puts "## #{THREADS.max} threads at most, #{Etc.nprocessors} cores; #{PER_THREAD / 1e6} MB per thread and call, each call on one core"
    table(["call", *THREADS.map { |n| "#{n} thread#{'s' if n > 1}" }], rows)
  end

  def pauses
    text = euc_text(PAUSE_SIZE)
    rows = CALLS.map do |title, call|
      worst = Array.new(3) do
        GC.start
        gaps = []
        done = false
        ticker = Thread.new do
          last = now
          until done
            sleep 0.001
            t = now
            gaps << t - last
            last = t
          end
        end
        sleep 0.01
        t0 = now
        call.(text)
        secs = now - t0
        done = true
        ticker.join
        [gaps.max, secs, gaps.size]
      end.min_by(&:first)
      [title, format("%.1f ms", worst[0] * 1e3), format("%.0f ms", worst[1] * 1e3), worst[2]]
    end
    puts "## A 1 ms ticker during one #{PAUSE_SIZE / 1e6} MB conversion (best of 3 runs)"
    table(["call", "worst pause", "the conversion", "ticks"], rows)
  end

  # Twice: the parallel path on (ZUM.convert's large sources on several
  # cores) and held to one core (the private ZUM.parallel_settings), the
  # per-call cost by size.
  def sizes
    corpus = euc_text(6_000_000)
    list = [1 << 10, 4 << 10, 16 << 10, 64 << 10, 256 << 10, 1 << 20, 4 << 20, 16 << 20, 64 << 20, 256 << 20, 512 << 20]
    list = list.select { |s| s <= MAX_SIZE_MIB << 20 }
    series = CALLS.slice("ZUM.convert EUC→UTF-8", "ZUM.zum EUC→SJIS")
    texts = list.map { |size| BenchCorpus.scale_to(corpus.b, size).force_encoding("EUC-JP") }
    settings = { "parallel path on" => nil, "one core" => [1 << 62, 0, 1] }
    results = settings.to_h do |setting, values|
      previous = values && ZUM.send(:parallel_settings, *values)
      rates = series.to_h do |title, call|
        [title, texts.map do |src|
          reps = [(64 << 20) / src.bytesize, 1].max
          runs = src.bytesize >= 256 << 20 ? 2 : 5
          src.bytesize / (best(runs) { reps.times { call.(src) } } / reps)
        end]
      end
      ZUM.send(:parallel_settings, *previous) if previous
      [setting, rates]
    end
    columns = results.flat_map { |setting, rates| rates.keys.map { |title| [setting, title] } }
    rows = list.each_with_index.map do |size, k|
      [size >= 1 << 20 ? "#{size >> 20} MiB" : "#{size >> 10} KiB",
       *columns.map { |setting, title| format("%.0f", results[setting][title][k] / 1e6) }]
    end
    rows << ["slowest / fastest", *columns.map { |setting, title| r = results[setting][title]; format("%.2f", r.min / r.max) }]
    puts "## Throughput by size, MB/s"
    table(["size", *columns.map { |setting, title| "#{title} (#{setting})" }], rows)
  end

  def threshold
    corpus = euc_text(1_000_000)
    rows = [4 << 10, 16 << 10, 32 << 10, 64 << 10, 128 << 10, 256 << 10].map do |size|
      src = BenchCorpus.scale_to(corpus.b, size).force_encoding("EUC-JP")
      reps = (8 << 20) / size
      calls = [-> { ZUM.convert(src, to: :utf8) }, -> { ZUM.zum("-s", src) }]
      cells = calls.flat_map do |call|
        held, released = [1 << 62, 0].map do |above|
          previous = ZUM.send(:gvl_release_settings, above, 4 << 20)
          us = best(5) { reps.times { call.() } } / reps * 1e6
          ZUM.send(:gvl_release_settings, *previous)
          us
        end
        [format("%.1f", held), format("%.1f", released), format("%.2f", released / held)]
      end
      ["#{size >> 10} KiB", *cells]
    end
    puts "## µs per call holding the GVL and releasing it: ZUM.convert EUC→UTF-8, ZUM.zum EUC→SJIS"
    table(["size", "convert held", "released", "released / held", "zum held", "released", "released / held"], rows)
  end

  PARALLEL_SIZE = QUICK ? 256_000_000 : 1_000_000_000

  def parallel
    text = euc_text(PARALLEL_SIZE)
    counts = ([1, 2, 4, 8] << Etc.nprocessors).uniq.sort
    rows = { "EUC→UTF-8" => :utf8, "EUC→SJIS" => :sjis }.map do |title, to|
      expected = nil
      cells = counts.map do |n|
        previous = ZUM.send(:parallel_settings, n == 1 ? 1 << 62 : 8 << 20, 0, n)
        result = nil
        secs = best(3) { result = ZUM.convert(text, to: to) }
        ZUM.send(:parallel_settings, *previous)
        expected ||= result
        identical = result == expected && result.encoding == expected.encoding
        result = nil
        format("%.2f GB/s%s", PARALLEL_SIZE / secs / 1e9, identical ? "" : " (DIFFERS)")
      end
      ["ZUM.convert #{title}", *cells]
    end
    puts "## One #{PARALLEL_SIZE / 1e9} GB conversion on several cores (best of 3; 1: sequential)"
    table(["call", *counts.map { |n| "#{n} thread#{'s' if n > 1}" }], rows)
  end

  COLD_SCRIPT = <<~RUBY
    $LOAD_PATH.unshift(ARGV[0])
    require "zum"
    src = File.binread(ARGV[1]).force_encoding("EUC-JP")
    call = ARGV[2] == "zum" ? -> { ZUM.zum("-s", src) } : -> { ZUM.convert(src, to: :utf8) }
    clock = -> { Process.clock_gettime(Process::CLOCK_MONOTONIC) }
    times = Array.new(31) do
      t0 = clock.()
      call.()
      clock.() - t0
    end
    puts [src.bytesize / times[0], src.bytesize / times[1..].min].join(" ")
  RUBY

  def cold_warm
    m = BenchCorpus.ensure!
    path = File.join(BenchCorpus::DIR, m["files"].fetch("euc"))
    rows = { "ZUM.zum -s" => "zum", "ZUM.convert to: :utf8" => "convert" }.map do |title, which|
      runs = Array.new(5) do
        IO.popen([RbConfig.ruby, "-e", COLD_SCRIPT, File.join(ROOT, "lib"), path, which], &:read).split.map(&:to_f)
      end
      firsts = runs.map(&:first)
      [title, format("%.0f-%.0f", firsts.min / 1e6, firsts.max / 1e6), format("%.0f", runs.map(&:last).max / 1e6)]
    end
    puts "## Cold and warm: #{File.size(path) / 1e6} MB EUC-JP, MB/s (5 fresh processes: their first call; the best later call)"
    table(["call", "first call", "warm"], rows)
  end

  SECTIONS = %w[threshold threads pauses sizes parallel cold_warm].freeze

  def run
    require "etc"
    require "rbconfig"
    only = BenchArguments.value("only", SECTIONS.join(",")).split(",")
    unknown = only - SECTIONS
    abort "threads.rb: no section #{unknown.join(', ')} (#{SECTIONS.join(', ')})" unless unknown.empty?
    SECTIONS.each { |name| send(name) if only.include?(name) }
  end
end

ThreadBench.run if $PROGRAM_NAME == __FILE__
