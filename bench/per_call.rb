#!/usr/bin/env ruby
# Microseconds per call on the 60-byte line of the benchmark corpus, in every
# direction: ZUM.zum between the byte codes, ZUM.convert between them and
# to and from UTF-8, String#encode beside each. Not a test.
#
#   ruby bench/per_call.rb                       # this checkout's lib/
#   ruby bench/per_call.rb --lib=DIR --lib=DIR2  # two builds side by side
#   ruby bench/per_call.rb --rounds=5 --filter=convert
#
# With several --lib, each round runs one process per build in turn and
# every figure is the best over the rounds, so that a build is never timed
# only while the machine happened to be busy; the last column is the second
# build over the first. A figure is the best batch of calls (batches of about
# 50 ms, a full GC before each), as bench/bench.rb takes them.
require "json"
require "rbconfig"
require_relative "arguments"
require_relative "corpus"

module PerCall
  ENCODINGS = { "euc" => Encoding::EUC_JP, "sjis" => Encoding::Shift_JIS, "cp932" => Encoding::Windows_31J,
                "jis" => Encoding::ISO_2022_JP, "utf8" => Encoding::UTF_8 }.freeze
  ZUM_LETTERS = { "euc" => "-e", "sjis" => "-s", "jis" => "" }.freeze
  BYTE_CODES = %w[euc sjis jis].freeze

  module_function

  def now = Process.clock_gettime(Process::CLOCK_MONOTONIC)

  def batch(n)
    GC.start
    t = now
    i = 0
    while i < n
      yield
      i += 1
    end
    now - t
  end

  def micros(batches, &blk)
    n = 100
    n *= 2 while batch(n, &blk) < 0.05 && n < 10_000_000
    Array.new(batches) { batch(n, &blk) }.min / n * 1e6
  end

  def lines
    manifest = BenchCorpus.ensure!
    lines = BYTE_CODES.to_h do |code|
      [code, File.binread(BenchCorpus.path(manifest.fetch("files").fetch("line60.#{code}"))).force_encoding(ENCODINGS[code])]
    end
    lines["cp932"] = lines["sjis"].dup.force_encoding(Encoding::Windows_31J)
    lines["utf8"] = lines["euc"].encode(Encoding::UTF_8)
    lines
  end

  # [[name, lambda]] in the order of the table.
  def cases
    line = lines
    cases = []
    BYTE_CODES.permutation(2).each do |from, to|
      bytes = line[from].b
      letters = ZUM_LETTERS.fetch(to)
      cases << ["ZUM.zum #{from} -> #{to}", -> { ZUM.zum(letters, bytes) }]
    end
    pairs = %w[euc sjis cp932 jis].flat_map { |c| [[c, "utf8"], ["utf8", c]] } + BYTE_CODES.permutation(2).to_a
    pairs.each do |from, to|
      text = line[from]
      f = from.to_sym
      t = to.to_sym
      enc = ENCODINGS.fetch(to)
      # From UTF-8 the text's tag names the code, as in most programs.
      cases << ["ZUM.convert #{from} -> #{to}", from == "utf8" ? -> { ZUM.convert(text, to: t) } : -> { ZUM.convert(text, from: f, to: t) }]
      cases << ["String#encode #{from} -> #{to}", -> { text.encode(enc) }]
    end
    cases
  end

  def measure(filter, batches)
    cases.filter_map { |name, blk| [name, micros(batches, &blk)] if filter.nil? || name.include?(filter) }.to_h
  end
end

args = ARGV.dup
libs = BenchArguments.all("lib", args)
rounds = Integer(BenchArguments.value("rounds", 3, args))
filter = BenchArguments.value("filter", nil, args)

if args.include?("--child")
  $LOAD_PATH.unshift(libs.first)
  require "zum"
  puts JSON.generate(PerCall.measure(filter, 5))
  exit
end

libs = [File.expand_path("../lib", __dir__)] if libs.empty?
best = Hash.new { |h, k| h[k] = {} }
rounds.times do
  libs.each do |lib|
    cmd = [RbConfig.ruby, __FILE__, "--child", "--lib=#{lib}", *("--filter=#{filter}" if filter)]
    out = IO.popen(cmd, &:read)
    abort "bench/per_call.rb: #{lib}: the measuring process failed" unless $?.success?
    JSON.parse(out).each { |name, us| best[name][lib] = [best[name][lib], us].compact.min }
  end
end

headers = libs.size == 1 ? ["µs per call"] : libs.map { |l| "µs (#{l})" } + ["ratio"]
puts "| call | #{headers.join(" | ")} |"
puts "|---|#{headers.map { "---:" }.join("|")}|"
best.each do |name, by_lib|
  figures = libs.map { |l| format("%.3f", by_lib.fetch(l)) }
  figures << format("%.2f", by_lib.fetch(libs.last) / by_lib.fetch(libs.first)) if libs.size > 1
  puts "| #{name} | #{figures.join(" | ")} |"
end
