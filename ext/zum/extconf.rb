require "mkmf"
require_relative "build_settings"

# Sources, include folders and flags come from build_settings.txt, which the
# CMake build of the tests reads too.
settings = ZumBuildSettings.load

# mkmf builds flat objects named by basename; make finds the sources through VPATH.
basenames = settings.sources.map { |f| File.basename(f, ".cpp") }
clash = basenames.select { |b| basenames.count(b) > 1 }.uniq
abort "extconf.rb: sources share a basename: #{clash.join(", ")}" unless clash.empty?
$srcs = settings.sources
settings.sources.map { |f| File.dirname(f) }.uniq.each { |dir| $VPATH << "$(srcdir)/#{dir}" }
settings.include_dirs.each { |dir| $INCFLAGS << " -I$(srcdir)/#{dir}" }
$CXXFLAGS << " " << settings.flags.join(" ")
$CXXFLAGS << " -MMD -MP"
# The core needs nothing of the C++ runtime library: not linking it spares
# every start of the command the loading of libstdc++.
$LDFLAGS << " -Wl,--as-needed"
$cleanfiles << "*.d"
if enable_config("sanitize", ENV["ZUM_SANITIZE"] == "1")
  san = " -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  # No red zones around stack variables: Ruby raises by a longjmp that ASan
  # does not see, which would leave the red zones of the frames it skips
  # poisoned, and Ruby's own code (not instrumented) later trips over them
  # where its stack reaches. Heap and global checks stay; the fuzz targets
  # and the core tests check the stack.
  $CXXFLAGS << san << " --param=asan-stack=0 -O1 -g"
  $LDFLAGS << san
end
create_makefile("zum/zum")
File.open("Makefile", "a") do |mf|
  mf.puts "\n-include $(OBJS:.#{$OBJEXT}=.d)"
  # Flags of single sources, as target-specific variables of GNU make.
  settings.file_flags.each do |src, flags|
    mf.puts "#{File.basename(src, ".cpp")}.#{$OBJEXT}: CXXFLAGS += #{flags.join(" ")}"
  end
end
