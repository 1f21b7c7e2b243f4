require_relative "test_helper"
require_relative "support/cli_run"

# What a file replaced by --in-place or --output keeps and what it does not
# gain: no ACL entry from the folder's default, every attribute or an error,
# its other hard links unless --force, its chattr flags; what a killed run
# leaves is cleared by the next; and where writing fails, the run ends with
# a write error.
class TestCliReplacedFiles < Minitest::Test
  include CliRun

  def setup
    super
    @nobody = need_root_and_nobody
    File.chmod(0o755, @dir)
  end

  # A folder whose default ACL grants another user rw: the file rewritten,
  # which had no ACL, still has none, and that user still cannot read it.
  def test_no_acl_from_the_folders_default
    folder = path("acl")
    Dir.mkdir(folder)
    system("setfacl", "-d", "-m", "u:#{@nobody.name}:rw", folder, exception: true)
    %w[a.txt out.txt].each do |name|
      File.binwrite(File.join(folder, name), SJIS)
      File.chmod(0o640, File.join(folder, name))
      system("setfacl", "-b", File.join(folder, name), exception: true) # as made by a program, before the default
    end
    before = %w[a.txt out.txt].to_h { |name| [name, acl_of(File.join(folder, name))] }
    write("in.txt", SJIS)
    [%w[-e --in-place acl/a.txt], %w[-e --output acl/out.txt in.txt]].each do |args|
      _, err, status = zum(*args)
      assert_clean_exit(status, err)
    end
    %w[a.txt out.txt].each do |name|
      file = File.join(folder, name)
      assert_equal EUC, File.binread(file)
      assert_equal [before[name], 0o100640], [acl_of(file), File.stat(file).mode], name
      refute_match(/user:#{@nobody.name}/, acl_of(file), name)
      refute readable_by_nobody?(file), "#{name} readable by #{@nobody.name}"
    end
  end

  # An attribute that cannot be set on the new file (here made to fail as a
  # full file system fails it) leaves the file as it was and says which.
  def test_an_attribute_that_cannot_be_copied_is_an_error
    shim = fail_setxattr_shim
    write("a.txt", SJIS)
    write("out.txt", "old\n")
    write("in.txt", SJIS)
    %w[a.txt out.txt].each { |name| set_xattr(path(name), "user.zum-test-fail", "x" * 100) }
    [%w[--in-place a.txt], %w[--output out.txt in.txt]].each do |mode, target, *inputs|
      before = File.binread(path(target))
      ino = File.stat(path(target)).ino
      _, err, status = zum("-e", mode, target, *inputs, prefix: ["env", "LD_PRELOAD=#{shim}"])
      assert_equal "zum: #{target}: cannot copy its attribute user.zum-test-fail: No space left on device; " \
                   "left as it was\n", err
      assert_equal 1, status.exitstatus
      assert_equal [before, ino], [File.binread(path(target)), File.stat(path(target)).ino], target
    end
    assert_equal %w[a.txt in.txt out.txt], Dir.children(@dir).sort, "nothing left behind"
  end

  # A file with a second name is not split by accident: skipped (exit 1)
  # unless --force, which says what it did.
  def test_hard_links_are_kept_unless_forced
    write("h1", SJIS)
    File.link(path("h1"), path("h2"))
    write("in.txt", SJIS)
    _, err, status = zum("-e", "--in-place", "h1")
    assert_equal ["zum: h1: has 2 hard links; not rewritten (--force rewrites it and splits them)\n", 1],
                 [err, status.exitstatus]
    _, err, status = zum("-e", "--output", "h2", "in.txt")
    assert_equal ["zum: h2: has 2 hard links; not replaced (--force replaces it and splits them)\n", 1],
                 [err, status.exitstatus]
    assert_equal [SJIS, SJIS, 2], [read("h1"), read("h2"), File.stat(path("h1")).nlink]

    _, err, status = zum("-e", "--in-place", "--force", "h1")
    assert_equal ["zum: h1: had 2 hard links; the others keep the old text\n", 0], [err, status.exitstatus]
    assert_equal [EUC, SJIS], [read("h1"), read("h2")]
  end

  # The flags chattr sets that a replaced file can keep: no-dump, no-atime,
  # synchronous writes.
  def test_chattr_flags_are_kept
    write("a.txt", SJIS)
    write("out.txt", "old\n")
    write("in.txt", SJIS)
    %w[a.txt out.txt].each { |name| system("chattr", "+dAS", path(name), exception: true) }
    before = %w[a.txt out.txt].to_h { |name| [name, flags_of(path(name))] }
    assert_match(/d/, before["a.txt"])
    [%w[-e --in-place a.txt], %w[-e --output out.txt in.txt]].each do |args|
      _, err, status = zum(*args)
      assert_clean_exit(status, err)
    end
    %w[a.txt out.txt].each { |name| assert_equal before[name], flags_of(path(name)), name }
    assert_equal [EUC, EUC], [read("a.txt"), read("out.txt")]
  end

  # What a run killed mid-write leaves (its private folder, with the partial
  # new file) is removed by the next run in that folder; a folder of a live
  # run (it holds the lock) or of another user is left alone.
  def test_the_next_run_removes_what_a_killed_run_left
    stale = make_left_folder(".zum-00112233445566aa", 0)
    live = make_left_folder(".zum-00112233445566bb", 0)
    others = make_left_folder(".zum-00112233445566cc", @nobody.uid)
    not_ours = make_left_folder(".zum-keep", 0)
    File.open(live) do |held|
      held.flock(File::LOCK_EX)
      write("a.txt", SJIS)
      _, err, status = zum("-e", "--in-place", "a.txt")
      assert_clean_exit(status, err)
    end
    refute File.exist?(stale), "the killed run's folder"
    assert File.exist?(File.join(live, "new")), "the live run's folder"
    assert File.exist?(File.join(others, "new")), "another user's folder"
    assert File.exist?(not_ours), "a name zum never makes"
    assert_equal EUC, read("a.txt")

    # --output clears them as well.
    restart = make_left_folder(".zum-00112233445566dd", 0)
    write("in.txt", SJIS)
    _, err, status = zum("-e", "--output", "out.txt", "in.txt")
    assert_clean_exit(status, err)
    refute File.exist?(restart), "removed by --output as well"
  end

  # Where the output cannot be written the run ends with a write error,
  # whatever the destination, and the later files are not touched.
  def test_write_failures_end_the_run
    write("big.txt", SJIS * 2_000)
    write("later.txt", SJIS)
    _, err, status = zum("-e", "--output", "/dev/full", "big.txt")
    assert_equal ["zum: write error: /dev/full: No space left on device\n", 1], [err, status.exitstatus]

    _, err, status = zum("-e", "--in-place", "big.txt", "later.txt", prefix: ["sh", "-c", 'ulimit -f 8 && exec "$@"', "sh"])
    assert_equal ["zum: write error: big.txt: File too large\n", 1], [err, status.exitstatus]
    assert_equal [SJIS * 2_000, SJIS], [read("big.txt"), read("later.txt")]
    assert_equal %w[big.txt later.txt], Dir.children(@dir).sort

    out, err, status = Open3.capture3("sh", "-c", 'exec "$@" >&-', "sh", *zum_command("-e", "later.txt"), chdir: @dir)
    assert_equal ["", "zum: write error: Bad file descriptor\n", 1], [out, err, status.exitstatus]
  end

  private

  def acl_of(file)
    out, status = Open3.capture2("getfacl", "-cp", file)
    assert status.success?, "getfacl #{file}"
    out
  end

  def readable_by_nobody?(file)
    pid = fork do
      Process::GID.change_privilege(@nobody.gid)
      Process::UID.change_privilege(@nobody.uid)
      File.open(file, &:getc)
      exit!(0)
    rescue SystemCallError
      exit!(1)
    end
    Process.wait(pid)
    $?.success?
  end

  def set_xattr(file, name, value)
    system("python3", "-c", "import os,sys; os.setxattr(sys.argv[1], sys.argv[2], sys.argv[3].encode())",
           file, name, value, exception: true)
  end

  def flags_of(file)
    out, status = Open3.capture2("lsattr", "-d", file)
    assert status.success?, "lsattr #{file}"
    out.split.first
  end

  def make_left_folder(name, uid)
    folder = path(name)
    Dir.mkdir(folder, 0o700)
    File.binwrite(File.join(folder, "new"), "partial")
    File.chown(uid, nil, folder)
    File.utime(Time.now - 60, Time.now - 60, folder)
    folder
  end

  # A library that makes fsetxattr of one name fail as a full file system
  # fails it: a fault no test can otherwise make happen on demand.
  def fail_setxattr_shim
    source = path("shim.c")
    File.write(source, <<~C)
      #define _GNU_SOURCE
      #include <dlfcn.h>
      #include <errno.h>
      #include <string.h>
      #include <sys/types.h>
      int fsetxattr(int fd, const char *name, const void *value, size_t size, int flags) {
        if (strcmp(name, "user.zum-test-fail") == 0) { errno = ENOSPC; return -1; }
        int (*real)(int, const char *, const void *, size_t, int) =
            (int (*)(int, const char *, const void *, size_t, int))dlsym(RTLD_NEXT, "fsetxattr");
        return real(fd, name, value, size, flags);
      }
    C
    shim = File.join(Dir.mktmpdir("zum-shim"), "shim.so")
    system("cc", "-shared", "-fPIC", "-o", shim, source, "-ldl", exception: true)
    File.unlink(source)
    shim
  end
end
