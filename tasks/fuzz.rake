require "etc"
require "fileutils"

# libFuzzer targets over the host-free core (fuzz/fuzz_<target>.cpp), built by
# the root CMakeLists.txt with clang++ under ASan and UBSan into build/fuzz.
# The g++ builds of the core tests (rake core_test) replay the seed corpora
# through the same targets in CTest. Crashes go to fuzz/findings/.
#
#   rake fuzz TARGET=zum SECONDS=600 JOBS=8   (or bin/fuzz zum 600 8)
#   rake fuzz_smoke                           short run of every target (in check)
module ZumFuzz
  ROOT = File.expand_path("..", __dir__)
  BUILD = File.join(ROOT, "build/fuzz")
  TARGETS = %w[zum guess fast_path block_kernels transcode detect parallel split_points grammars].freeze
  SMOKE_SECONDS = 20

  extend FileUtils
  module_function

  def binary(target) = File.join(BUILD, "fuzz_#{target}")
  def seeds(target) = File.join(ROOT, "fuzz/corpus", target)
  def work_corpus(target) = File.join(BUILD, "corpus", target)
  def findings = File.join(ROOT, "fuzz/findings")

  def jobs = Integer(ENV.fetch("ZUM_JOBS", [Etc.nprocessors - 1, 1].max))

  def build_fuzzers
    sh "cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_CXX_COMPILER=clang++", "-DZUM_TESTS=OFF", out: File::NULL
    sh "cmake", "--build", BUILD, "--parallel", jobs.to_s, *TARGETS.flat_map { |t| ["--target", "fuzz_#{t}"] }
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

desc "Build the libFuzzer targets (clang++, ASan, UBSan) into build/fuzz"
task :fuzz_build do
  ZumFuzz.build_fuzzers
end

desc "Fuzz one target: rake fuzz TARGET=zum|guess|fast_path SECONDS=60 JOBS=1 MAX_LEN=4096"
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
