require_relative "test_helper"
require "open3"
require "tmpdir"
require "fileutils"

# bin/zum, the checkout's launcher, rebuilds the extension (through
# bin/setup) when anything under ext/zum is newer than zum.so, at any depth,
# and otherwise goes straight to the command. Run in a copy of the checkout
# whose bin/setup only notes that it was called, so that each case shows the
# launcher's decision without a build.
class TestCheckoutLauncher < Minitest::Test
  ROOT = File.expand_path("../..", __dir__)
  SJIS = "日本語\n".encode("Shift_JIS").b
  EUC = "日本語\n".encode("EUC-JP").b

  def setup
    @dir = Dir.mktmpdir("zum-launcher")
    FileUtils.mkdir_p(File.join(@dir, "bin"))
    FileUtils.cp(File.join(ROOT, "bin/zum"), File.join(@dir, "bin/zum"))
    File.write(File.join(@dir, "bin/setup"), "#!/bin/sh\necho called >> \"$(dirname \"$0\")/../setup-calls\"\n")
    File.chmod(0o755, File.join(@dir, "bin/setup"))
    %w[exe lib ext].each { |d| FileUtils.cp_r(File.join(ROOT, d), @dir) }
    @built = Time.now - 100
  end

  def teardown
    FileUtils.rm_rf(@dir)
  end

  def path(relative) = File.join(@dir, relative)

  # Every file and folder under ext/zum older than zum.so, as after a build.
  def age_the_tree
    older = @built - 50
    Dir.glob(path("ext/zum/**/*")).push(path("ext/zum")).each { |f| File.utime(older, older, f) }
    File.utime(@built, @built, path("lib/zum/zum.so"))
    FileUtils.rm_f(path("setup-calls"))
  end

  # Runs the launcher as a user does; true when it called bin/setup.
  def launcher_rebuilds?
    out, err, status = Open3.capture3(path("bin/zum"), "-e", stdin_data: SJIS, binmode: true, chdir: @dir)
    assert status.success?, err
    assert_equal EUC, out
    File.exist?(path("setup-calls"))
  end

  def test_rebuilds_when_anything_under_ext_zum_is_newer_than_the_build
    newer = ->(file) { File.utime(@built + 10, @built + 10, path(file)) }
    changes = {
      "nothing" => nil,
      "a nested source" => -> { newer.("ext/zum/decode/kernels/kernels_avx2.cpp") },
      "a nested header" => -> { newer.("ext/zum/decode/kernels/block_kernels.h") },
      "a source" => -> { newer.("ext/zum/transcode/transcode.cpp") },
      "a header" => -> { newer.("ext/zum/state/conv_state.h") },
      "the build settings" => -> { newer.("ext/zum/build_settings.txt") },
      "extconf.rb" => -> { newer.("ext/zum/extconf.rb") },
      "a source added" => lambda {
        File.write(path("ext/zum/decode/kernels/added.cpp"), "")
        File.utime(@built - 50, @built - 50, path("ext/zum/decode/kernels/added.cpp"))
        newer.("ext/zum/decode/kernels")
      },
      "a header removed" => lambda {
        File.delete(path("ext/zum/decode/kernels/block_kernels.h"))
        newer.("ext/zum/decode/kernels")
      }
    }
    decisions = changes.to_h do |name, change|
      age_the_tree
      change&.call
      [name, launcher_rebuilds?]
    end
    expected = changes.keys.to_h { |name| [name, name != "nothing"] }
    assert_equal expected, decisions
  end
end
