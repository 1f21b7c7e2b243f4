# encoding: utf-8
require_relative "test_helper"
require_relative "support/cli_run"
require "zlib"
require "zum/cli"

# The option letters convert as ZUM.convert does, through the command line:
# each row below is a real-file case that `zum -LETTERS` used to change or
# drop with exit status 0.
class TestCliLetters < Minitest::Test
  include CliRun

  def sjis(text) = text.encode("Shift_JIS").b
  def euc(text) = text.encode("EUC-JP").b
  def cp932(text) = text.encode("Windows-31J").b

  # The IBM extensions of CP932 (lead bytes FA-FC), every one that Windows-31J maps.
  def ibm_extensions
    (0xFA..0xFC).flat_map { |lead| (0x40..0xFC).map { |trail| [lead, trail].pack("C2") } }
                .select { |pair| pair.dup.force_encoding("Windows-31J").encode("UTF-8") rescue false }
  end

  # [letters, input, the text expected back (read in the result's tag)];
  # the result must also be ZUM.convert's, byte for byte.
  CONVERTED = [
    [%w[-e], "半角ｶﾅも。", "半角カナも。"],
    [%w[-e], "3,ｶﾄｳ,OK\r\n4,ｻﾄｳ,NG\r\n", "3,カトウ,OK\r\n4,サトウ,NG\r\n"],
    [%w[-e], "ﾃｽﾄ結果: ﾊﾟｽﾜｰﾄﾞ変更", "テスト結果: パスワード変更"],
    [%w[-s -x], "ﾃｽﾄ結果: ﾊﾟｽﾜｰﾄﾞ変更", "ﾃｽﾄ結果: ﾊﾟｽﾜｰﾄﾞ変更"]
  ].freeze

  def test_shift_jis_half_width_kana_are_read_as_kana
    CONVERTED.each do |letters, text, want|
      source = sjis(text)
      out, err, status = zum(*letters, stdin: source)
      assert_clean_exit(status, err)
      expected = ZUM.convert(source, to: letters[0] == "-e" ? :euc : :sjis, kana: letters.include?("-x") ? :keep : nil)
      assert_equal expected.b, out, "zum #{letters.join(" ")} on #{text.inspect}"
      assert_equal want, out.force_encoding(expected.encoding).encode("UTF-8")
    end
  end

  def test_euc_jp_starting_with_half_width_kana
    out, err, status = zum("-s", stdin: euc("ｶﾀｶﾅ 東京\n"))
    assert_clean_exit(status, err)
    assert_equal sjis("カタカナ 東京\n"), out
  end

  # CP932's own characters: IBM extensions, NEC row 13, the user-defined
  # area; each into the member of the output family that holds it.
  def test_windows_31j_characters_are_kept
    ibm = ibm_extensions.join.b
    assert_equal 388, ibm.bytesize / 2
    rows = [
      ["-e", cp932("髙橋 山﨑\n")], ["-s", cp932("髙")], ["-s", cp932("髙橋 山﨑①\n")],
      ["-e", ibm], ["-s", ibm], ["-j", ibm], ["-s", "\xF0\x40\n".b], ["-e", "\xF0\x40\n".b]
    ]
    rows.each do |letter, source|
      out, err, status = zum(letter, stdin: source)
      assert_clean_exit(status, err)
      expected = ZUM.convert(source, to: { "-e" => :euc, "-s" => :sjis, "-j" => :jis }.fetch(letter))
      assert_equal expected.b, out, "zum #{letter} on #{source.unpack1("H*")[0, 40]}"
      assert_equal source.dup.force_encoding("Windows-31J").encode("UTF-8"),
                   out.force_encoding(expected.encoding).encode("UTF-8")
    end
  end

  def test_utf8_letters_that_euc_jp_holds
    out, err, status = zum("-e", stdin: "Jürgen\n")
    assert_clean_exit(status, err)
    assert_equal euc("Jürgen\n"), out
  end

  # Words decoded as the mail reader decodes them: the blank before plain
  # text kept, UTF-8 words read as UTF-8, folded words joined.
  def test_mime_words_in_headers
    source = "From: =?ISO-2022-JP?B?GyRCTmtMWjBsTzobKEI=?= <a@b>\n" \
             "Subject: =?utf-8?b?5pel5pys6Kqe?=\n" \
             "Subject: =?ISO-2022-JP?B?GyRCJDMbKEI=?=\n =?ISO-2022-JP?B?GyRCJHMbKEI=?=\n"
    out, err, status = zum("-e", stdin: source)
    assert_clean_exit(status, err)
    assert_equal euc("From: 鈴木一郎 <a@b>\nSubject: 日本語\nSubject: こん\n"), out
  end

  def test_crlf_stays_crlf_with_c
    out, err, status = zum("-c", "-e", stdin: euc("一\r\n二\n三\r"))
    assert_clean_exit(status, err)
    assert_equal euc("一\r\n二\r\n三\r\n"), out
  end

  # A byte that is no character, or a character the output family has no
  # place for, fails the file with the offset and the codes the user named;
  # --replace replaces just that character.
  def test_what_cannot_be_converted_fails_with_the_codes_named
    edict = euc("東海道 Tōkaidō\n")
    rows = [
      [%w[-s], edict, 'byte 8: U+014D "\x8F\xAB\xD7" has no place in Shift_JIS'],
      [%w[-j], edict, 'byte 8: U+014D "\x8F\xAB\xD7" has no place in ISO-2022-JP'],
      [%w[-e -f72], "J\u00FCrgen\n".b,
       'byte 1: U+00FC "\xC3\xBC" has no place in EUC-JP: -Z, -f, -r, -B, -o and -i work on ASCII, ' \
       "JIS X 0208 and half-width kana only"],
      [%w[-e], "\x80".b + sjis("コマ"), 'byte 0: "\x80" is not Shift_JIS'],
      [%w[-j], "\xF0\x40\n".b, 'byte 0: U+E000 "\xF0\x40" has no place in ISO-2022-JP'],
      [%w[-l], "caf\xE9\n".b, 'byte 3: U+00E9 "\xE9" has no place in ISO-2022-JP'],
      [%w[--to=utf8 --from=sjis], cp932("髙橋"),
       'byte 0: "\xFB\xFC" is no character of Shift_JIS; Windows-31J reads the whole text: try --from=cp932'],
      [%w[-E -s], cp932("①"), 'byte 0: "\x87" is not EUC-JP; Windows-31J reads the whole text: ' \
                               "try --from=cp932 instead of -E"]
    ]
    write("kept.txt", "old")
    rows.each do |args, source, message|
      write("in.txt", source)
      out, err, status = zum(*args, "in.txt")
      assert_equal ["", "zum: in.txt: #{message}\n", 1], [out, err, status.exitstatus], "zum #{args.join(" ")}"
      _, _, status = zum(*args, "--output=kept.txt", "in.txt")
      assert_equal [1, "old"], [status.exitstatus, read("kept.txt")]
    end
    out, err, status = zum("-s", "--replace=*", stdin: edict)
    assert_clean_exit(status, err)
    assert_equal sjis("東海道 T*kaid*\n"), out
  end

  # A file that no code reads as text is left alone by --in-place, with a
  # message and exit status 1; --force converts only what converts.
  def test_in_place_leaves_files_that_are_not_text_alone
    files = {
      "notes.gz" => gzip(euc("日本語のテキスト\n") * 50),
      "image.png" => png,
      "paper.pdf" => pdf,
      "program" => File.binread(RbConfig.ruby)
    }
    files.each { |name, bytes| write(name, bytes) }
    write("notes.txt", sjis("日本語\n"))
    out, err, status = zum("-e", "--in-place", *files.keys, "notes.txt")
    assert_equal ["", 1], [out, status.exitstatus]
    assert_equal files.keys.map { |name| "zum: #{name}: looks binary, not converted (--force converts it)\n" }.join, err
    files.each { |name, bytes| assert_equal bytes, read(name), name }
    assert_equal euc("日本語\n"), read("notes.txt")

    _, err, status = zum("-e", "--in-place", "--force", "notes.gz")
    assert_equal 1, status.exitstatus
    assert_match(/\Azum: notes\.gz: byte \d+: .* is (not|no character of) /, err)
    assert_equal files["notes.gz"], read("notes.gz")
  end

  def test_guess_prints_what_the_conversion_reads
    rows = {
      "x0212.txt" => [euc("東海道 Tōkaidō\n"), "EUC"],
      "kana.txt" => [euc("ｶﾀｶﾅ 東京\n"), "EUC"],
      "cp932.txt" => [cp932("髙橋"), "CP932"],
      "sjis.txt" => [sjis("ﾃｽﾄ結果: ﾊﾟｽﾜｰﾄﾞ変更"), "SJIS"],
      "utf8.txt" => ["日本語".b, "UTF8"],
      "ascii.txt" => ["plain\n", "UNKNOWN"],
      "notes.gz" => [gzip("x" * 100), "BINARY"]
    }
    rows.each { |name, (bytes, _)| write(name, bytes) }
    out, err, status = zum("--guess", *rows.keys)
    assert_clean_exit(status, err)
    assert_equal rows.map { |name, (_, code)| "#{name}: #{code}\n" }.join, out
    out, = zum("--guess", "--raw", "x0212.txt")
    assert_equal "x0212.txt: SJIS\n", out, "ZUM.guess's answer"
  end

  # The input read in its detected code, then written as header fields.
  def test_mime_encode_reads_the_text_in_its_code
    out, err, status = zum("--mime-encode", stdin: sjis("Subject: ｶﾀｶﾅの件\n"))
    assert_clean_exit(status, err)
    assert_equal "#{ZUM.encode_header("Subject: カタカナの件", newline: "\n")}\n", out
    out, err, status = zum("--mime-encode=utf8", "-x", stdin: sjis("Subject: ｶﾀｶﾅの件\n"))
    assert_clean_exit(status, err)
    assert_equal "#{ZUM.encode_header("Subject: ｶﾀｶﾅの件", charset: :utf8, newline: "\n")}\n", out
  end

  # --to and --from name codes, the letters treatments; they combine.
  def test_letters_combine_with_to_and_from
    text = "ﾃｽﾄ ＡＢＣ　１２３ " + "長い行の折り返し" * 10 + "\n"
    rows = [
      [%w[--to=utf8 -x], sjis(text), ZUM.convert(sjis(text), to: :utf8, kana: :keep)],
      [%w[--to=sjis -Z1 -f72], text.b, ZUM.convert(text, to: :sjis, narrow: :space, fold: 72)],
      [%w[-e --to=cp51932], cp932("①"), "\xAD\xA1".b],
      [%w[-e --from=cp932], cp932("①"), "\xAD\xA1".b],
      [%w[-f 40 -s], text.b, ZUM.convert(text, to: :sjis, fold: 40)],
      [%w[-l -e], "caf\xE9 \xD7\n".b, euc("café ×\n")]
    ]
    rows.each do |args, source, expected|
      out, err, status = zum(*args, stdin: source)
      assert_clean_exit(status, err)
      assert_equal expected.b, out, "zum #{args.join(" ")}"
    end
  end

  # Habits of iconv, sed and compilers are usage errors that point at the
  # long option, never a conversion.
  def test_usage_traps
    write("f", "x")
    rows = [
      [%w[-f SHIFT_JIS -t UTF-8 f], "zum: -f folds lines; the input code is --from=SHIFT_JIS"],
      [%w[-t UTF-8 f], "zum: -t names no code here: the output code is --to=CODE"],
      [%w[-e -o out.txt f], "zum: -o takes B, J or H (the final of the escape to ASCII); to write a file use --output=out.txt"],
      [%w[-e -i f], "zum: -i takes B or @ (the final of the escape to JIS X 0208); to rewrite files use --in-place"],
      [%w[-f0 f], "zum: fold width 0 is out of 1-8191 in -f0"],
      [%w[-f99999 f], "zum: fold width 99999 is out of 1-8191 in -f99999"],
      [%w[-f -5 f], "zum: unknown option letter '5' in -5"],
      [%w[-e --to=utf8 f], "zum: -e and --to=utf8 name two output codes"]
    ]
    rows.each do |args, message|
      out, err, status = zum(*args)
      assert_equal [2, ""], [status.exitstatus, out], args.join(" ")
      assert_equal [message, ZUM::CLI::USAGE], err.lines(chomp: true)[0, 2], args.join(" ")
    end
    assert_equal "x", read("f")
  end

  # glibc's names (gconv-modules) of the codes ZUM converts. Its SJIS is
  # Shift_JIS; IBM932 and IBM943 are IBM's codes, not these.
  ICONV_NAMES = {
    "Shift_JIS" => %w[SHIFT_JIS SHIFT-JIS SJIS MS_KANJI CSSHIFTJIS],
    "Windows-31J" => %w[CP932 WINDOWS-31J MS932 SJIS-OPEN SJIS-WIN CSWINDOWS31J],
    "EUC-JP" => %w[EUC-JP EUCJP UJIS CSEUCPKDFMTJAPANESE OSF00030010],
    "eucJP-ms" => %w[EUC-JP-MS EUCJP-MS EUCJP-OPEN EUCJP-WIN],
    "ISO-2022-JP" => %w[ISO-2022-JP ISO2022JP CSISO2022JP],
    "UTF-8" => %w[UTF-8 UTF8 ISO-10646/UTF-8/ ISO-10646/UTF8/]
  }.freeze

  # Every name glibc's iconv lists for these codes, and Ruby's names, in
  # any case.
  def test_to_and_from_take_iconv_and_ruby_names
    listed = `iconv -l`.split(/[\s,]+/).map { |n| n.delete_suffix("//") }
    names = ICONV_NAMES.flat_map { |enc, list| list.map { |n| [n, Encoding.find(enc)] } }
    assert_equal [], names.map(&:first) - listed, "names iconv -l does not list"
    names += ZUM::ENCODING_CODES.keys.flat_map { |enc| enc.names.grep_v(/\A(locale|external|filesystem|SJIS)\z/).map { |n| [n, enc] } }
    text = "亜\n"
    names.each do |name, enc|
      [name, name.downcase, name.swapcase].each do |spelled|
        assert_equal [ZUM.convert(text, to: enc).b, "", 0], in_process("--to=#{spelled}", stdin: text), spelled
        assert_equal [text.b, "", 0], in_process("--from=#{spelled}", "--to=utf8", stdin: ZUM.convert(text, to: enc).b), spelled
      end
    end
  end

  private

  # The command run in this process (as exe/zum runs it): [stdout, stderr, exit status].
  def in_process(*args, stdin:)
    out = StringIO.new("".b)
    err = StringIO.new("".b)
    status = ZUM::CLI.new(stdin: StringIO.new(stdin.b), stdout: out, stderr: err).run(args)
    [out.string, err.string, status]
  end

  def gzip(bytes)
    io = StringIO.new("".b)
    writer = Zlib::GzipWriter.new(io)
    writer.mtime = Time.at(1_700_000_000)
    writer.write(bytes)
    writer.finish
    io.string
  end

  # An 8x8 RGB image.
  def png
    chunk = ->(type, data) { [data.bytesize].pack("N") + type + data + [Zlib.crc32(type + data)].pack("N") }
    rows = (0...8).map { |y| "\x00".b + (0...8).map { |x| [x * 32, y * 32, 128].pack("C3") }.join }.join
    "\x89PNG\r\n\x1A\n".b + chunk["IHDR", [8, 8, 8, 2, 0, 0, 0].pack("NNC5")] +
      chunk["IDAT", Zlib::Deflate.deflate(rows)] + chunk["IEND", ""]
  end

  # A one-page PDF whose content stream is compressed, as writers make them.
  def pdf
    stream = Zlib::Deflate.deflate("BT /F1 24 Tf 72 720 Td (Hello, world) Tj ET\n" * 20)
    "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n".b +
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n" \
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n" \
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>\nendobj\n" \
      "4 0 obj\n<< /Length #{stream.bytesize} /Filter /FlateDecode >>\nstream\n".b + stream +
      "\nendstream\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n".b
  end
end
