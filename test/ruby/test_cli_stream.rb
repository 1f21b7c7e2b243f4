require_relative "test_helper"
require_relative "support/cli_run"
require "timeout"

# zum as a filter: output as the input arrives, memory bounded whatever the
# length of the stream, what was converted before an error written.
class TestCliStream < Minitest::Test
  include CliRun

  LINE = "ログ：東京で処理しました ok\n".freeze

  # A producer that writes a line and then waits: the converted line reaches
  # the reader while the producer still holds the pipe open.
  def test_a_line_goes_out_before_the_input_ends
    [
      [%w[--to=utf8], LINE.b, LINE.b],
      [%w[--to=sjis --from=euc], LINE.encode("EUC-JP").b, LINE.encode("Shift_JIS").b],
      [%w[-e --from=sjis], LINE.encode("Shift_JIS").b, LINE.encode("EUC-JP").b],
      [%w[-s], "plain ascii\n".b, "plain ascii\n".b]
    ].each do |args, line, expected|
      Open3.popen3(*zum_command(*args), chdir: @dir) do |stdin, stdout, _stderr, wait|
        stdin.binmode
        stdout.binmode
        stdin.write(line)
        stdin.flush
        # generous: the bound is there only so that a zum that waits for the
        # end of input fails instead of hanging
        got = Timeout.timeout(30) { stdout.readpartial(1 << 16) }
        assert_equal expected, got, "zum #{args.join(" ")}"
        stdin.close
        assert wait.value.success?
      end
    end
  end

  # 256 MiB through a pipe: the process never holds more than a few blocks
  # (about 14 MiB with the interpreter; a block's Strings left to the
  # collector each time made it 31 MiB).
  def test_memory_stays_bounded_on_a_long_stream
    block = (LINE.encode("EUC-JP").b * 20_000)
    Open3.popen3(*zum_command("--to=utf8", "--from=euc"), chdir: @dir) do |stdin, stdout, _stderr, wait|
      reader = Thread.new { n = 0; n += stdout.readpartial(1 << 20).bytesize while true rescue n }
      written = 0
      while written < (256 << 20)
        stdin.write(block)
        written += block.bytesize
      end
      peak = File.read("/proc/#{wait.pid}/status")[/VmHWM:\s+(\d+) kB/, 1].to_i
      stdin.close
      assert wait.value.success?
      assert_equal LINE.bytesize * 20_000 * (written / block.bytesize), reader.value
      assert_operator peak, :<, 24 * 1024, "peak resident memory #{peak} kB for a #{written >> 20} MiB stream"
    end
  end

  # An error in the middle: the lines before it are on standard output, the
  # message names the byte, the exit status is 1; a file destination is
  # left as it was.
  def test_an_error_mid_stream
    good = LINE.encode("EUC-JP").b * 5000
    write("in.euc", good + "\xA4\n".b + good)
    out, err, status = zum("--to=utf8", "--from=euc", "in.euc")
    assert_equal 1, status.exitstatus
    assert_match(/\Azum: in\.euc: byte #{good.bytesize}: "\\xA4" (followed by "\\x0A" )?is not EUC-JP/, err)
    assert out.start_with?(LINE.b * 4000), "the lines before the error are written"
    assert_equal (LINE.b * 5000), out.byteslice(0, LINE.bytesize * 5000)

    write("out.txt", "before\n")
    _, err, status = zum("--to=utf8", "--from=euc", "--output", "out.txt", "in.euc")
    assert_equal 1, status.exitstatus
    refute_empty err
    assert_equal "before\n", File.binread(File.join(@dir, "out.txt"))

    write("inplace.euc", good + "\xA4\n".b + good)
    _, _, status = zum("--to=utf8", "--from=euc", "--in-place", "inplace.euc")
    assert_equal 1, status.exitstatus
    assert_equal good + "\xA4\n".b + good, File.binread(File.join(@dir, "inplace.euc"))
    assert_empty Dir.glob(File.join(@dir, ".zum-*"), File::FNM_DOTMATCH)
  end

  # --in-place in blocks: a file larger than a block converts whole; a file
  # whose conversion is what it holds is not touched; one that shows a
  # control byte only past the first block is still left alone.
  def test_in_place_in_blocks
    big = LINE.encode("Shift_JIS").b * 100_000
    write("big.txt", big)
    _, err, status = zum("-e", "--in-place", "big.txt")
    assert_clean_exit(status, err)
    assert_equal LINE.encode("EUC-JP").b * 100_000, File.binread(File.join(@dir, "big.txt"))

    write("same.txt", LINE.b * 100_000)
    before = File.stat(File.join(@dir, "same.txt"))
    _, err, status = zum("--to=utf8", "--in-place", "same.txt")
    assert_clean_exit(status, err)
    after = File.stat(File.join(@dir, "same.txt"))
    assert_equal [before.ino, before.mtime], [after.ino, after.mtime]

    late = big + "\x00\x01\x02".b + big
    write("late.bin", late)
    _, err, status = zum("-e", "--in-place", "late.bin")
    assert_equal 1, status.exitstatus
    assert_match(/late\.bin: looks binary/, err)
    assert_equal late, File.binread(File.join(@dir, "late.bin"))
    assert_empty Dir.glob(File.join(@dir, ".zum-*"), File::FNM_DOTMATCH)
  end

  # --guess reads what decides the code and stops: a producer that keeps
  # its pipe open gets the answer, and a control byte far past the start
  # plays no part.
  def test_guess_reads_only_the_start
    Open3.popen3(*zum_command("--guess"), chdir: @dir) do |stdin, stdout, _stderr, wait|
      stdin.binmode
      # zum may stop reading before all is written: a broken pipe here is
      # what the test wants
      writer = Thread.new { stdin.write(LINE.encode("EUC-JP").b * 10_000) rescue Errno::EPIPE }
      line = Timeout.timeout(30) { stdout.gets }
      assert_equal "-: EUC\n", line
      assert wait.value.success?
      writer.join
    end
    write("late.txt", "ascii\n" * 10 + LINE.encode("Shift_JIS").b * 10_000 + "\x00".b)
    write("early.txt", "\x00".b + LINE.encode("Shift_JIS").b)
    out, err, status = zum("--guess", "late.txt", "early.txt")
    assert_clean_exit(status, err)
    assert_equal "late.txt: SJIS\nearly.txt: BINARY\n", out
  end
end
