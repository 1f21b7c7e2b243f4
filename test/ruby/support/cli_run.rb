require "open3"
require "tmpdir"
require "fileutils"
require "etc"

# Runs the zum command as a subprocess, the way a shell user runs it, in a
# folder made for each test.
module CliRun
  ROOT = File.expand_path("../../..", __dir__)
  EXE = File.join(ROOT, "exe", "zum")
  LIB = File.join(ROOT, "lib")

  # A text inside JIS X 0208, with half-width-free kana, symbols and CR LF.
  TEXT = "日本語のテキスト、カタカナ。ＡＢＣ　１２３\nabc\r\n".freeze
  JIS = TEXT.encode("ISO-2022-JP").b.freeze
  EUC = TEXT.encode("EUC-JP").b.freeze
  SJIS = TEXT.encode("Shift_JIS").b.freeze

  def setup
    @dir = Dir.mktmpdir("zum-cli")
  end

  def teardown
    FileUtils.rm_rf(@dir)
  end

  # The command line of zum; `prefix` runs it under another command (setpriv,
  # a shell that sets a limit first).
  def zum_command(*args, prefix: [])
    [*prefix, RbConfig.ruby, "--disable-gems", "-I", LIB, EXE, *args]
  end

  # Runs zum in the test's folder; returns [stdout, stderr, Process::Status].
  def zum(*args, stdin: "", prefix: [], chdir: @dir)
    Open3.capture3(*zum_command(*args, prefix: prefix), stdin_data: stdin, binmode: true, chdir: chdir)
  end

  def write(name, bytes)
    File.binwrite(File.join(@dir, name), bytes)
    name
  end

  def read(name)
    File.binread(File.join(@dir, name))
  end

  def path(name)
    File.join(@dir, name)
  end

  def assert_clean_exit(status, err, code = 0)
    assert_equal "", err
    assert_equal code, status.exitstatus, "exit status"
  end

  # Tests of ownership and of an attack by another user need root and a
  # second account; where there is none they skip, but never in CI, where
  # the machine is made for them.
  def need_root_and_nobody
    nobody = Etc.getpwnam("nobody")
    return nobody if Process.euid.zero?

    ENV["CI"] ? flunk("needs root (CI runs as root)") : skip("needs root")
  rescue ArgumentError
    ENV["CI"] ? flunk("needs the user nobody") : skip("needs the user nobody")
  end
end
