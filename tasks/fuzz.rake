require "etc"
require "fileutils"

# libFuzzer targets over the host-free core (fuzz/fuzz_<target>.cpp), built with
# clang++ under ASan and UBSan into fuzz/build/. Crashes go to fuzz/findings/.
#
#   rake fuzz TARGET=zum SECONDS=600 JOBS=8   (or bin/fuzz zum 600 8)
#   rake fuzz_smoke                           short run of every target (in check)
#   rake fuzz_replay                          seeds through a g++ build without libFuzzer
module ZumFuzz
  ROOT = File.expand_path("..", __dir__)
  BUILD = File.join(ROOT, "fuzz/build")
  TARGETS = %w[zum guess fast_path].freeze
  SMOKE_SECONDS = 20
  CORE_SOURCES = Dir.glob(File.join(ROOT, "ext/zum/{module,decode,encode}/*.cpp")).sort
                    .reject { |f| File.basename(f) == "zum_module.cpp" }
  HEADERS = Dir.glob(File.join(ROOT, "ext/zum/**/*.h")) + Dir.glob(File.join(ROOT, "fuzz/*.h"))
  INCLUDES = %w[module decode encode].map { |d| "-I#{ROOT}/ext/zum/#{d}" }
  SANITIZE = %w[-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer].freeze
  FLAGS = (%w[-std=c++17 -g -O1 -Wall -Wextra -Wno-unused-parameter] + SANITIZE).freeze

  extend FileUtils
  module_function

  def binary(target, flavour = "fuzz") = File.join(BUILD, "#{flavour}_#{target}")
  def seeds(target) = File.join(ROOT, "fuzz/corpus", target)
  def work_corpus(target) = File.join(BUILD, "corpus", target)
  def findings = File.join(ROOT, "fuzz/findings")

  def jobs = [Etc.nprocessors, 1].max

  # Compiles the core once per flavour (objects in parallel), then links each target.
  def build(flavour, compiler, extra)
    objdir = File.join(BUILD, "obj-#{flavour}")
    FileUtils.mkdir_p(objdir)
    stamp = HEADERS.map { |h| File.mtime(h) }.max
    objects = CORE_SOURCES.map do |src|
      obj = File.join(objdir, File.basename(src, ".cpp") + ".o")
      [src, obj, !File.exist?(obj) || File.mtime(obj) < [File.mtime(src), stamp].max]
    end
    stale = objects.select(&:last)
    stale.each_slice(jobs) do |slice|
      threads = slice.map do |src, obj, _|
        Thread.new { system(compiler, *FLAGS, *extra[:core], *INCLUDES, "-c", src, "-o", obj) }
      end
      raise "fuzz: compiling the core failed" unless threads.map(&:value).all?
    end
    TARGETS.each do |t|
      out = binary(t, flavour)
      inputs = [File.join(ROOT, "fuzz/fuzz_#{t}.cpp"), *extra[:main]]
      newest = (inputs + objects.map { |o| o[1] } + HEADERS).map { |f| File.mtime(f) }.max
      next if File.exist?(out) && File.mtime(out) >= newest
      sh compiler, *FLAGS, *extra[:link], *INCLUDES, *inputs, *objects.map { |o| o[1] }, "-o", out
    end
  end

  def build_fuzzers
    build("fuzz", "clang++", core: %w[-fsanitize=fuzzer-no-link], link: %w[-fsanitize=fuzzer], main: [])
  end

  def build_replay
    build("replay", "g++", core: [], link: [], main: [File.join(ROOT, "fuzz/replay_main.cpp")])
  end

  # Runs one target; with jobs > 1 in libFuzzer's fork mode. Raises on a finding.
  def run(target, seconds:, jobs: 1, max_len: 4096, extra: [])
    raise "fuzz: unknown target #{target} (#{TARGETS.join(", ")})" unless TARGETS.include?(target)
    FileUtils.mkdir_p([work_corpus(target), findings])
    args = [binary(target), "-max_total_time=#{seconds}", "-timeout=10", "-rss_limit_mb=2048",
            "-max_len=#{max_len}", "-print_final_stats=1", "-artifact_prefix=#{findings}/#{target}-"]
    dict = File.join(ROOT, "fuzz/#{target}.dict")
    args << "-dict=#{dict}" if File.exist?(dict)
    args << "-fork=#{jobs}" << "-ignore_crashes=0" if jobs > 1
    args.concat(extra) << work_corpus(target) << seeds(target)
    env = { "ASAN_OPTIONS" => "detect_leaks=1:abort_on_error=1:symbolize=1",
            "UBSAN_OPTIONS" => "print_stacktrace=1:halt_on_error=1" }
    sh(env, *args)
  end
end

desc "Build the libFuzzer targets (clang++, ASan, UBSan) into fuzz/build"
task :fuzz_build do
  ZumFuzz.build_fuzzers
end

desc "Fuzz one target: rake fuzz TARGET=zum|guess SECONDS=60 JOBS=1 MAX_LEN=4096"
task fuzz: :fuzz_build do
  ZumFuzz.run(ENV.fetch("TARGET", "zum"), seconds: Integer(ENV.fetch("SECONDS", "60")),
                                          jobs: Integer(ENV.fetch("JOBS", "1")),
                                          max_len: Integer(ENV.fetch("MAX_LEN", "4096")))
end

desc "Short libFuzzer run of every target (about #{ZumFuzz::SMOKE_SECONDS} s each)"
task fuzz_smoke: :fuzz_build do
  ZumFuzz::TARGETS.each { |t| ZumFuzz.run(t, seconds: ZumFuzz::SMOKE_SECONDS) }
  puts "fuzz smoke: #{ZumFuzz::TARGETS.size} passed, 0 failed"
end

desc "Replay the seed corpus through a g++ build of the targets (no libFuzzer)"
task :fuzz_replay do
  ZumFuzz.build_replay
  ZumFuzz::TARGETS.each do |t|
    sh({ "ASAN_OPTIONS" => "detect_leaks=1:abort_on_error=1" }, ZumFuzz.binary(t, "replay"), ZumFuzz.seeds(t))
  end
end

task check: %i[fuzz_replay fuzz_smoke]
