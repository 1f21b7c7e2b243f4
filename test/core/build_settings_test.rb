# Registered in CTest by CMakeLists.txt: the core CMake compiled is the one
# extconf.rb compiles. Both read ext/zum/build_settings.txt, each with its own
# reader; CMake writes what it read to ARGV[0], compared here with what
# build_settings.rb (the reader of extconf.rb) makes of the same file.
require_relative "../../ext/zum/build_settings"

cmake = Hash.new { |h, k| h[k] = [] }
File.foreach(ARGV.fetch(0)) do |line|
  key, value = line.chomp.split(" ", 2)
  cmake[key] << value.to_s
end
gem = ZumBuildSettings.load(ARGV.fetch(1))

expected = {
  "source" => (gem.sources - gem.bindings).sort,
  "include" => gem.include_dirs.sort,
  "flags" => [gem.flags.join(" ")],
  "file" => gem.file_flags.map { |f, flags| "#{f} #{flags.join(" ")}" }.sort,
  "includes" => (gem.sources - gem.bindings).map { |f| "#{f} #{gem.include_dirs_for(f).join(" ")}" }.sort,
}
got = expected.keys.to_h { |k| [k, k == "flags" ? cmake[k] : cmake[k].sort] }
differ = expected.keys.reject { |k| expected[k] == got[k] }
differ.each { |k| warn "#{k}: extconf.rb #{expected[k].inspect}\n#{" " * k.size}  CMake     #{got[k].inspect}" }
abort "build settings: CMake and extconf.rb read ext/zum/build_settings.txt differently" unless differ.empty?
puts "build settings: #{expected["source"].size} sources, #{expected["include"].size} include folders by floor, " \
     "#{gem.flags.size} flags, #{gem.file_flags.size} per-file entries: the same in both builds"
