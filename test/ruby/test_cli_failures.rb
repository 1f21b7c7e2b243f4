require_relative "test_helper"
require_relative "support/cli_run"
require "timeout"

# What zum does when writing fails, an input fails, or the files are not
# plain: no output is lost without an error, and no file is replaced by
# less than a complete conversion.
class TestCliFailures < Minitest::Test
  include CliRun

  # A result well past Ruby's 8 KiB buffer, and one that stays in it.
  BIG = SJIS * 2_000

  # Runs zum with standard output sent to `out` (a path); returns [stderr, status].
  def zum_to(out, *args, prefix: [])
    err_r, err_w = IO.pipe
    pid = Process.spawn(*zum_command(*args, prefix: prefix), in: File::NULL, out: [out, "w"], err: err_w,
                                                              chdir: @dir)
    err_w.close
    err = err_r.read
    Process.wait(pid)
    [err, $?]
  ensure
    err_r&.close
  end

  def test_write_errors_on_standard_output_exit_1
    write("small.txt", SJIS)
    write("big.txt", BIG)
    [%w[-e small.txt], %w[-e big.txt], %w[--guess small.txt], %w[--help], %w[-h], %w[--version], %w[-V]].each do |args|
      err, status = zum_to("/dev/full", *args)
      assert_equal "zum: write error: No space left on device\n", err, "zum #{args.join(" ")} > /dev/full"
      assert_equal 1, status.exitstatus, "zum #{args.join(" ")} > /dev/full"
    end
  end

  # A file-size limit, as on a full disk: the error is reported, not a signal.
  def test_file_size_limit_is_a_write_error
    write("big.txt", BIG)
    err, status = zum_to(path("out"), "-e", "big.txt", prefix: ["sh", "-c", 'ulimit -f 8 && exec "$@"', "sh"])
    assert_equal "zum: write error: File too large\n", err
    assert_equal 1, status.exitstatus
  end

  # A small file system that fills: standard output fails, and a file
  # rewritten or written with --output keeps its old content, with no
  # temporary file left behind.
  def test_full_file_system
    need_root_and_nobody
    disk = path("disk")
    Dir.mkdir(disk)
    system("mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", disk, exception: true)
    begin
      write("big.txt", BIG)
      File.binwrite(File.join(disk, "keep.txt"), SJIS)
      File.binwrite(File.join(disk, "out.txt"), "old\n")

      err, status = zum_to(File.join(disk, "stdout"), "-e", "big.txt")
      assert_equal ["zum: write error: No space left on device\n", 1], [err, status.exitstatus]
      File.unlink(File.join(disk, "stdout"))

      _, err, status = zum("-e", "--output", "disk/out.txt", "big.txt")
      assert_equal ["zum: write error: disk/out.txt: No space left on device\n", 1], [err, status.exitstatus]
      assert_equal "old\n", File.binread(File.join(disk, "out.txt"))

      fill(File.join(disk, "filler"))
      _, err, status = zum("-e", "--in-place", "disk/keep.txt")
      assert_equal ["zum: write error: disk/keep.txt: No space left on device\n", 1], [err, status.exitstatus]
      assert_equal SJIS, File.binread(File.join(disk, "keep.txt"))
      assert_equal %w[filler keep.txt out.txt], Dir.children(disk).sort
    ensure
      system("umount", disk, exception: true)
    end
  end

  def test_output_is_kept_unless_every_input_converted
    write("a.txt", SJIS)
    Dir.mkdir(path("folder"))
    [["missing.txt", "No such file or directory"], ["folder", "Is a directory"]].each do |bad, message|
      write("out.txt", "old\n")
      _, err, status = zum("-e", "--output", "out.txt", "a.txt", bad)
      assert_equal "zum: #{bad}: #{message}\nzum: out.txt: not written, as an input failed\n", err
      assert_equal 1, status.exitstatus
      assert_equal "old\n", read("out.txt"), "OUT after a failing #{bad}"
    end
    _, err, status = zum("-e", "--output", "new.txt", "missing.txt")
    assert_equal 1, status.exitstatus, err
    refute File.exist?(path("new.txt")), "no OUT made when an input failed"
  end

  # Owner, group, set-ID bits, ACL entries and other attributes survive
  # --in-place and --output; root's run does not take the file over.
  def test_owner_mode_acl_and_xattrs_are_kept
    nobody = need_root_and_nobody
    write("a.txt", SJIS)
    write("out.txt", "old\n")
    %w[a.txt out.txt].each do |name|
      File.chown(nobody.uid, nobody.gid, path(name))
      File.chmod(0o6754, path(name))
      system("setfacl", "-m", "u:daemon:rw-,g::r--,m::rw-", path(name), exception: true)
      system("python3", "-c", "import os,sys; os.setxattr(sys.argv[1], 'user.origin', b'scanner 7')", path(name),
             exception: true)
    end
    before = %w[a.txt out.txt].to_h { |name| [name, attributes(name)] }
    _, err, status = zum("-e", "--in-place", "a.txt")
    assert_clean_exit(status, err)
    _, err, status = zum("-e", "--output", "out.txt", "a.txt")
    assert_clean_exit(status, err)
    assert_equal EUC, read("a.txt")
    assert_equal EUC, read("out.txt")
    %w[a.txt out.txt].each { |name| assert_equal before[name], attributes(name), name }
  end

  # A user who may not give the file its owner back drops the set-ID bits
  # instead of making them stand for someone else.
  def test_set_id_bits_dropped_when_the_owner_cannot_be_kept
    nobody = need_root_and_nobody
    File.chmod(0o777, @dir)
    write("a.txt", SJIS)
    File.chmod(0o6777, path("a.txt"))
    _, err, status = zum("-e", "--in-place", "a.txt", prefix: as_nobody(nobody))
    assert_clean_exit(status, err)
    stat = File.stat(path("a.txt"))
    assert_equal [nobody.uid, 0o777], [stat.uid, stat.mode & 0o7777]
    assert_equal EUC, read("a.txt")
  end

  # A user's file whose group is one of the user's other groups keeps it,
  # and with it its set-group-ID bit.
  def test_supplementary_group_is_kept
    nobody = need_root_and_nobody
    group = Etc.getgrnam("daemon").gid
    File.chmod(0o777, @dir)
    write("a.txt", SJIS)
    File.chown(nobody.uid, group, path("a.txt"))
    File.chmod(0o2664, path("a.txt"))
    prefix = ["setpriv", "--reuid=#{nobody.uid}", "--regid=#{nobody.gid}", "--groups=#{group}"]
    _, err, status = zum("-e", "--in-place", "a.txt", prefix: prefix)
    assert_clean_exit(status, err)
    stat = File.stat(path("a.txt"))
    assert_equal [nobody.uid, group, 0o2664], [stat.uid, stat.gid, stat.mode & 0o7777]
    assert_equal EUC, read("a.txt")
  end

  # A writable file in a folder that is not: zum will not write the file in
  # place (a failure half-way would lose it), and says why.
  def test_output_in_a_read_only_folder_is_refused_with_the_reason
    nobody = need_root_and_nobody
    File.chmod(0o755, @dir)
    write("a.txt", SJIS)
    write("out.txt", "old\n")
    File.chown(nobody.uid, nobody.gid, path("out.txt"))
    _, err, status = zum("-e", "--output", "out.txt", "a.txt", prefix: as_nobody(nobody))
    assert_equal "zum: out.txt: Permission denied (its folder is not writable; " \
                 "zum replaces a file whole, through a new file in that folder)\n", err
    assert_equal 1, status.exitstatus
    assert_equal "old\n", read("out.txt")
  end

  # Names at the length limit: the temporary name is short and lives in a
  # folder of its own, so it never runs past NAME_MAX.
  def test_names_at_the_length_limit
    long = "#{"n" * 251}.txt"
    write(long, SJIS)
    _, err, status = zum("-e", "--in-place", long)
    assert_clean_exit(status, err)
    assert_equal EUC, read(long)
    _, err, status = zum("-s", "--output", "#{"o" * 255}", long)
    assert_clean_exit(status, err)
    assert_equal SJIS, read("o" * 255)
    assert_equal [long, "o" * 255].sort, Dir.children(@dir).sort
  end

  # --output follows a link to an existing file (the link stays); a link to
  # nothing or a loop is an error and stays as it was.
  def test_output_through_symbolic_links
    write("a.txt", SJIS)
    write("target.txt", "old\n")
    File.symlink("target.txt", path("link"))
    File.symlink("nowhere.txt", path("dangling"))
    File.symlink("loop2", path("loop1"))
    File.symlink("loop1", path("loop2"))
    _, err, status = zum("-e", "--output", "link", "a.txt")
    assert_clean_exit(status, err)
    assert File.symlink?(path("link"))
    assert_equal EUC, read("target.txt")
    [["dangling", "dangling symbolic link, not followed"], ["loop1", "Too many levels of symbolic links"]].each do |name, text|
      _, err, status = zum("-e", "--output", name, "a.txt")
      assert_equal ["zum: #{name}: #{text}\n", 1], [err, status.exitstatus]
      assert File.symlink?(path(name))
    end
    refute File.exist?(path("nowhere.txt"))
  end

  # Paths of every shape reach the file the kernel would reach: folders
  # named through links (relative, absolute, up with ..), . and .. on the
  # way; a path that ends in a folder or goes through a file is an error.
  def test_paths_walked_one_folder_at_a_time
    write("a.txt", SJIS)
    Dir.mkdir(path("d"))
    Dir.mkdir(path("d/e"))
    File.symlink("d/e", path("to-e"))
    File.symlink(path("d"), path("abs-d"))
    File.symlink("../d/e", path("d/up-e"))
    File.symlink("to-e", path("chain"))
    %w[to-e/x.txt abs-d/e/x.txt d/up-e/x.txt chain/x.txt ./d/../d/e/x.txt d//e/x.txt].each do |out|
      File.unlink(path("d/e/x.txt")) if File.exist?(path("d/e/x.txt"))
      _, err, status = zum("-e", "--output", out, "a.txt")
      assert_clean_exit(status, err)
      assert_equal EUC, read("d/e/x.txt"), out
      File.binwrite(path("d/e/x.txt"), SJIS)
      _, err, status = zum("-e", "--in-place", out)
      assert_clean_exit(status, err)
      assert_equal EUC, read("d/e/x.txt"), "--in-place #{out}"
    end
    assert_equal %w[up-e e].sort, Dir.children(path("d")).sort, "nothing left behind"
    [["d/", "Is a directory"], ["d/e/..", "Is a directory"], ["a.txt/x", "Not a directory"],
     ["missing/x", "No such file or directory"]].each do |out, text|
      _, err, status = zum("-e", "--output", out, "a.txt")
      assert_equal ["zum: #{out}: #{text}\n", 1], [err, status.exitstatus], out
    end
  end

  # Bytes that are no UTF-8 in a long option: a file name like any other,
  # or a clean usage error; never a backtrace.
  def test_long_options_that_are_not_utf8
    write("a.txt", SJIS)
    _, err, status = zum("-e", "--output=o\xFF".b, "a.txt")
    assert_clean_exit(status, err)
    assert_equal EUC, read("o\xFF".b)
    _, err, status = zum("--gu\xFF".b, "a.txt")
    assert_equal 2, status.exitstatus
    assert_equal "zum: invalid option: --gu\xFF\n".b, err.lines[0]
  end

  # Under an address-space limit a file converts that fits with its result,
  # though not with a result buffer of three bytes per input byte: so does
  # ZUM.zum's path (--raw). The contract path reserves the transcoder's
  # bound, four or five bytes per byte (README, Large files).
  def test_large_file_under_an_address_space_limit
    source = EUC * (48 << 20).fdiv(EUC.bytesize).ceil
    write("big.txt", source)
    # The source, its result and some room; three bytes per byte do not fit.
    limit_kb = baseline_peak_kb + (source.bytesize * 2.6 / 1024).to_i
    prefix = ["sh", "-c", "ulimit -v #{limit_kb} && exec \"$@\"", "sh"]
    out, err, status = Open3.capture3(*zum_command("--raw", "-s", "big.txt", prefix: prefix), binmode: true, chdir: @dir)
    assert_clean_exit(status, err)
    assert_equal ZUM.zum("-s", source), out
  end

  private

  def fill(name)
    File.open(name, "wb") { |f| loop { f.syswrite("x" * 4096) } }
  rescue Errno::ENOSPC
    nil
  end

  def attributes(name)
    stat = File.stat(path(name))
    acl, = Open3.capture2("getfacl", "-cp", path(name))
    xattr, = Open3.capture2("python3", "-c", "import os,sys; print(os.getxattr(sys.argv[1], 'user.origin'))", path(name))
    { uid: stat.uid, gid: stat.gid, mode: format("%o", stat.mode), acl: acl, xattr: xattr }
  end

  def as_nobody(nobody)
    ["setpriv", "--reuid=#{nobody.uid}", "--regid=#{nobody.gid}", "--clear-groups"]
  end

  # The peak address space of Ruby with zum loaded, in KiB.
  def baseline_peak_kb
    out, = Open3.capture2(RbConfig.ruby, "--disable-gems", "-I", LIB, "-rzum/cli", "-e",
                          'ZUM.zum("-s", "x"); print File.read("/proc/self/status")[/VmPeak:\s*(\d+)/, 1]')
    out.to_i
  end
end
