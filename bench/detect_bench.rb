#!/usr/bin/env ruby
# ZUM.convert without from: (the code detected) beside the same call with
# from:, on the benchmark corpus (bench/corpus.rb) in three mixes, and the
# command line `zum --to=utf8` on a large file with and without --from.
# Not a test.
#
#   ruby -Ilib bench/detect_bench.rb [--cli-mb=N] [--no-cli]
#
# Mixes, each about 6 MB and made from the corpus's UTF-8 text by
# String#encode into each code:
#   mixed        the corpus itself (manual pages, 43% ASCII bytes)
#   kanji-heavy  its lines of which at least 70% of the bytes are not ASCII
#   ASCII-heavy  the English manual-page text with one Japanese line of the
#                corpus after every 20 lines
# Sources from the byte codes are binary Strings (as File.binread gives
# them); UTF-8 sources are read "fresh": tagged UTF-8 with no code range
# known yet, as File.read gives them. A row gives MB/s of source with and
# without from:, and without / with as a time ratio.
require "rbconfig"
require "tempfile"
require_relative "corpus"
require "zum"

module DetectBench
  CODES = { euc: Encoding::EUC_JP, sjis: Encoding::Shift_JIS, cp932: Encoding::Windows_31J }.freeze

  module_function

  def now = Process.clock_gettime(Process::CLOCK_MONOTONIC)

  # The best times of the calls, taken in turn round after round so that a
  # busy moment of the machine falls on both alike.
  def best_of_each(calls, rounds = 9)
    times = calls.map { Float::INFINITY }
    rounds.times do
      calls.each_with_index do |call, k|
        GC.start
        t = now
        call.call
        times[k] = [times[k], now - t].min
      end
    end
    times
  end

  def mixes = BenchCorpus.mixes

  # CP932 bytes: the Shift_JIS text with a NEC or IBM extension at the end
  # of every 8th line, as in bench/corpus.rb's CP932 text.
  CP932_EXTRAS = %w[① ㈱ 髙 﨑].map { |c| c.encode(Encoding::Windows_31J).b }.freeze

  def cp932_bytes(text)
    text.each_line.with_index.map do |l, i|
      sjis = l.encode(Encoding::Shift_JIS).b
      (i % 8) == 7 ? sjis.chomp + CP932_EXTRAS[(i / 8) % 4] + "\n" : sjis
    end.join
  end

  # [name, source, call with from:, call without]
  def cases(text)
    rows = CODES.map do |code, enc|
      bytes = code == :cp932 ? cp932_bytes(text) : text.encode(enc).b
      ["#{code} -> utf8", bytes, ->(s) { ZUM.convert(s, from: code, to: :utf8) }, ->(s) { ZUM.convert(s, to: :utf8) }]
    end
    # The worst case of the guess: Shift_JIS to the last line, which holds
    # the only extension; the conversion in Shift_JIS fails there and the
    # whole rule decides.
    late = text.encode(Encoding::Shift_JIS).b + CP932_EXTRAS.first
    rows << ["cp932, one extension at the end -> utf8", late,
             ->(s) { ZUM.convert(s, from: :cp932, to: :utf8) }, ->(s) { ZUM.convert(s, to: :utf8) }]
    utf8 = text.b
    rows << ["utf8 (fresh) -> sjis", utf8,
             ->(s) { ZUM.convert(s, from: :utf8, to: :sjis) },
             ->(s) { ZUM.convert(s.dup.force_encoding(Encoding::UTF_8), to: :sjis) }]
    rows << ["utf8 (binary) -> euc", utf8,
             ->(s) { ZUM.convert(s, from: :utf8, to: :euc) },
             ->(s) { ZUM.convert(s, to: :euc) }]
    rows
  end

  def ruby_table
    puts "| mix | direction | with from: MB/s | without from: MB/s | without / with (time) |"
    puts "|---|---|---:|---:|---:|"
    mixes.each do |mix, text|
      cases(text).each do |name, src, with, without|
        raise "#{mix} #{name}: results differ" unless with.(src).b == without.(src).b

        mb = src.bytesize / 1e6
        a, b = best_of_each([-> { with.(src) }, -> { without.(src) }])
        puts format("| %s | %s | %.0f | %.0f | %.2f |", mix, name, mb / a, mb / b, b / a)
      end
    end
  end

  # `zum --to=utf8 FILE` on the mixed EUC-JP text repeated to about mb MB,
  # best of five runs each, with and without --from=euc.
  def cli_table(mb)
    text = mixes.fetch("mixed").encode(Encoding::EUC_JP).b
    file = Tempfile.new(["detect_bench", ".euc"])
    file.binmode
    (mb * 1_000_000 / text.bytesize + 1).times { file.write(text) }
    file.close
    size = File.size(file.path) / 1e6
    zum = File.expand_path("../exe/zum", __dir__)
    lib = File.expand_path("../lib", __dir__)
    run = ->(*args) { system(RbConfig.ruby, "-I#{lib}", zum, *args, file.path, out: File::NULL, exception: true) }
    with, without = best_of_each([-> { run.("--to=utf8", "--from=euc") }, -> { run.("--to=utf8") }], 5)
    puts
    puts "| command line, #{size.round} MB EUC-JP | seconds | MB/s |"
    puts "|---|---:|---:|"
    puts format("| zum --to=utf8 --from=euc | %.2f | %.0f |", with, size / with)
    puts format("| zum --to=utf8 | %.2f | %.0f |", without, size / without)
    puts format("| without / with (time) | %.2f | |", without / with)
  ensure
    file&.unlink
  end
end

if $PROGRAM_NAME == __FILE__
  DetectBench.ruby_table
  cli_mb = ARGV.grep(/\A--cli-mb=/).first&.split("=")&.last&.to_i || 512
  DetectBench.cli_table(cli_mb) unless ARGV.include?("--no-cli")
end
