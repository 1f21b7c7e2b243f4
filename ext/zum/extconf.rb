require "mkmf"

SUBDIRS = %w[module decode encode].freeze

# mkmf builds flat objects named by basename; make finds the sources through VPATH.
$srcs = SUBDIRS.flat_map do |dir|
  Dir.glob(File.join($srcdir, dir, "*.cpp")).sort.map { |f| File.join(dir, File.basename(f)) }
end
SUBDIRS.each do |dir|
  $VPATH << "$(srcdir)/#{dir}"
  $INCFLAGS << " -I$(srcdir)/#{dir}"
end
$CXXFLAGS << " -std=c++17 -O2 -Wall -Wextra -Wno-unused-parameter"
$CXXFLAGS << " -fvisibility=hidden -fvisibility-inlines-hidden" # export only what is marked
$CXXFLAGS << " -MMD -MP"
$cleanfiles << "*.d"
if enable_config("sanitize", ENV["ZUM_SANITIZE"] == "1")
  san = " -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  $CXXFLAGS << san << " -O1 -g"
  $LDFLAGS << san
end
create_makefile("zum/zum")
File.open("Makefile", "a") { |mf| mf.puts "\n-include $(OBJS:.#{$OBJEXT}=.d)" }
