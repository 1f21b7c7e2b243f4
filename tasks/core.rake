require "etc"

# C++ tests of the host-free core (test/core, GoogleTest), built into build/core.
CORE_BUILD_DIR = File.expand_path("../build/core", __dir__)

desc "Build and run the C++ core tests (GoogleTest, under ASan and UBSan)"
task :core_test do
  src = File.expand_path("../test/core", __dir__)
  jobs = [Etc.nprocessors - 1, 1].max
  sh "cmake", "-S", src, "-B", CORE_BUILD_DIR, "-DCMAKE_BUILD_TYPE=RelWithDebInfo", out: File::NULL
  sh "cmake", "--build", CORE_BUILD_DIR, "--parallel", jobs.to_s
  sh({ "ASAN_OPTIONS" => "detect_leaks=1:abort_on_error=1",
       "UBSAN_OPTIONS" => "print_stacktrace=1:halt_on_error=1" },
     "ctest", "--test-dir", CORE_BUILD_DIR, "--output-on-failure", "-j", jobs.to_s)
end

task check: :core_test
