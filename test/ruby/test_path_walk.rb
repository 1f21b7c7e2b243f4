require_relative "test_helper"
require "tmpdir"
require "fileutils"
require "zum/cli"

# The command line's own path walk (one folder at a time, links resolved by
# hand) against the kernel's: in a tree of folders, files and links of every
# kind (relative, absolute, up with .., chains, loops, dangling), a random
# path leads the walk to the file the kernel opens, or to the same error.
class TestPathWalk < Minitest::Test
  # The native helpers, as ZUM::CLI has them.
  class Walker
    include ZUM.const_get(:Native)
    public :open_for_rewrite
  end

  def setup
    @dir = File.realpath(Dir.mktmpdir("zum-walk"))
    @walker = Walker.new
  end

  def teardown
    FileUtils.rm_rf(@dir)
  end

  def test_random_paths_lead_where_the_kernel_leads
    rng = Random.new(20_261_231)
    build_tree(rng)
    names = Dir.glob("**/*", File::FNM_DOTMATCH, base: @dir).reject { |n| n.end_with?("/.", "/..") || n == "." }
    Dir.chdir(@dir) do
      3_000.times do
        path = random_path(rng, names)
        assert_same_place(path)
      end
    end
  end

  private

  # Folders a..d nested at random, a file in most, links to anything.
  def build_tree(rng)
    folders = ["."]
    12.times do
      folder = File.join(folders.sample(random: rng), "d#{folders.size}")
      Dir.mkdir(File.join(@dir, folder))
      folders << folder
    end
    folders.each_with_index { |f, i| File.write(File.join(@dir, f, "f#{i}"), "file #{i}\n") }
    targets = Dir.glob("**/*", base: @dir) + %w[.. ../.. missing d1/missing d1/f1/x]
    20.times do |i|
      folder = folders.sample(random: rng)
      target = targets.sample(random: rng)
      target = case rng.rand(3)
               when 0 then File.join(@dir, target)                 # absolute
               when 1 then relative_from(folder, target)           # relative, through ..
               else target                                         # as written (may dangle)
               end
      File.symlink(target, File.join(@dir, folder, "l#{i}"))
    end
    File.symlink("loop-b", File.join(@dir, "loop-a"))
    File.symlink("loop-a", File.join(@dir, "loop-b"))
  end

  def relative_from(folder, target)
    depth = folder.count("/") + (folder == "." ? 0 : 1) - (folder.start_with?("./") ? 1 : 0)
    ([".."] * depth + [target]).join("/")
  end

  def random_path(rng, names)
    parts = names.sample(random: rng).split("/")
    parts.insert(rng.rand(parts.size + 1), %w[. .. d1 l3 l7].sample(random: rng)) if rng.rand(3).zero?
    path = parts.join("/")
    path = File.join(@dir, path) if rng.rand(4).zero?
    path
  end

  def assert_same_place(path)
    kernel = begin
      fd = IO.sysopen(path, File::RDONLY | File::NONBLOCK)
      stat = IO.for_fd(fd).stat
      [:ok, stat.dev, stat.ino]
    rescue SystemCallError => e
      [:error, e.class]
    end
    walked = begin
      folder_fd, _base, fd = @walker.open_for_rewrite(path)
      IO.for_fd(folder_fd).close
      stat = IO.for_fd(fd).stat
      [:ok, stat.dev, stat.ino]
    rescue ZUM.const_get(:Native)::FileError => e
      [:error, e.errno ? SystemCallError.new(nil, e.errno).class : e.refusal]
    end
    kernel = [:error, Errno::EISDIR] if kernel[0] == :ok && File.directory?(path) && walked[0] == :error
    assert_equal kernel, walked, path
  end
end
