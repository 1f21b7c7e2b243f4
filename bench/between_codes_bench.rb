#!/usr/bin/env ruby
# ZUM.convert between the byte codes beside ZUM.zum on the same text, on
# the three mixes of bench/detect_bench.rb (mixed, kanji-heavy, ASCII-heavy;
# about 6 MB each, made into each code by String#encode): MB/s of source,
# the best of several rounds taken in turn, and convert / zum. Not a test.
#
#   ruby -Ilib bench/between_codes_bench.rb [--rounds=N] [--one-core]
#   ZUM_ISA=avx2 ruby -Ilib bench/between_codes_bench.rb   (a lower level)
#
# ZUM.convert runs a long text on every core (ZUM.zum on one); --one-core
# keeps it on one (the private ZUM.parallel_settings), for the speed of one
# conversion beside ZUM.zum's whatever the machine's other load.
require_relative "detect_bench"

module BetweenCodesBench
  CODES = { euc: Encoding::EUC_JP, sjis: Encoding::Shift_JIS, jis: Encoding::ISO_2022_JP }.freeze
  LETTER = { euc: "-e", sjis: "-s", jis: "-j" }.freeze
  DIRECTIONS = [%i[euc sjis], %i[sjis euc], %i[euc jis], %i[sjis jis], %i[jis euc], %i[jis sjis]].freeze

  module_function

  def table(rounds)
    mixes = DetectBench.mixes.transform_values { |utf8| CODES.transform_values { |enc| utf8.encode(enc).b } }
    puts "| direction | sample | MB | ZUM.convert MB/s | ZUM.zum MB/s | convert / zum |"
    puts "|---|---|---:|---:|---:|---:|"
    DIRECTIONS.each do |from, to|
      mixes.each do |name, codes|
        src = codes.fetch(from)
        calls = [-> { ZUM.convert(src, from: from, to: to) }, -> { ZUM.zum(LETTER.fetch(to), src) }]
        convert, zum = DetectBench.best_of_each(calls, rounds)
        mb = src.bytesize / 1e6
        puts format("| %s→%s | %s | %.1f | %.0f | %.0f | %.2f |", from, to, name, mb, mb / convert, mb / zum, zum / convert)
      end
    end
  end
end

if $PROGRAM_NAME == __FILE__
  rounds = ARGV.grep(/\A--rounds=/).first&.split("=")&.last&.to_i || 7
  ZUM.send(:parallel_settings, 2**62, 2**62, 1) if ARGV.include?("--one-core")
  BetweenCodesBench.table(rounds)
end
