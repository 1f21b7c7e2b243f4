require_relative "test_helper"
require_relative "support/cli_run"

# --to, --from, --replace and --list: conversion through ZUM.convert.
class TestCliCodes < Minitest::Test
  include CliRun

  UTF8 = TEXT.b.freeze
  BAD_UTF8 = "あ\xFFい\n".b.freeze

  def test_to_and_from_give_what_zum_convert_gives
    write("sjis.txt", SJIS)
    write("utf8.txt", UTF8)
    rows = [
      [%w[--to=UTF-8 --from=SHIFT_JIS sjis.txt], UTF8],
      [%w[--to utf8 --from sjis sjis.txt], UTF8],
      [%w[--to=euc-jp --from=utf-8 utf8.txt], EUC],
      [%w[--to=jis --from=UTF8 utf8.txt], JIS],
      [%w[--to=Windows-31J --from=utf8 utf8.txt], SJIS],
      [%w[--to=utf-8 sjis.txt], ZUM.convert(SJIS, to: :utf8).b]
    ]
    rows.each do |args, expected|
      out, err, status = zum(*args)
      assert_clean_exit(status, err)
      assert_equal expected, out, "zum #{args.join(" ")}"
    end
  end

  # A byte that is no character, or a character the output code has no place
  # for: the file fails with the bytes and the codes named, and nothing is
  # replaced; --replace converts it.
  def test_what_cannot_be_converted_fails_or_is_replaced
    write("bad.txt", BAD_UTF8)
    write("maru.txt", "①\n")
    write("out.txt", "old\n")
    [[%w[bad.txt], /\Azum: bad\.txt: (byte 3: )?"\\xFF" is not UTF-8\n\z/],
     [%w[maru.txt], /\Azum: maru\.txt: byte 0: U\+2460 "\\xE2\\x91\\xA0" has no place in EUC-JP\n\z/]].each do |file, message|
      out, err, status = zum("--to=euc-jp", "--from=utf-8", *file)
      assert_equal ["", 1], [out, status.exitstatus]
      assert_match message, err
      _, err, status = zum("--to=euc-jp", "--from=utf-8", "--in-place", *file)
      assert_equal 1, status.exitstatus, err
      _, err, status = zum("--to=euc-jp", "--from=utf-8", "--output", "out.txt", *file)
      assert_equal 1, status.exitstatus, err
    end
    assert_equal [BAD_UTF8, "①\n".b, "old\n"], [read("bad.txt"), read("maru.txt"), read("out.txt")]

    out, err, status = zum("--to=euc-jp", "--from=utf-8", "--replace", "bad.txt")
    assert_clean_exit(status, err)
    assert_equal ZUM.convert(BAD_UTF8, from: :utf8, to: :euc, invalid: :replace).b, out
    # Shift_JIS proper (:sjis would write ① as Windows-31J does)
    out, err, status = zum("--to=shift_jis", "--from=utf-8", "--replace=*", "maru.txt")
    assert_clean_exit(status, err)
    assert_equal "*\n", out
  end

  def test_list_names_every_code
    out, err, status = zum("--list")
    assert_clean_exit(status, err)
    listed = out.lines.map { |line| line.split.first }
    assert_equal ZUM.const_get(:Registry)::CODES.map(&:name), listed
    assert_match(/^Shift_JIS \(sjis, SHIFT-JIS, MS_KANJI, CSSHIFTJIS\)$/, out)
  end

  def test_usage_errors
    write("a.txt", "x")
    [[%w[--to=KOI8-R a.txt], "zum: unknown code: KOI8-R (zum --list names the codes)"],
     [%w[--to a.txt], "zum: unknown code: a.txt (zum --list names the codes)"],
     [%w[--to], "zum: option --to needs a code"],
     [%w[-e --to=utf8 a.txt], "zum: -e and --to=utf8 name two output codes"],
     [%w[-S --from=euc a.txt], "zum: -S and --from=euc name two input codes"],
     [%w[--raw --to=utf8 a.txt], "zum: --raw gives the letters to ZUM.zum; --to belongs to the conversion without it"]].each do |args, message|
      out, err, status = zum(*args)
      assert_equal [2, ""], [status.exitstatus, out], args.join(" ")
      assert_equal message, err.lines(chomp: true).first, args.join(" ")
    end
  end
end
