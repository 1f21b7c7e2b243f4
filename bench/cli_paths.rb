# The command line's two paths on the same large text, whole-process wall
# time of one run each: the option letters through ZUM.convert (the
# contract path, code detected or named) beside `zum --raw`, which is
# ZUM.zum. The text is the benchmark corpus (manual pages) repeated to at
# least 40 MB, in EUC-JP and Shift_JIS; output to /dev/null.
#
#   ruby bench/cli_paths.rb [--mb=N] [--runs=N]
#
# --runs=N takes the best of N runs of each, the three taken in turn (on a
# loaded machine one run says little).
require_relative "arguments"
require_relative "corpus"
require "rbconfig"
require "tmpdir"

mb = BenchArguments.value("mb", 42).to_i
runs = BenchArguments.value("runs", 1).to_i
BenchCorpus.ensure!
root = File.expand_path("..", __dir__)
zum = [RbConfig.ruby, "--disable-gems", "-I", File.join(root, "lib"), File.join(root, "exe", "zum")]

def wall(cmd, file)
  t = Process.clock_gettime(Process::CLOCK_MONOTONIC)
  ok = system(*cmd, file, out: File::NULL)
  raise "#{cmd.join(" ")} failed" unless ok

  Process.clock_gettime(Process::CLOCK_MONOTONIC) - t
end

Dir.mktmpdir("zum-cli-paths") do |dir|
  rows = [
    ["euc", "-s", "--from=euc"],
    ["sjis", "-e", "--from=sjis"],
    ["euc", "-j", "--from=euc"]
  ]
  files = {}
  rows.map(&:first).uniq.each do |code|
    base = File.binread(BenchCorpus.path("corpus.#{code}"))
    text = base * (mb * 1_000_000).fdiv(base.bytesize).ceil
    files[code] = File.join(dir, "text.#{code}")
    File.binwrite(files[code], text)
  end
  puts "| input | letters | `zum --raw` (ZUM.zum) | `zum` detected | ratio | `zum --from` | ratio |"
  puts "|---|---|---:|---:|---:|---:|---:|"
  rows.each do |code, letter, from|
    file = files[code]
    times = Array.new(runs) { [["--raw", letter], [letter], [letter, from]].map { |args| wall(zum + args, file) } }
    raw, detected, named = times.transpose.map(&:min)
    size = File.size(file) / 1e6
    puts format("| %.0f MB %s | `%s` | %.2f s | %.2f s | %.2f× | %.2f s | %.2f× |",
                size, code, letter, raw, detected, detected / raw, named, named / raw)
  end
end
