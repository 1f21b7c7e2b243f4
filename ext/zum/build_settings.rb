# Reads build_settings.txt and finds the sources and include folders of the
# core, for extconf.rb. CMakeLists.txt reads the same file the same way.
require "rbconfig"

module ZumBuildSettings
  DIR = __dir__

  Settings = Struct.new(:bindings, :flags, :file_flags, :sources, :include_dirs, :layers, keyword_init: true) do
    # The floor (an index into layers) of a source or header PATH.
    def layer_of(path) = layers.index { |folders| folders.include?(File.dirname(path)) }

    # The include folders a source is compiled with: those of its floor and
    # of the floors below, lowest first.
    def include_dirs_for(source)
      layers.first(layer_of(source) + 1).flatten.select { |dir| include_dirs.include?(dir) }
    end
  end

  module_function

  # True when +cpu+ (RbConfig's target_cpu) is an x86-64 one.
  def x86_64?(cpu) = %w[x86_64 amd64 x64].include?(cpu.to_s.downcase)

  # All paths relative to ext/zum. +cpu+ is the target's, as RbConfig names it.
  def load(dir = DIR, cpu: RbConfig::CONFIG["target_cpu"])
    bindings = []
    layers = []
    flags = []
    file_flags = Hash.new { |h, k| h[k] = [] }
    x86_64_only = [] # checked on every target, so that a wrong path shows anywhere
    File.foreach(File.join(dir, "build_settings.txt")).with_index(1) do |line, n|
      words = line.split
      next if words.empty? || words.first.start_with?("#")

      case words.shift
      when "layer" then layers << words
      when "binding" then bindings << words.fetch(0)
      when "flags" then flags.concat(words)
      when "file" then file_flags[words.shift].concat(words)
      when "x86_64"
        path = words.shift
        x86_64_only << path
        file_flags[path].concat(words) if x86_64?(cpu)
      else raise "build_settings.txt:#{n}: unknown line #{line.strip.inspect}"
      end
    end
    Dir.chdir(dir) do
      sources = Dir.glob("**/*.cpp").sort
      include_dirs = Dir.glob("**/*.h").map { |h| File.dirname(h) }.uniq.sort
      unknown = (bindings + file_flags.keys + x86_64_only) - sources
      raise "build_settings.txt: no source #{unknown.join(", ")}" unless unknown.empty?

      folders = (sources + Dir.glob("**/*.h")).map { |f| File.dirname(f) }.uniq.sort
      unplaced = folders - layers.flatten
      raise "build_settings.txt: no layer line names #{unplaced.join(", ")}" unless unplaced.empty?
      empty = layers.flatten - folders
      raise "build_settings.txt: layer lines name #{empty.join(", ")}, which hold no file" unless empty.empty?
      twice = layers.flatten.tally.select { |_, n| n > 1 }.keys
      raise "build_settings.txt: layer lines name #{twice.join(", ")} twice" unless twice.empty?

      Settings.new(bindings: bindings, flags: flags, file_flags: file_flags.to_h, sources: sources,
                   include_dirs: include_dirs, layers: layers)
    end
  end
end
