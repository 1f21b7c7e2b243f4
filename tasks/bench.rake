# Benchmarks: not part of the tests (nothing here hooks into `check`).
#   rake bench             each direction at each instruction-set level (bench/isa.rb), then the
#                          throughput, per-call, size and memory tables and last the goals
#                          table (bench/bench.rb)
#   rake bench_isa         every direction of ZUM.zum and ZUM.convert at every instruction-set level,
#                          host-free, on the mixed, kanji-heavy and ASCII-heavy samples (bench/isa_levels.rb)
#   rake bench_memory      peak resident memory for 512 MiB texts, ZUM.zum and ZUM.convert (bench/memory.sh)
#   rake bench_callgrind   instructions per source byte of the core (bench/callgrind.sh)
#   rake bench_detect      ZUM.convert and zum --to with and without the input code named (bench/detect_bench.rb)
# Each installs the Debian packages it needs (bench/ensure_packages.sh) when run as root.

desc "Benchmark ZUM against String#encode, iconv, ICU, Python and Perl (not a test)"
task bench: :compile do
  sh "bench/ensure_packages.sh"
  ruby "bench/isa.rb", *ENV.fetch("BENCH_ARGS", "").split.grep("--quick")
  ruby "bench/isa_levels.rb", *ENV.fetch("BENCH_ARGS", "").split.grep("--quick")
  ruby "bench/bench.rb", *ENV.fetch("BENCH_ARGS", "").split
end

desc "Every direction at every instruction-set level, host-free, on three samples (ONLY=text, LEVELS=avx2,avx512)"
task :bench_isa do
  args = []
  args << "--only=#{ENV['ONLY']}" if ENV["ONLY"]
  args << "--levels=#{ENV['LEVELS']}" if ENV["LEVELS"]
  ruby "bench/isa_levels.rb", *args, *ENV.fetch("BENCH_ARGS", "").split.grep("--quick")
end

desc "Peak resident memory converting 512 MiB in each direction (ZUM.zum and ZUM.convert) beside iconv"
task bench_memory: :compile do
  sh "bench/ensure_packages.sh time manpages-ja"
  sh "bench/memory.sh", "--convert"
end

desc "Callgrind instructions per source byte, host-free core (DIRS=all, REV=git revision)"
task :bench_callgrind do
  args = []
  args << "--rev=#{ENV['REV']}" if ENV["REV"]
  args.concat(ENV.fetch("DIRS", "euc_sjis").split)
  sh "bench/callgrind.sh", *args
end

desc "ZUM.convert and zum --to with and without from: on mixed, kanji-heavy and ASCII-heavy text (CLI_MB=512)"
task bench_detect: :compile do
  ruby "-Ilib", "bench/detect_bench.rb", "--cli-mb=#{ENV.fetch("CLI_MB", "512")}"
end
