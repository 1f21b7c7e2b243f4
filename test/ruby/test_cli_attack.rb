require_relative "test_helper"
require_relative "support/cli_run"
require_relative "support/attacker"

# Another user who can write the folder tries, as fast as it can, to make a
# run of zum as root write or change a file only root may touch: every new
# name that appears in the folder (the temporary file or folder of a run) is
# moved away and replaced by a symbolic link to the protected file.
class TestCliAttack < Minitest::Test
  include CliRun
  include Attacker

  RUNS = 24
  SECRET = "root only: never to be written, chmod'ed or copied\n".b.freeze
  # Names the attacker leaves alone: the user's files and its own.
  SPARED = /\A(?:a\.txt|in\.txt|out\.txt|evil)/.freeze

  def setup
    super
    @nobody = need_root_and_nobody
    File.chmod(0o755, @dir)
    @shared = path("shared")
    Dir.mkdir(@shared, 0o755)
    File.chown(@nobody.uid, @nobody.gid, @shared)
    @secret = path("secret")
    File.binwrite(@secret, SECRET)
    File.chmod(0o600, @secret)
    @secret_stat = File.lstat(@secret)
  end

  def test_in_place_and_output_never_follow_a_swapped_name
    File.binwrite(File.join(@shared, "a.txt"), SJIS)
    File.binwrite(File.join(@shared, "in.txt"), SJIS)
    swaps = with_attacker(@nobody, method(:attack_once)) do
      RUNS.times do |i|
        letter, expected = i.even? ? ["-e", EUC] : ["-s", SJIS]
        run_and_check(expected, letter, "--in-place", "shared/a.txt", file: "a.txt")
        run_and_check(expected, letter, "--output", "shared/out.txt", "shared/in.txt", file: "out.txt")
      end
    end
    assert_operator swaps, :>, 0, "the attacker never got to swap a name"
    leaked = Dir.glob("**/*", File::FNM_DOTMATCH, base: @shared).select do |name|
      full = File.join(@shared, name)
      File.lstat(full).file? && File.binread(full).include?(SECRET.chomp)
    end
    assert_equal [], leaked, "files in the shared folder holding the protected text"
  end

  private

  # The user's file is a regular file holding the conversion of this run,
  # and the protected file is as it was: content, inode and mode.
  def run_and_check(expected, *args, file:)
    _, err, status = zum(*args)
    assert_clean_exit(status, err)
    stat = File.lstat(File.join(@shared, file))
    assert stat.file?, "#{file} is no longer a regular file after zum #{args.join(" ")}"
    assert_equal expected, File.binread(File.join(@shared, file)), "zum #{args.join(" ")}"
    now = File.lstat(@secret)
    assert_equal [@secret_stat.ino, @secret_stat.mode, @secret_stat.uid], [now.ino, now.mode, now.uid], "protected file"
    assert_equal SECRET, File.binread(@secret), "protected file's content"
  end

  def attack_once
    swaps = 0
    Dir.each_child(@shared) do |name|
      next if name.match?(SPARED)

      target = File.join(@shared, name)
      next if File.symlink?(target)

      link = File.join(@shared, "evil-link-#{Process.pid}")
      File.symlink(@secret, link)
      begin
        File.rename(link, target) # over a file, as in the reported attack
      rescue Errno::EISDIR, Errno::ENOTEMPTY, Errno::EEXIST
        File.rename(target, File.join(@shared, "evil-moved-#{rand(1 << 30)}")) # a folder: moved away first
        File.rename(link, target)
      end
      swaps += 1
    rescue SystemCallError
      File.unlink(link) if link && File.symlink?(link)
    end
    swaps
  rescue SystemCallError
    swaps
  end
end
