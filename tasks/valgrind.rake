require "fileutils"
require "rexml/document"

# Memory checking of the extension with valgrind (not part of check: it takes
# minutes). Debian's Ruby is built without valgrind support, so a plain run
# reports thousands of errors of the interpreter's own conservative GC, and
# every string alive at exit as lost. The report is filtered instead: an error
# or a definite leak counts when its innermost frame outside libc, the dynamic
# loader and valgrind's preload library lies in zum.so. Blocks that libruby
# allocated for zum.so (its method entries, result strings still referenced at
# exit) are lost only because Ruby 3.1 frees no objects at exit; they are
# listed apart, and rake leak_check shows that nothing grows while running.
#
#   rake valgrind                      the Ruby suites but the slow ones below
#   rake valgrind TESTS="test/ruby/test_threads.rb test/ruby/test_kana.rb"
#   rake leak_check                    live objects and RSS over 100,000 calls
#   rake asan_suite                    the Ruby suites against an ASan/UBSan build
module ZumValgrind
  ROOT = File.expand_path("..", __dir__)
  OUT = File.join(ROOT, "build/valgrind")
  # GC.stress, subprocesses and a gem build are far too slow under valgrind
  # and exercise nothing of the extension that the other suites do not.
  SKIP = %w[test_gc_stress.rb test_cli.rb test_gem_install.rb].freeze
  OUTSIDE = %r{/(libc\.so[^/]*|libc-[^/]*|ld-linux[^/]*|vgpreload_[^/]*)$}

  module_function

  def frames(error)
    stack = error.get_elements("stack").first
    return [] unless stack

    stack.get_elements("frame").map do |f|
      { obj: f.elements["obj"]&.text.to_s, fn: f.elements["fn"]&.text.to_s,
        where: [f.elements["file"]&.text, f.elements["line"]&.text].compact.join(":") }
    end
  end

  # [counted errors, all errors by kind]
  def analyse(files)
    counted = []
    kinds = Hash.new(0)
    files.each do |file|
      text = File.read(file)
      # A child forked by a test (to run iconv, python, ...) leaves a file that
      # its exec cut short; it ran no extension code.
      next unless text.include?("</valgrindoutput>")

      doc = REXML::Document.new(text)
      doc.elements.each("valgrindoutput/error") do |e|
        kind = e.elements["kind"].text
        kinds[kind] += 1
        fs = frames(e)
        inner = fs.find { |f| !f[:obj].match?(OUTSIDE) }
        next unless kind == "Leak_DefinitelyLost" || !kind.start_with?("Leak_")

        if inner && inner[:obj].end_with?("/zum.so")
          counted << [kind, fs]
        elsif kind.start_with?("Leak_") && fs.any? { |f| f[:obj].end_with?("/zum.so") }
          kinds["Leak_DefinitelyLost allocated by libruby for zum.so"] += 1
        end
      end
    end
    [counted, kinds]
  end
end

desc "Run a sample of the Ruby suites under valgrind memcheck, counting errors in zum.so (TESTS=...)"
task valgrind: :compile do
  tests = ENV["TESTS"]&.split || Dir.glob(File.join(ZumValgrind::ROOT, "test/ruby/test_*.rb")).sort
                                       .reject { |f| ZumValgrind::SKIP.include?(File.basename(f)) || f.end_with?("test_helper.rb") }
  FileUtils.rm_rf(ZumValgrind::OUT)
  FileUtils.mkdir_p(ZumValgrind::OUT)
  script = "#{tests.map { |f| File.expand_path(f, ZumValgrind::ROOT) }.inspect}.each { |f| require f }"
  started = Time.now
  sh "valgrind", "--tool=memcheck", "--xml=yes", "--xml-file=#{ZumValgrind::OUT}/memcheck.%p.xml",
     "--error-limit=no", "--num-callers=40", "--leak-check=full", "--show-leak-kinds=definite",
     "--trace-children=no", RbConfig.ruby, "-I#{ZumValgrind::ROOT}/lib", "-I#{ZumValgrind::ROOT}/test/ruby",
     "-e", script
  counted, kinds = ZumValgrind.analyse(Dir.glob("#{ZumValgrind::OUT}/memcheck.*.xml"))
  puts format("valgrind: %d test files in %.0f s; all records by kind: %s", tests.size, Time.now - started,
              kinds.sort.map { |k, n| "#{k} #{n}" }.join(", "))
  counted.first(20).each do |kind, fs|
    puts "  #{kind}: " + fs.first(8).map { |f| "#{f[:fn]} (#{f[:where].empty? ? File.basename(f[:obj]) : f[:where]})" }.join(" < ")
  end
  puts "valgrind: #{counted.size} errors and definite leaks in zum.so"
  abort "valgrind: errors in zum.so" unless counted.empty?
end

desc "Live strings and RSS stay flat over 100,000 conversions"
task leak_check: :compile do
  ruby "-I#{ZumValgrind::ROOT}/lib", "-e", <<~'RUBY'
    require "zum"
    cases = [["-e", "\e$B0!4A\e(B abc\n" * 20], ["-s -f5 -c", "\xA4\xA2\xB0\xA1 x\n".b * 30],
             ["-S -f1 -c", "\xB1".b * 200], ["-mB -S", "sbKz" * 50], ["", "=?x?Q?=41?= " * 20]]
    rss = -> { File.read("/proc/self/status")[/VmRSS:\s+(\d+)/, 1].to_i }
    strings = -> { GC.start; ObjectSpace.count_objects[:T_STRING] }
    run = ->(n) { n.times { |i| o, s = cases[i % cases.size]; ZUM.zum(o, s); ZUM.guess(s) } }
    run.(20_000)
    s0, r0 = strings.(), rss.()
    run.(100_000)
    s1, r1 = strings.(), rss.()
    puts "leak_check: 100000 calls: live strings #{s0} -> #{s1}, RSS #{r0} -> #{r1} kB"
    abort "leak_check: growing" if s1 - s0 > 1000 || r1 - r0 > 8192
  RUBY
end

desc "The Ruby suites against an ASan and UBSan build of the extension, made apart in build/asan"
task :asan_suite do
  dir = File.join(ZumValgrind::ROOT, "build/asan")
  FileUtils.rm_rf(dir)
  FileUtils.mkdir_p(dir)
  Dir.chdir(ZumValgrind::ROOT) do
    # One tar reads the whole list: xargs would split a long list over
    # several archives, of which the reading tar takes only the first.
    sh "git ls-files -z | tar --null -T - -cf - | tar -xf - -C #{dir}", verbose: false
  end
  Dir.chdir(dir) do
    sh "rake", "compile", "--", "--enable-sanitize", out: File::NULL
    # Ruby's threads trip ASan's own alternate signal stack; the binding's
    # subprocess and gem-build suites run no extension code in this process
    # (and a command run under an address-space limit has no room for ASan's
    # shadow); the linkage and wide-code suites check the release build's
    # symbols and objects, which the sanitizers add to.
    env = { "LD_PRELOAD" => `g++ -print-file-name=libasan.so`.strip,
            "ASAN_OPTIONS" => "detect_leaks=0:use_sigaltstack=0:abort_on_error=1",
            "UBSAN_OPTIONS" => "halt_on_error=1:print_stacktrace=1" }
    files = Dir.glob("test/ruby/test_*.rb").sort.reject do |f|
      f.match?(/test_(cli|cli_failures|gem_install|helper|extension_linkage|wide_code)\.rb$/)
    end
    sh env, RbConfig.ruby, "-Itest/ruby", "-Ilib", "-e", "#{files.inspect}.each { |f| require File.expand_path(f) }"
  end
end
