# Builds the C++ benchmark programs of bench/ into bench/cache/build/, with the
# host-free core (every .cpp of ext/zum/{module,decode,encode} except the Ruby
# binding) compiled in, using the compiler flags of the extension build.
#
#   ruby bench/build.rb peers|callgrind_driver     # prints the program's path
#
# ZUM_BENCH_CORE_ROOT=DIR takes the core from DIR/ext/zum instead (a tree
# unpacked from another revision, for before/after figures); the program is
# then named NAME-BASENAME(DIR).
require "fileutils"
require "open3"
require "shellwords"

module BenchBuild
  ROOT = File.expand_path("..", __dir__)
  CORE_ROOT = File.expand_path(ENV["ZUM_BENCH_CORE_ROOT"] || ROOT)
  OUT = File.join(__dir__, "cache", "build")
  SUBDIRS = %w[module decode encode].freeze
  LIBS = {
    "peers" => ["-lbenchmark", "-lpthread", *`pkg-config --libs icu-uc 2>/dev/null`.split],
    "callgrind_driver" => [],
  }.freeze

  module_function

  def core_sources
    SUBDIRS.flat_map { |d| Dir.glob(File.join(CORE_ROOT, "ext", "zum", d, "*.cpp")).sort }
           .reject { |f| File.basename(f) == "zum_module.cpp" }
  end

  def core_headers
    SUBDIRS.flat_map { |d| Dir.glob(File.join(CORE_ROOT, "ext", "zum", d, "*.h")) }
  end

  # The CXXFLAGS of the extension's Makefile as rake-compiler generated it
  # (less dependency-file flags); -O2 -g when there is no Makefile yet.
  def ext_cxxflags
    mf = Dir.glob(File.join(ROOT, "tmp", "*", "zum", "*", "Makefile")).max_by { |f| File.mtime(f) }
    if mf
      out, st = Open3.capture2("make", "-s", "-C", File.dirname(mf), "--no-print-directory",
                               "--eval=zum-bench-flags: ; @echo $(CXXFLAGS)", "zum-bench-flags")
      if st.success?
        flags = out.split.reject { |f| %w[-MMD -MP].include?(f) }
        return flags unless flags.empty?
      end
    end
    %w[-O2 -g -std=c++17]
  end

  # Builds bench/NAME.cpp; returns [path, with_core?]. Without the core only
  # the peers can be built (ZUM_BENCH_NO_CORE).
  def build(name, allow_no_core: false)
    FileUtils.mkdir_p(OUT)
    exe = File.join(OUT, CORE_ROOT == ROOT ? name : "#{name}-#{File.basename(CORE_ROOT)}")
    main = File.join(__dir__, "#{name}.cpp")
    inputs = [main, *core_sources, *core_headers, __FILE__]
    stamp = "#{exe}.flags"
    flags = ext_cxxflags
    flags << "-std=c++17" unless flags.any? { |f| f.start_with?("-std=") }
    inc = SUBDIRS.map { |d| "-I#{File.join(CORE_ROOT, 'ext', 'zum', d)}" }
    cmd = ["g++", *flags, *inc, main, *core_sources, "-o", exe, *LIBS.fetch(name)]
    if File.exist?(exe) && File.exist?(stamp) && File.read(stamp) == cmd.shelljoin &&
       inputs.all? { |f| File.mtime(f) <= File.mtime(exe) }
      return [exe, !File.read(stamp).include?("ZUM_BENCH_NO_CORE")]
    end
    out, st = Open3.capture2e(*cmd)
    if st.success? && !core_sources.empty?
      File.write(stamp, cmd.shelljoin)
      return [exe, true]
    end
    raise "bench/build.rb: #{name} failed to build:\n#{out}" unless allow_no_core
    warn "bench/build.rb: the core does not build yet; #{name} runs without it" unless core_sources.empty?
    cmd = ["g++", "-O2", "-g", "-std=c++17", "-DZUM_BENCH_NO_CORE", main, "-o", exe, *LIBS.fetch(name)]
    out, st = Open3.capture2e(*cmd)
    raise "bench/build.rb: #{name} failed to build:\n#{out}" unless st.success?
    File.write(stamp, cmd.shelljoin)
    [exe, false]
  end
end

if $PROGRAM_NAME == __FILE__
  puts BenchBuild.build(ARGV.fetch(0, "peers"), allow_no_core: ARGV[0] != "callgrind_driver").first
end
