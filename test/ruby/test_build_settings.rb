require_relative "test_helper"
require_relative "../../ext/zum/build_settings"
require "tmpdir"
require "fileutils"

# The gem builds on any target Ruby runs on: the instruction-set flags of the
# run-time-chosen kernels reach the compiler only where it is x86-64's.
class TestBuildSettings < Minitest::Test
  def test_kernel_isa_flags_only_for_x86_64_targets
    x86 = ZumBuildSettings.load(cpu: "x86_64")
    assert_includes x86.file_flags.fetch("decode/kernels/kernels_avx2.cpp"), "-mavx2"

    %w[aarch64 arm64 ppc64le riscv64 s390x].each do |cpu|
      other = ZumBuildSettings.load(cpu: cpu)
      isa_flags = (other.flags + other.file_flags.values.flatten).grep(/\A-m(avx|sse|bmi)/)
      assert_empty isa_flags, cpu
      assert_equal x86.sources, other.sources, "#{cpu}: the kernels are still compiled (to nothing)"
    end
  end

  # The settings name files as examples in their comments too: each of them,
  # like each line's PATH, is a file of the core.
  def test_every_file_the_settings_name_exists
    text = File.read(File.join(ZumBuildSettings::DIR, "build_settings.txt"))
    named = text.scan(%r{\b[\w.]+(?:/[\w.]+)+\.(?:cpp|h)\b}).uniq
    refute_empty named
    assert_empty named.reject { |f| File.file?(File.join(ZumBuildSettings::DIR, f)) }
  end

  # A line naming a source that does not exist is refused on every target,
  # also one whose flags that target does not take.
  def test_a_missing_source_is_refused_on_every_target
    Dir.mktmpdir("zum-settings") do |dir|
      FileUtils.mkdir_p(File.join(dir, "decode"))
      File.write(File.join(dir, "decode/loop.cpp"), "")
      ["binding decode/gone.cpp", "file decode/gone.cpp -O3", "x86_64 decode/gone.cpp -mavx2"].each do |line|
        File.write(File.join(dir, "build_settings.txt"), "flags -O2\n#{line}\n")
        %w[x86_64 aarch64].each do |cpu|
          error = assert_raises(RuntimeError, "#{line} on #{cpu}") { ZumBuildSettings.load(dir, cpu: cpu) }
          assert_includes error.message, "decode/gone.cpp"
        end
      end
    end
  end

  # Every folder of the core stands on exactly one floor, and a floor names
  # only folders that hold files; a source sees its floor and those below.
  def test_floors_place_every_folder_once
    Dir.mktmpdir("zum-settings") do |dir|
      %w[low/a.h high/b.cpp].each do |f|
        FileUtils.mkdir_p(File.join(dir, File.dirname(f)))
        File.write(File.join(dir, f), "")
      end
      {
        "layer low" => "no layer line names high",
        "layer low\nlayer high gone" => "gone, which hold no file",
        "layer low high\nlayer high" => "high twice"
      }.each do |lines, message|
        File.write(File.join(dir, "build_settings.txt"), "#{lines}\n")
        error = assert_raises(RuntimeError, lines) { ZumBuildSettings.load(dir) }
        assert_includes error.message, message
      end
      File.write(File.join(dir, "build_settings.txt"), "layer low\nlayer high\n")
      assert_equal ["low"], ZumBuildSettings.load(dir).include_dirs_for("high/b.cpp")
    end
  end

  # The codec layer sits below both engines: its files include one another
  # and the standard library only, never a header of a folder above it, and
  # no host header.
  def test_codec_layer_includes_nothing_above_it
    dir = File.expand_path("../../ext/zum/codec", __dir__)
    own = Dir.children(dir)
    refute_empty own
    own.each do |name|
      File.read(File.join(dir, name)).scan(/^\s*#\s*include\s+([<"])([^">]+)[">]/).each do |kind, header|
        if kind == '"'
          assert_includes own, header, "codec/#{name} includes #{header}"
        else
          refute_match(/ruby/, header, "codec/#{name} includes <#{header}>")
        end
      end
    end
  end
end
