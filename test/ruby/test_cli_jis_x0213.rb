# The command line with the codes of JIS X 0213: --to and --from take their
# names (ZUM's, iconv's, Python's) in any case, --list shows them, and an
# error names the code as the user named it.
require_relative "test_helper"
require_relative "support/cli_run"

class TestCliJisX0213 < Minitest::Test
  include CliRun

  TEXT = "漢か\u309A①𠮟\n".freeze

  def test_to_and_from_by_every_name
    { "EUC-JIS-2004" => "\xB4\xC1\xA4\xF7\xAD\xA1\xCF\xD4\n", "Shift_JIS-2004" => "\x8A\xBF\x82\xF5\x87\x40\x98\x73\n",
      "ISO-2022-JP-2004" => "\e$B4A\e$(Q$w-!OT\e(B\n" }.each do |name, bytes|
      ZUM.const_get(:Registry)::CODES.find { |c| c.name == name }.then { |c| [c.name, c.name.downcase, *c.iconv_names, *c.symbols.map(&:to_s)] }.each do |alias_name|
        out, err, status = zum("--to=#{alias_name}", "--from=utf-8", stdin: TEXT)
        assert_clean_exit(status, err)
        assert_equal bytes.b, out, alias_name
        out, err, status = zum("--from=#{alias_name}", "--to=utf8", stdin: bytes.b)
        assert_clean_exit(status, err)
        assert_equal TEXT.b, out, alias_name
      end
    end
  end

  def test_list_shows_them
    out, err, status = zum("--list")
    assert_clean_exit(status, err)
    assert_match(/^EUC-JIS-2004 \(EUC-JISX0213, euc_jis_2004\)$/, out)
    assert_match(/^Shift_JIS-2004 \(SHIFT_JISX0213, SHIFTJISX0213, shift_jis_2004\)$/, out)
    assert_match(/^ISO-2022-JP-2004 \(iso2022_jp_2004\)$/, out)
  end

  def test_an_unwritable_character_names_the_code
    _, err, status = zum("--to=shift_jisx0213", "--from=utf-8", stdin: "a\u{1F600}\n")
    assert_equal 1, status.exitstatus
    assert_match(/byte 1: U\+1F600 .* has no place in Shift_JIS-2004/, err)
    out, err, status = zum("--to=shift_jisx0213", "--from=utf-8", "--replace", stdin: "a\u{1F600}\n")
    assert_clean_exit(status, err)
    assert_equal "a?\n".b, out
  end
end
