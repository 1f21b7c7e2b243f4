require "mkmf"
require_relative "build_settings"

# Sources, include folders (by floor) and flags come from build_settings.txt,
# which the CMake build of the tests reads too.
settings = ZumBuildSettings.load

# mkmf builds flat objects named by basename; make finds the sources through VPATH.
basenames = settings.sources.map { |f| File.basename(f, ".cpp") }
clash = basenames.select { |b| basenames.count(b) > 1 }.uniq
abort "extconf.rb: sources share a basename: #{clash.join(", ")}" unless clash.empty?
$srcs = settings.sources
settings.sources.map { |f| File.dirname(f) }.uniq.each { |dir| $VPATH << "$(srcdir)/#{dir}" }
$CXXFLAGS << " " << settings.flags.join(" ")
$CXXFLAGS << " -MMD -MP"
# The core needs nothing of the C++ runtime library: not linking it spares
# every start of the command the loading of libstdc++.
$LDFLAGS << " -Wl,--as-needed"
$cleanfiles << "*.d"

# What zum.so shows the dynamic linker: Init_zum, which Ruby calls, and the
# data the core publishes under these names, the kana tables cv, dv and ev,
# the narrowing table fv and the int iso8859_f_save. The version script
# makes the link export exactly these, at the version ZUM, whatever else a
# unit gives default visibility (the sanitizers give their __odr_asan.*
# symbols of these data). The sources mark the same names ZUM_EXPORT, since
# -fvisibility=hidden hides everything else before the link.
EXPORTS = %w[Init_zum cv dv ev fv iso8859_f_save].freeze
version_script = "zum.map"
File.write(version_script, "ZUM {\n  global: #{EXPORTS.map { |name| "#{name};" }.join(" ")}\n  local: *;\n};\n")
$distcleanfiles << version_script
version_flag = "-Wl,--version-script=#{version_script}"
$DLDFLAGS << " " << version_flag if try_ldflags(version_flag)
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
  mf.puts "$(DLLIB): #{version_script}"
  # Flags of single sources, as target-specific variables of GNU make.
  settings.file_flags.each do |src, flags|
    mf.puts "#{File.basename(src, ".cpp")}.#{$OBJEXT}: CXXFLAGS += #{flags.join(" ")}"
  end
  # Each source sees the include folders of its floor and those below only
  # (build_settings.txt), so that an include of a higher floor fails here.
  settings.sources.each do |src|
    dirs = settings.include_dirs_for(src).map { |dir| "-I$(srcdir)/#{dir}" }
    mf.puts "#{File.basename(src, ".cpp")}.#{$OBJEXT}: INCFLAGS += #{dirs.join(" ")}"
  end
end
