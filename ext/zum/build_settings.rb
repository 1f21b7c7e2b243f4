# Reads build_settings.txt and finds the sources and include folders of the
# core, for extconf.rb. CMakeLists.txt reads the same file the same way.
module ZumBuildSettings
  DIR = __dir__

  Settings = Struct.new(:bindings, :flags, :file_flags, :sources, :include_dirs, keyword_init: true)

  module_function

  # All paths relative to ext/zum.
  def load(dir = DIR)
    bindings = []
    flags = []
    file_flags = Hash.new { |h, k| h[k] = [] }
    File.foreach(File.join(dir, "build_settings.txt")).with_index(1) do |line, n|
      words = line.split
      next if words.empty? || words.first.start_with?("#")

      case words.shift
      when "binding" then bindings << words.fetch(0)
      when "flags" then flags.concat(words)
      when "file" then file_flags[words.shift].concat(words)
      else raise "build_settings.txt:#{n}: unknown line #{line.strip.inspect}"
      end
    end
    Dir.chdir(dir) do
      sources = Dir.glob("**/*.cpp").sort
      include_dirs = Dir.glob("**/*.h").map { |h| File.dirname(h) }.uniq.sort
      unknown = (bindings + file_flags.keys) - sources
      raise "build_settings.txt: no source #{unknown.join(", ")}" unless unknown.empty?

      Settings.new(bindings: bindings, flags: flags, file_flags: file_flags.to_h, sources: sources,
                   include_dirs: include_dirs)
    end
  end
end
