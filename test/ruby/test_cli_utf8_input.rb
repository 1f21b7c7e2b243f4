# encoding: utf-8
require_relative "test_helper"
require_relative "support/cli_run"

# A UTF-8 file given to the option letters without an input-code letter is
# read as UTF-8, as a newcomer's `zum -e notes.txt` expects, and --guess
# names it; a letter naming the input code still decides.
class TestCliUtf8Input < Minitest::Test
  include CliRun

  TEXT = "日本語のテキスト ｶﾅ\n"

  def test_utf8_input_is_read_as_utf8
    write("notes.txt", TEXT.b)
    write("bom.txt", "\xEF\xBB\xBF".b + TEXT.b)
    rows = [
      [%w[-e notes.txt], "日本語のテキスト カナ\n".encode("EUC-JP")],
      [%w[-s notes.txt], "日本語のテキスト カナ\n".encode("Shift_JIS")],
      [%w[-s -x notes.txt], TEXT.encode("Shift_JIS")],
      [%w[-e bom.txt], "日本語のテキスト カナ\n".encode("EUC-JP")],
      [%w[-j -Z1 notes.txt], "日本語のテキスト カナ\n".encode("ISO-2022-JP")]
    ]
    rows.each do |args, want|
      out, err, status = zum(*args)
      assert_clean_exit(status, err)
      assert_equal want.b, out, "zum #{args.join(" ")}"
    end
    out, err, status = zum("--guess", "notes.txt")
    assert_clean_exit(status, err)
    assert_equal "notes.txt: UTF8\n", out
  end

  # An input letter limits the codes: UTF-8 is no Shift_JIS text, and the
  # message says which code reads it.
  def test_an_input_letter_still_decides
    write("notes.txt", TEXT.b)
    out, err, status = zum("-S", "-e", "notes.txt")
    assert_equal [1, ""], [status.exitstatus, out]
    assert_match(/\Azum: notes\.txt: byte \d+: .* is (not|no character of) Shift_JIS; UTF-8 reads the whole text: try --from=utf8 instead of -S\n\z/, err)
  end

  def test_a_character_the_letters_cannot_carry_is_reported_not_changed
    write("names.txt", "Jürgen\n".b)
    out, err, status = zum("-s", "names.txt")
    assert_equal 1, status.exitstatus
    assert_equal "", out
    assert_match(/names\.txt: byte 1: .*has no place/, err)
    write("in_place.txt", "Jürgen\n".b)
    _out, _err, status = zum("-s", "--in-place", "in_place.txt")
    assert_equal 1, status.exitstatus
    assert_equal "Jürgen\n".b, File.binread(File.join(@dir, "in_place.txt"))
  end
end
