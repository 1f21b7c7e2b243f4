require "etc"
require "fileutils"

# C++ tests of the host-free core: the root CMakeLists.txt under ASan and
# UBSan, built twice, with the SIMD paths (build/core) and with them compiled
# out (build/scalar, ZUM_NO_SIMD: what a machine without SSE2 runs). CTest runs
# the GoogleTest suites and replays the seed corpus of every fuzz target.
module ZumCore
  ROOT = File.expand_path("..", __dir__)
  BUILDS = { simd: File.join(ROOT, "build/core"), scalar: File.join(ROOT, "build/scalar") }.freeze

  extend FileUtils

  module_function

  def jobs = Integer(ENV.fetch("ZUM_JOBS", [Etc.nprocessors - 1, 1].max))

  def build_and_test(kind)
    dir = BUILDS.fetch(kind)
    simd = kind == :simd ? "OFF" : "ON"
    sh "cmake", "-S", ROOT, "-B", dir, "-DZUM_NO_SIMD=#{simd}", out: File::NULL
    sh "cmake", "--build", dir, "--parallel", jobs.to_s
    sh({ "ASAN_OPTIONS" => "detect_leaks=1:abort_on_error=1",
         "UBSAN_OPTIONS" => "print_stacktrace=1:halt_on_error=1" },
       "ctest", "--test-dir", dir, "--output-on-failure", "--no-tests=error", "-j", jobs.to_s)
  end
end

desc "Build and run the C++ core tests and the fuzz seed replay (SIMD build, ASan, UBSan)"
task core_test: :fixtures do
  ZumCore.build_and_test(:simd)
end

desc "The same with the SIMD paths compiled out (ZUM_NO_SIMD)"
task core_test_scalar: :fixtures do
  ZumCore.build_and_test(:scalar)
end
