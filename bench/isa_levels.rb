#!/usr/bin/env ruby
# Every direction of ZUM.zum and ZUM.convert at every instruction-set level,
# host-free, on the mixed, kanji-heavy and ASCII-heavy samples
# (BenchCorpus.mixes): builds bench/isa_levels.cpp (bench/build.sh), writes
# the samples into bench/cache/ and prints its table (MB/s of source).
#
#   ruby bench/isa_levels.rb [--quick] [--only=TEXT] [--levels=avx2,avx512]
require_relative "corpus"

exe = IO.popen(["bench/build.sh", "isa_levels"], chdir: File.expand_path("..", __dir__), &:read).strip
abort "bench/isa_levels.rb: the build failed" unless $?.success?
args = ARGV.include?("--quick") ? ["--min-time=0.1"] : []
args.concat(ARGV.grep(/\A--(only|levels)=/))
samples = BenchCorpus.mix_files.map { |name, prefix| "#{name}=#{prefix}" }
exit system(exe, *args, *samples)
