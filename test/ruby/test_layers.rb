require_relative "test_helper"
require_relative "../../ext/zum/build_settings"

# The floors of the core (the layer lines of build_settings.txt): every
# include of every source and header under ext/zum/ reaches a header of its
# own floor or of one below, no two folders include each other by any path,
# and only the binding at the top includes Ruby. The builds refuse an upward
# include of a source already; this names every one, those of headers and of
# relative paths included, which a build meets only through the sources that
# include them.
class TestLayers < Minitest::Test
  DIR = ZumBuildSettings::DIR
  SETTINGS = ZumBuildSettings.load

  # [file, header it includes, the folder of that header] for every quoted
  # include; the header is found as the compiler finds it: beside the file,
  # else by its path in the folders of the core.
  def includes
    headers = Dir.glob("**/*.h", base: DIR).group_by { |h| File.basename(h) }
    Dir.glob("**/*.{h,cpp}", base: DIR).sort.flat_map do |file|
      File.read(File.join(DIR, file)).scan(/^\s*#\s*include\s+"([^"]+)"/).map do |(name)|
        beside = File.join(File.dirname(file), name)
        found = if File.file?(File.join(DIR, beside))
                  [File.expand_path(beside, "/").delete_prefix("/")]
                else
                  headers.fetch(File.basename(name), []).select { |h| h.end_with?(name) }
                end
        assert_equal 1, found.size, "#{file} includes #{name}: found as #{found.inspect}"
        [file, name, File.dirname(found.first)]
      end
    end
  end

  def test_every_folder_includes_only_its_floor_and_those_below
    upward = includes.select { |file, _, folder| SETTINGS.layer_of("#{folder}/x") > SETTINGS.layer_of(file) }
    assert_empty upward.map { |file, name, folder| "#{file} includes #{name} of #{folder}/, a higher floor" }
  end

  def test_no_two_folders_include_each_other
    edges = Hash.new { |h, k| h[k] = [] }
    includes.each { |file, _, folder| edges[File.dirname(file)] |= [folder] unless File.dirname(file) == folder }
    reach = lambda do |from, seen = [from]|
      edges[from].each { |to| reach.call(to, seen << to) unless seen.include?(to) }
      seen
    end
    circles = edges.keys.flat_map { |a| edges[a].select { |b| reach.call(b).include?(a) }.map { |b| "#{a} <-> #{b}" } }
    assert_empty circles
  end

  def test_only_the_binding_includes_ruby
    floors = SETTINGS.layers
    assert_equal ["binding"], floors.last, "the binding is the top floor, alone"
    hosts = Dir.glob("**/*.{h,cpp}", base: DIR).reject { |f| f.start_with?("binding/") }.select do |f|
      File.read(File.join(DIR, f)).match?(/^\s*#\s*include\s+<ruby[.\/]/)
    end
    assert_empty hosts
  end
end
