# The command line as a filter on a large file, beside iconv(1) (and uconv
# where installed), whole-process figures run in turn in one session: wall
# time and peak resident memory (GNU time) of converting the benchmark
# corpus repeated to N MiB (1024 by default) from EUC-JP, output to
# /dev/null; the ratio iconv / zum of the median walls (the speed of zum in
# iconv's). Then, on a pipe, how long after a line is written the first byte
# of its conversion comes out of zum, and `zum FILE | head -1`.
#
#   ruby bench/cli_stream.rb [--mib=1024] [--runs=5] [--no-latency]
#
# The inputs are cached in bench/cache/big/. The load of the machine
# (uptime) is printed with the figures: run it on a quiet machine, and read
# the ratios, which are measured side by side, rather than the times.
require_relative "corpus"
require "rbconfig"

mib = (ARGV.find { |a| a.start_with?("--mib=") }&.split("=", 2)&.last || 1024).to_i
runs = (ARGV.find { |a| a.start_with?("--runs=") }&.split("=", 2)&.last || 5).to_i
latency = !ARGV.include?("--no-latency")
root = File.expand_path("..", __dir__)
system(File.join(root, "bench/ensure_packages.sh"), "time", "libc-bin", exception: true)
manifest = BenchCorpus.ensure!
big = File.join(root, "bench/cache/big")
Dir.mkdir(big) unless Dir.exist?(big)
file = File.join(big, "euc.#{mib}M")
unless File.exist?(file) && File.mtime(file) >= File.mtime(BenchCorpus::MANIFEST)
  File.binwrite(file, BenchCorpus.scale_to(File.binread(BenchCorpus.path(manifest["files"]["euc"])), mib << 20))
end
zum = [File.join(root, "exe/zum")]
uconv = system("command -v uconv >/dev/null") ? "uconv" : nil

# Wall seconds and peak RSS (MiB) of one run of cmd on file, output to /dev/null.
def measure(cmd, file)
  log = "/tmp/zum-cli-stream-#{Process.pid}.time"
  ok = system("/usr/bin/time", "-f", "%e %M", "-o", log, *cmd, file, out: File::NULL)
  raise "#{cmd.join(' ')} failed" unless ok

  wall, kib = File.read(log).split.map(&:to_f)
  [wall, kib / 1024]
ensure
  File.delete(log) if log && File.exist?(log)
end

def median(values) = values.sort[values.size / 2]

rows = [
  ["Shift_JIS", zum + ["-s"], %w[iconv -f EUC-JP -t SHIFT_JIS], %w[uconv -f EUC-JP -t Shift_JIS]],
  ["UTF-8 (named)", zum + ["--to=utf8", "--from=euc"], %w[iconv -f EUC-JP -t UTF-8], %w[uconv -f EUC-JP -t UTF-8]],
  ["UTF-8 (detected)", zum + ["--to=utf8"], %w[iconv -f EUC-JP -t UTF-8], nil]
]
puts "#{File.size(file) >> 20} MiB EUC-JP, #{runs} runs in turn (medians); load: #{`uptime`.strip}"
puts "| into | command | wall | peak RSS | iconv wall | iconv RSS | iconv / zum |#{uconv ? ' uconv wall | uconv RSS |' : ''}"
puts "|---|---|---:|---:|---:|---:|---:|#{uconv ? '---:|---:|' : ''}"
rows.each do |title, z, i, u|
  zs = []
  is = []
  us = []
  runs.times do
    zs << measure(z, file)
    is << measure(i, file)
    us << measure(u, file) if uconv && u
  end
  zw = median(zs.map(&:first))
  iw = median(is.map(&:first))
  line = format("| %s | `zum %s` | %.2f s | %.1f MiB | %.2f s | %.0f MiB | %.2f× |", title, z.drop(1).join(" "), zw,
                zs.map(&:last).max, iw, is.map(&:last).max, iw / zw)
  line += us.empty? ? (uconv ? " | |" : "") : format(" %.2f s | %.0f MiB |", median(us.map(&:first)), us.map(&:last).max)
  puts line
end
puts "load after: #{`uptime`.strip}"
exit unless latency

# The first byte of a line's conversion after the line is written to zum's
# open standard input, median and worst of 50 lines: UTF-8 input, which the
# first complete line decides, and EUC-JP named by --from (between EUC-JP and
# Shift_JIS undecided input waits for the detection window).
euc_line = File.binread(file, 4096).lines.find { |l| l.bytesize > 20 && !l.ascii_only? }
utf8_line = euc_line.dup.force_encoding(Encoding::EUC_JP).encode(Encoding::UTF_8).b
[[["--to=sjis"], utf8_line], [["-e"], utf8_line], [["--to=utf8", "--from=euc"], euc_line],
 [["-s", "--from=euc"], euc_line]].each do |args, line|
  IO.popen([RbConfig.ruby, "--disable-gems", *zum, *args], "r+b") do |pipe|
    pipe.write(line) # the first line also waits for Ruby to start: not counted
    pipe.flush
    pipe.readpartial(65_536)
    waits = Array.new(50) do
      t = Process.clock_gettime(Process::CLOCK_MONOTONIC)
      pipe.write(line)
      pipe.flush
      pipe.readpartial(65_536)
      Process.clock_gettime(Process::CLOCK_MONOTONIC) - t
    end
    puts format("first byte after a line, `zum %s`: median %.2f ms, worst %.2f ms", args.join(" "), median(waits) * 1e3,
                waits.max * 1e3)
  end
end
t = Process.clock_gettime(Process::CLOCK_MONOTONIC)
system("#{zum.join(' ')} -s #{file} | head -1 >/dev/null")
puts format("`zum -s FILE | head -1`: %.3f s", Process.clock_gettime(Process::CLOCK_MONOTONIC) - t)
