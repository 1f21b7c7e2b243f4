require_relative "test_helper"
require_relative "support/cli_run"
require "timeout"
require "zum/cli"

# The zum command, run as a subprocess exactly as a shell user runs it.
class TestCli < Minitest::Test
  include CliRun

  def test_converts_files_and_standard_input
    write("euc.txt", EUC)
    write("sjis.txt", SJIS)
    write("jis.txt", JIS)
    write("-e", SJIS) # reachable as a file name after --
    rows = [
      [%w[-e sjis.txt], "", EUC],
      [%w[-s euc.txt], "", SJIS],
      [%w[jis.txt], "", JIS],
      [%w[-s], EUC, SJIS],
      [%w[-e -], JIS, EUC],
      [%w[-s euc.txt - jis.txt], EUC, SJIS * 3],
      [%w[-e -- -e], "", EUC],
      [%w[-j -- sjis.txt -], SJIS, JIS * 2]
    ]
    rows.each do |args, stdin, expected|
      out, err, status = zum(*args, stdin: stdin)
      assert_clean_exit(status, err)
      assert_equal expected.b, out, "zum #{args.join(" ")}"
    end
  end

  # With --raw the letters reach ZUM.zum as written, joined by blanks; the
  # output is the library's, byte for byte, for bytes that are no text at all too.
  def test_raw_option_letters_pass_through_unchanged
    source = "ＡＢＣ　全角\r\n=?ISO-2022-JP?B?GyRCMCEbKEI=?=".encode("EUC-JP").b +
             "\0\xFF\x8E\e$B0!\n".b + "ｱｲｳ".encode("Shift_JIS").b * 30 + ("長い行の折り返し" * 20).b
    write("in.txt", source)
    [%w[-Z1 -f72 -e], %w[-eZ1f72], %w[-s -m0 -x], %w[-e -d -c], ["-f 40", "-s"], %w[-Sr], %w[-l]].each do |letters|
      out, err, status = zum("--raw", *letters, "in.txt")
      assert_clean_exit(status, err)
      assert_equal ZUM.zum(letters.join(" "), source), out, "zum --raw #{letters.join(" ")}"
    end
  end

  # The checkout's launcher runs the same command (building first if needed).
  def test_checkout_launcher
    write("sjis.txt", SJIS)
    out, err, status = Open3.capture3(File.join(ROOT, "bin", "zum"), "-e", "sjis.txt", "-", stdin_data: "\e$B0!\e(BA\n",
                                      binmode: true, chdir: @dir)
    assert status.success?, err # stderr may hold the build's log when the sources changed
    assert_equal EUC + "\xB0\xA1A\n".b, out
  end

  # exe/zum run as a program through a link to it, as `gem install
  # --no-wrappers` installs it: Ruby starts from its first line, without
  # RubyGems, and finds the library beside the real file.
  def test_command_run_through_a_link
    File.symlink(EXE, path("zum"))
    out, err, status = Open3.capture3({ "RUBYLIB" => nil, "RUBYOPT" => nil }, path("zum"), "-e", stdin_data: SJIS,
                                      binmode: true, chdir: @dir)
    assert_clean_exit(status, err)
    assert_equal EUC, out
  end

  def test_guess_prints_each_name_and_code
    write("jis.txt", JIS)
    write("euc.txt", EUC)
    write("sjis.txt", SJIS)
    write("ascii.txt", "plain\n")
    write("binary.dat", "\x00\x01\x02".b)
    write("empty.txt", "")
    out, err, status = zum("--guess", "jis.txt", "euc.txt", "sjis.txt", "ascii.txt", "binary.dat", "empty.txt", "-",
                           stdin: SJIS)
    assert_clean_exit(status, err)
    assert_equal <<~OUT, out
      jis.txt: JIS
      euc.txt: EUC
      sjis.txt: SJIS
      ascii.txt: UNKNOWN
      binary.dat: BINARY
      empty.txt: UNKNOWN
      -: SJIS
    OUT
  end

  def test_output_writes_a_file
    write("a.txt", SJIS)
    write("b.txt", JIS)
    [["--output=out.txt"], ["--output", "out.txt"]].each do |opt|
      out, err, status = zum("-e", *opt, "a.txt", "b.txt")
      assert_clean_exit(status, err)
      assert_equal "", out
      assert_equal EUC * 2, read("out.txt"), opt.join(" ")
    end

    # The output may be one of the inputs: it is replaced only when complete.
    File.chmod(0o640, File.join(@dir, "a.txt"))
    _, err, status = zum("-e", "--output", "a.txt", "a.txt")
    assert_clean_exit(status, err)
    assert_equal EUC, read("a.txt")
    assert_equal 0o640, File.stat(File.join(@dir, "a.txt")).mode & 0o777, "mode of the replaced file"

    # A new OUT takes the mode a shell redirection would give it, under any
    # umask; the private folder works under a umask that leaves it no bits.
    %w[022 077 777].each do |umask|
      _, err, status = zum("-e", "--output", "new-#{umask}.txt", "a.txt",
                           prefix: ["sh", "-c", "umask #{umask} && exec \"$@\"", "sh"])
      assert_clean_exit(status, err)
      assert_equal 0o666 & ~umask.to_i(8), File.stat(File.join(@dir, "new-#{umask}.txt")).mode & 0o7777, "umask #{umask}"
      File.chmod(0o600, File.join(@dir, "new-#{umask}.txt")) # readable by a test that is not root
      assert_equal EUC, read("new-#{umask}.txt")
      File.unlink(File.join(@dir, "new-#{umask}.txt"))
    end

    _, err, status = zum("--output", "no/such/dir/out.txt", "b.txt")
    assert_equal "zum: no/such/dir/out.txt: No such file or directory\n", err
    assert_equal 1, status.exitstatus
    assert_equal %w[a.txt b.txt out.txt], Dir.children(@dir).sort, "no temporary file left"

    # A pipe (or a device such as /dev/null) is written to, not replaced.
    fifo = File.join(@dir, "fifo")
    File.mkfifo(fifo)
    reader = Thread.new { File.binread(fifo) }
    _, err, status = zum("-e", "--output", "fifo", "a.txt")
    assert_clean_exit(status, err)
    assert_equal EUC, Timeout.timeout(60) { reader.value }
    assert File.pipe?(fifo)
    # through a link too: the pipe is written to, never replaced by a file
    File.symlink("fifo", File.join(@dir, "to-fifo"))
    reader = Thread.new { File.binread(fifo) }
    _, err, status = zum("--guess", "--output", "to-fifo", "a.txt")
    assert_clean_exit(status, err)
    assert_equal "a.txt: EUC\n", Timeout.timeout(60) { reader.value }
    assert File.pipe?(fifo)

    Dir.mkdir(File.join(@dir, "folder"))
    _, err, status = zum("--output", "folder", "b.txt")
    assert_equal "zum: folder: Is a directory\n", err
    assert_equal 1, status.exitstatus
  end

  def test_in_place_rewrites_through_a_renamed_temporary_file
    write("a.txt", SJIS)
    write("b.txt", JIS)
    File.chmod(0o604, File.join(@dir, "a.txt"))
    # A second name for the old file: an in-place rewrite would change it too.
    # With --force the file is replaced and the split is said.
    File.link(File.join(@dir, "a.txt"), File.join(@dir, "old-a"))
    out, err, status = zum("-e", "--in-place", "--force", "a.txt", "missing.txt", "b.txt")
    assert_equal "zum: a.txt: had 2 hard links; the others keep the old text\n" \
                 "zum: missing.txt: No such file or directory\n", err
    assert_equal 1, status.exitstatus
    assert_equal "", out
    assert_equal EUC, read("a.txt")
    assert_equal EUC, read("b.txt")
    assert_equal SJIS, read("old-a"), "the old file was written to, not replaced"
    assert_equal 0o604, File.stat(File.join(@dir, "a.txt")).mode & 0o777
    assert_equal %w[a.txt b.txt old-a], Dir.children(@dir).sort, "no temporary file left"

    # Through a symbolic link the file it names is rewritten; the link stays.
    File.symlink("b.txt", File.join(@dir, "link"))
    _, err, status = zum("-s", "--in-place", "link")
    assert_clean_exit(status, err)
    assert File.symlink?(File.join(@dir, "link"))
    assert_equal SJIS, read("b.txt")
  end

  # A file whose conversion is what it holds already is not rewritten (its
  # inode and times stay); one that looks binary is left alone unless --force.
  def test_in_place_leaves_identical_and_binary_files_alone
    write("euc.txt", EUC)
    write("data.bin", "\x00\x01\x02\xB0\xA1 binary".b)
    past = Time.at(1_000_000_000)
    %w[euc.txt data.bin].each { |name| File.utime(past, past, path(name)) }
    before = File.stat(path("euc.txt"))
    out, err, status = zum("-e", "--in-place", "euc.txt", "data.bin")
    assert_equal "zum: data.bin: looks binary, not converted (--force converts it)\n", err
    assert_equal [1, ""], [status.exitstatus, out]
    after = File.stat(path("euc.txt"))
    assert_equal [before.ino, past], [after.ino, after.mtime]
    assert_equal [EUC, past], [read("euc.txt"), File.mtime(path("data.bin"))]

    _, err, status = zum("-s", "--in-place", "--force", "data.bin")
    assert_clean_exit(status, err)
    assert_equal ZUM.zum("-s", "\x00\x01\x02\xB0\xA1 binary".b), read("data.bin")
  end

  def test_help_and_version
    out, err, status = zum("--help")
    assert_clean_exit(status, err)
    # every letter of the option string, and every long option, has its line
    listed = out.lines.grep(/^  -[^-]/).flat_map { |line| line.split(/\s{2,}/)[1].scan(/-(.)/).flatten }
    assert_equal [], %w[b c d e f i j l m n o r s u x B E J M S X Z] - listed, "letters without a help line"
    %w[--guess --output --in-place --force --to --from --replace --raw --list --help --version].each { |opt| assert_match(/^  (-\w, )?#{opt}\b/, out) }

    assert_equal [out, "", 0], zum("-h").then { |o, e, st| [o, e, st.exitstatus] }
    assert_equal [out, "", 0], zum("--he").then { |o, e, st| [o, e, st.exitstatus] }

    out, err, status = zum("--version")
    assert_clean_exit(status, err)
    assert_equal "zum #{ZUM::VERSION}\n", out
    assert_equal [out, "", 0], zum("-V").then { |o, e, st| [o, e, st.exitstatus] }
    assert_match(/\A\d+\.\d+\.\d+\z/, ZUM::VERSION)
  end

  def test_unreadable_files_are_reported_and_the_others_converted
    write("a.txt", SJIS)
    write("b.txt", JIS)
    Dir.mkdir(File.join(@dir, "folder"))
    out, err, status = zum("-e", "a.txt", "notes.txt", "folder", "b.txt")
    assert_equal EUC * 2, out
    assert_equal "zum: notes.txt: No such file or directory\nzum: folder: Is a directory\n", err
    assert_equal 1, status.exitstatus

    out, err, status = zum("--guess", "notes.txt", "a.txt")
    assert_equal "a.txt: SJIS\n", out
    assert_equal "zum: notes.txt: No such file or directory\n", err
    assert_equal 1, status.exitstatus

    _, err, status = zum("--in-place", "folder")
    assert_equal "zum: folder: not a regular file\n", err
    assert_equal 1, status.exitstatus
  end

  def test_usage_errors_exit_2_with_the_usage_line
    write("a.txt", "x")
    rows = [
      [%w[--bogus a.txt], "zum: invalid option: --bogus"],
      [%w[--output], "zum: option --output needs a file name"],
      [%w[--guess=yes a.txt], "zum: option --guess takes no argument"],
      [%w[--in-place], "zum: --in-place needs FILE arguments"],
      [%w[--in-place - a.txt], "zum: --in-place needs FILE arguments"],
      [%w[--in-place --output=o a.txt], "zum: --in-place and --output exclude each other"],
      # letters the converter does not know: neither a conversion nor a wait on standard input
      [%w[-q a.txt], "zum: unknown option letter 'q' in -q"],
      [%w[-v], "zum: unknown option letter 'v' in -v"],
      [%w[-eh a.txt], "zum: unknown option letter 'h' in -eh"],
      [%w[-Z12 a.txt], "zum: unknown option letter '2' in -Z12"],
      # options that write files are never taken from a prefix
      [%w[--i a.txt], "zum: option --in-place must be spelled out, not --i"],
      [%w[--in-pl a.txt], "zum: option --in-place must be spelled out, not --in-pl"],
      [%w[--out=o a.txt], "zum: option --output must be spelled out, not --out=o"],
      [%w[--force a.txt], "zum: --force needs --in-place or --output"]
    ]
    rows.each do |args, message|
      out, err, status = zum(*args)
      assert_equal 2, status.exitstatus, args.join(" ")
      assert_equal "", out
      lines = err.lines(chomp: true)
      assert_equal message, lines[0], args.join(" ")
      assert_equal ZUM::CLI::USAGE, lines[1]
    end
    assert_equal "x", read("a.txt")
  end

  # zum big.txt | head: the reader goes away; zum ends without a word.
  def test_closed_pipe_ends_quietly
    write("big.txt", EUC * 100_000) # about 5 MB of output
    Open3.popen3(*zum_command("-s", "big.txt"), chdir: @dir) do |stdin, stdout, stderr, wait|
      stdin.close
      assert_equal 16, stdout.read(16).bytesize
      stdout.close
      status = Timeout.timeout(60) { wait.value }
      assert_equal "", stderr.read
      assert(status.termsig == Signal.list["PIPE"] || status.exitstatus == 141, status.inspect)
    end
  end

  # Ctrl-C while zum waits for input: exit status 130, no backtrace.
  def test_interrupt_exits_130_quietly
    fifo = File.join(@dir, "fifo")
    File.mkfifo(fifo)
    Open3.popen3(*zum_command("-e", "fifo"), chdir: @dir) do |stdin, stdout, stderr, wait|
      stdin.close
      # Opening the writing end returns once zum has opened the file, that
      # is, once it has loaded and is reading.
      writer = Timeout.timeout(60) { File.open(fifo, "wb") }
      writer.write(SJIS)
      writer.flush
      # two quick presses, as an impatient user gives them (zum may be gone
      # after the first)
      Process.kill("INT", wait.pid)
      begin
        Process.kill("INT", wait.pid)
      rescue Errno::ESRCH
        nil
      end
      status = Timeout.timeout(60) { wait.value }
      writer.close
      assert_equal "", stderr.read
      assert_equal "", stdout.read
      assert_equal 130, status.exitstatus
    end
  end

  # Ctrl-C while --output is being written leaves OUT as it was and no
  # private folder behind: the second input is a FIFO still being fed, so
  # the first result is already in the new file when the signal comes.
  def test_interrupt_during_output_leaves_it_as_it_was
    fifo = File.join(@dir, "fifo")
    File.mkfifo(fifo)
    File.binwrite(File.join(@dir, "a.txt"), SJIS)
    File.binwrite(File.join(@dir, "out.txt"), "before\n")
    Open3.popen3(*zum_command("-e", "--output", "out.txt", "a.txt", "fifo"), chdir: @dir) do |stdin, stdout, stderr, wait|
      stdin.close
      writer = Timeout.timeout(60) { File.open(fifo, "wb") }
      writer.write(SJIS)
      writer.flush
      # zum now holds its private folder, the first result written into it
      Timeout.timeout(60) { sleep 0.01 until Dir.glob(File.join(@dir, ".zum-*"), File::FNM_DOTMATCH).any? }
      Process.kill("INT", wait.pid)
      status = Timeout.timeout(60) { wait.value }
      writer.close
      assert_equal 130, status.exitstatus
      assert_equal "", stderr.read
      assert_equal "", stdout.read
    end
    assert_equal "before\n", File.binread(File.join(@dir, "out.txt"))
    assert_empty Dir.glob(File.join(@dir, ".zum-*"), File::FNM_DOTMATCH)
  end
end
