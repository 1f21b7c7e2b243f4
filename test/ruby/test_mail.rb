# encoding: utf-8
# RFC 2047 encoded-words through ZUM::Mail and ZUM.encode_header, against
# Python's email.header (computed when the test runs): headers as mail
# clients write them decoded word by word and whole, and headers that ZUM
# writes read back by decode_header exactly.
require_relative "test_helper"
require "open3"
require "json"
require "stringio"
require "zum/cli"

class TestMail < Minitest::Test
  # Charsets of the headers below that ZUM does not load itself, loaded
  # with their converters before the test runner starts its threads (see
  # lib/zum/encodings.rb).
  %w[ISO-8859-1 ISO-8859-2 Windows-1252 UTF-7].each do |name|
    Encoding::Converter.search_convpath(name, "UTF-8")
  rescue Encoding::ConverterNotFoundError
    Encoding.find(name)
  end

  def self.b(text, charset = "ISO-2022-JP", letter = "B")
    "=?#{charset}?#{letter}?#{[text.encode(charset).b].pack("m0")}?="
  end

  # Q form: blank as _, every byte but letters and digits as =XX.
  def self.q(text, charset = "ISO-2022-JP", letter = "Q")
    body = text.encode(charset).b.bytes.map do |c|
      if c == 0x20 then "_"
      elsif c.chr.match?(/[A-Za-z0-9]/) then c.chr
      else format("=%02X", c)
      end
    end.join
    "=?#{charset}?#{letter}?#{body}?="
  end

  # A text cut into words of +per+ characters, joined by +fold+.
  def self.folded(text, per, fold, charset = "ISO-2022-JP")
    text.chars.each_slice(per).map { |cs| b(cs.join, charset) }.join(fold)
  end

  # [name, header]: decode_header's reading is the reference, whole and for
  # each word alone.
  HEADERS = [
    ["RFC 2047 From", "From: =?US-ASCII?Q?Keith_Moore?= <moore@cs.utk.edu>"],
    ["RFC 2047 To", "To: =?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?= <keld@dkuug.dk>"],
    ["RFC 2047 CC", "CC: =?ISO-8859-1?Q?Andr=E9?= Pirard <PIRARD@vm1.ulg.ac.be>"],
    ["RFC 2047 folded B, two charsets", "Subject: =?ISO-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?=\r\n    " \
                                        "=?ISO-8859-2?B?dSB1bmRlcnN0YW5kIHRoZSBleGFtcGxlLg==?="],
    ["RFC 2047 (a)", "(=?ISO-8859-1?Q?a?=)"],
    ["RFC 2047 (a b)", "(=?ISO-8859-1?Q?a?= b)"],
    ["RFC 2047 (ab), one blank", "(=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=)"],
    ["RFC 2047 (ab), two blanks", "(=?ISO-8859-1?Q?a?=  =?ISO-8859-1?Q?b?=)"],
    ["RFC 2047 (ab), folded", "(=?ISO-8859-1?Q?a?=\r\n    =?ISO-8859-1?Q?b?=)"],
    ["RFC 2047 (a b), underscore", "(=?ISO-8859-1?Q?a_b?=)"],
    ["RFC 2047 (a b), two charsets", "(=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?_b?=)"],
    ["Subject B", "Subject: #{b("テスト")}"],
    ["Subject b, lower case", "Subject: Re: =?iso-2022-jp?b?#{[("会議の議事録について").encode("ISO-2022-JP").b].pack("m0")}?="],
    ["blank after a B word before text", "From: =?ISO-2022-JP?B?GyRCTmtMWjBsTzobKEI=?= <a@b>"],
    ["From, display name and address", "From: #{b("山田 太郎")} <taro@example.jp>"],
    ["text around words, two blanks kept", "Subject: [users:01234]  #{b("質問です")}  (2)"],
    ["adjacent B words on a line", "Subject: #{b("来週の")} #{b("打ち合わせ")}"],
    ["folded at 76 columns, CR LF blank",
     "Subject: #{folded("【重要】来週の打ち合わせ日程のご案内（再送）と株式会社サンプル営業部からのお知らせ", 10, "\r\n ")}"],
    ["folded, CR LF tab", "Subject: #{folded("株式会社サンプル 営業部からのお知らせ", 5, "\r\n\t")}"],
    ["folded, LF blank", "Subject: #{folded("ご注文ありがとうございました", 4, "\n ")}"],
    ["Subject Q", "Subject: #{q("こんにちは")}"],
    ["Q, lower case, then text", "Subject: #{q("お知らせ", "iso-2022-jp", "q")} (2)"],
    ["Q word holding blanks", "Subject: #{q("第1回 定例会 議事録")}"],
    ["adjacent Q words", "Subject: #{q("明日の")} #{q("予定")}"],
    ["UTF-8 B", "Subject: =?UTF-8?B?5pel5pys6Kqe?="],
    ["UTF-8 Q", "Subject: =?utf-8?q?caf=C3=A9_cr=C3=A8me?="],
    ["UTF-8 beside ISO-2022-JP, folded", "Subject: #{b("ｶﾀｶﾅ と 😀", "UTF-8")}\r\n #{b("と漢字", "ISO-2022-JP")}"],
    ["mixed B and Q, folded", "Subject: #{b("添付")}\r\n #{q("資料")}"],
    ["Shift_JIS", "Subject: #{b("お問い合わせ", "Shift_JIS")}"],
    ["EUC-JP with JIS X 0212", "Subject: #{b("丂 と 鷗 ö", "EUC-JP")}"],
    ["windows-1252 Q", "Subject: =?windows-1252?Q?=93quoted=94_=80?="],
    ["a UTF-8 character split over two words", "Subject: =?UTF-8?B?5pel5pys6A==?= =?UTF-8?B?qp4=?="],
  ].freeze

  PYTHON = <<~'PY'
    import json, sys
    from email.header import decode_header, ecre
    def text(parts):
        return "".join(d if isinstance(d, str) else d.decode(c or "ascii") for d, c in parts)
    results = []
    for header in json.load(sys.stdin):
        words = []
        for m in ecre.finditer(header):
            try:
                words.append({"start": m.start(), "end": m.end(), "text": text(decode_header(m.group(0)))})
            except Exception as e:
                words.append({"start": m.start(), "end": m.end(), "error": repr(e)})
        results.append({"words": words, "whole": text(decode_header(header))})
    json.dump(results, sys.stdout)
  PY

  def python(headers)
    out, err, status = Open3.capture3("python3", "-c", PYTHON, stdin_data: JSON.generate(headers))
    assert status.success?, "python3 email.header: #{err}"
    JSON.parse(out)
  rescue Errno::ENOENT
    flunk "python3 is missing (Debian package python3): the RFC 2047 reference decoder"
  end

  def test_headers_decode_as_python_decodes_them
    failures = []
    HEADERS.zip(python(HEADERS.map(&:last))) do |(name, header), py|
      got = ZUM::Mail.decode_words(header)
      failures << "#{name}: whole #{got.inspect}, decode_header #{py["whole"].inspect}" unless got == py["whole"]
      ZUM::Mail.segments(header).select(&:encoded?).each do |s|
        inside = py["words"].select { |w| w["start"] >= s.offset && w["end"] <= s.offset + s.size }
        next if inside.any? { |w| w["error"] } # a word that only decodes with its neighbour

        expected = inside.map { |w| w["text"] }.join
        mine = s.bytes.dup.force_encoding(s.encoding).encode("UTF-8")
        failures << "#{name}: words at #{s.offset}: #{mine.inspect}, decode_header #{expected.inspect}" if mine != expected
      end
      words = py["words"].size
      covered = py["words"].count { |w| ZUM::Mail.segments(header).any? { |s| s.encoded? && w["start"] >= s.offset && w["end"] <= s.offset + s.size } }
      failures << "#{name}: #{words - covered} of #{words} words left as text" if covered != words
    end
    assert_empty failures
  end

  # White space goes only between two encoded-words; a line folded inside
  # plain text is left for the reader of the header to unfold.
  def test_white_space_around_words
    rows = [
      ["=?ISO-2022-JP?B?GyRCTmtMWjBsTzobKEI=?= <a@b>", "鈴木一郎 <a@b>"],
      ["#{self.class.b("佐藤")}\r\n #{self.class.b("花子")} <hanako@example.jp>,\r\n #{self.class.b("鈴木")} <s@x>",
       "佐藤花子 <hanako@example.jp>,\r\n 鈴木 <s@x>"],
      ["=?UTF-8?B?5pel?=\n=?UTF-8?B?5pys?=", "日\n本"], # a line break without a blank ends the header line
      ["=?UTF-8?B?5pel?==?UTF-8?B?5pys?=", "日本"],
      ["a =?UTF-8?B?5pel?= \t b", "a 日 \t b"],
    ]
    assert_empty(rows.filter_map { |header, want| "#{header.inspect}: #{ZUM::Mail.decode_words(header).inspect}" unless ZUM::Mail.decode_words(header) == want })
  end

  def test_malformed_words_stay_text
    rows = [
      "=?UTF-8?B?***?=",          # no base64
      "=?UTF-8?B?5pel5?=",        # base64 one character short of a byte
      "=?UTF-8?Q?caf=C?=",        # a stray '='
      "=?x-no-such-charset?B?YQ==?=",
      "=?UTF-7?B?YQ==?=",         # known to Ruby, but no converter
      "=?UTF-8?X?abc?=",          # no such encoding
      "=?UTF-8?B?5pel", "=?UTF-8?B?5p el?=", "=??B?YQ==?=",
    ]
    failures = rows.filter_map do |word|
      header = "a =?UTF-8?B?5pel?= #{word} =?UTF-8?B?5pys?= z"
      want = "a 日 #{word} 本 z"
      got = ZUM::Mail.decode_words(header)
      "#{word}: #{got.inspect}" unless got == want
    end
    assert_empty failures
    # an RFC 2231 language is no part of the charset
    assert_equal "日本", ZUM::Mail.decode_words("=?UTF-8*ja?B?5pel5pys?=")
  end

  # Plain text goes to the block with its offset; an error names the
  # offset of the words, with the fields String#encode sets.
  def test_plain_text_through_the_caller_and_errors
    sjis = "件名: ".encode("Shift_JIS").b + "=?UTF-8?B?5pel5pys?= ".b + "です".encode("Shift_JIS").b
    seen = []
    got = ZUM::Mail.decode_words(sjis) do |bytes, offset|
      seen << [bytes, offset]
      bytes.dup.force_encoding(Encoding::Shift_JIS)
    end
    assert_equal "件名: 日本 です", got
    assert_equal [["件名: ".encode("Shift_JIS").b, 0], [" です".encode("Shift_JIS").b, 26]], seen
    e = assert_raises(Encoding::InvalidByteSequenceError) { ZUM::Mail.decode_words(sjis) }
    assert_match(/\A"\\x8C" at byte 0 /, e.message)
    e = assert_raises(Encoding::InvalidByteSequenceError) { ZUM::Mail.decode_words("日本=?UTF-8?B?5pel?= 日\xE6\x97") }
    assert_match(/\A"\\xE6" at byte 26 /, e.message)

    bad = "Subject: =?Shift_JIS?B?#{["\x82\xA0\x82".b].pack("m0")}?="
    e = assert_raises(Encoding::InvalidByteSequenceError) { ZUM::Mail.decode_words(bad) }
    assert_match(/at byte 9\z/, e.message)
    assert_equal "\x82".b, e.error_bytes
    assert_equal Encoding::Shift_JIS, e.source_encoding
    assert_equal "あ\uFFFD", ZUM::Mail.decode_words(bad.delete_prefix("Subject: "), invalid: :replace)
    e = assert_raises(Encoding::UndefinedConversionError) { ZUM::Mail.decode_words("=?EUC-JP?B?#{["\xA2\xAF".b].pack("m0")}?=") }
    assert_match(/at byte 0\z/, e.message)
  end

  # [text, charset] for ZUM.encode_header.
  TEXTS = [
    ["Subject: 会議の件", :jis],
    ["Subject: Re: 【重要】来週の打ち合わせ日程のご案内（再送） 株式会社サンプル 営業部からのお知らせ", :jis],
    ["Subject: [users:01234] 質問です: ruby 3.1 で String#encode が遅い件について、詳しい方がいらっしゃいましたら教えてください", :jis],
    ["Subject: 日本語のテキストだけが長く長く続く件名で、七十六桁を何度も越えるので、何語にも分けて折り返されることになる", :jis],
    ["From: 山田 太郎 <taro@example.jp>", :jis],
    ["From: \"経理部 佐藤\" <keiri@example.jp>, 鈴木一郎 <ichiro@example.jp>", :jis],
    ["To: a very long list of plain ASCII words that needs folding before the name 佐藤花子 <hanako@example.jp>", :jis],
    ["Subject: two  blanks  between  words, and 日本  語 with two", :jis],
    ["Subject: a literal =?ISO-2022-JP?B?GyRCMCEbKEI=?= in the text", :jis],
    ["Subject: 〜 ‖ − ¢ £ ¬ — and ＡＢＣ", :jis],
    ["Subject: trailing blanks 日本  ", :jis],
    ["Subject: Jürgen Müller © café 😀 日本語 ｶﾀｶﾅ", :utf8],
    ["Subject: #{"長い件名" * 30}", :utf8],
    ["From: 山田 太郎 <taro@example.jp>", :utf8],
    ["Subject: 日本語の件名", :sjis],
    ["Subject: 丂と鷗 ö", :euc],
  ].freeze

  # JIS codes that Ruby's ISO-2022-JP and Python's iso2022_jp read as
  # different characters: 1-29 is EM DASH for Ruby, HORIZONTAL BAR for Python.
  RUBY_PYTHON_READINGS = { "—" => "―" }.freeze

  def test_encode_header_reads_back_in_python
    encoded = TEXTS.map { |text, charset| ZUM.encode_header(text, charset: charset) }
    failures = []
    TEXTS.zip(encoded, python(encoded)) do |(text, charset), header, py|
      label = "#{charset} #{text[0, 30].inspect}"
      python_reading = charset == :jis ? text.tr(RUBY_PYTHON_READINGS.keys.join, RUBY_PYTHON_READINGS.values.join) : text
      failures << "#{label}: decode_header gives #{py["whole"].inspect}\n#{header}" unless py["whole"] == python_reading
      failures.concat(py["words"].select { |w| w["error"] }.map { |w| "#{label}: word at #{w["start"]}: #{w["error"]}" })
      header.split("\r\n").each do |line|
        failures << "#{label}: line of #{line.size} columns: #{line}" if line.size > 76
      end
      header.scan(/=\?[^?]+\?B\?([^?]*)\?=/) do |(payload)|
        word = Regexp.last_match(0)
        failures << "#{label}: word of #{word.size} characters" if word.size > 75
        bytes = payload.unpack1("m0")
        last_escape = bytes.rindex("\e")
        if charset == :jis && last_escape && bytes.byteslice(last_escape, 3) != "\e(B"
          failures << "#{label}: word #{word} ends outside ASCII"
        end
      end
      unfolded = ZUM::Mail.decode_words(header).gsub(/\r\n(?=[ \t])/, "")
      failures << "#{label}: ZUM reads back #{unfolded.inspect}" unless unfolded == text
    end
    assert_empty failures
  end

  # Pieces of headers for a seeded sweep: ASCII words, Japanese words of
  # every kind, address parts, and blanks of several widths.
  SWEEP_WORDS = {
    ascii: %w[Re: Fwd: meeting notes 2027 (2) [ml:123] the-plan v3.1 String#encode a b =?x? ?= ==],
    japanese: %w[会議 の 件 打ち合わせ 株式会社サンプル ご案内 （再送） 【重要】 ＡＢＣ １２３ 〜 ‖ ※ 「記号」 ー 漢字かな交じり文
                 長い長い長い長い長い長い長い長い件名],
    address: %w[<taro@example.jp> <a@b>, "経理部" "sales" (comment)],
    blank: [" ", " ", " ", "  ", "\t"],
  }.freeze

  # [text, charset, whether its lines can all be kept to 76 columns]: a
  # Subject can, unless tabs part its plain words (decode_header unfolds a
  # tab into a space, so no fold goes there); in From and To, address parts
  # and specials stay plain, and no fold that every reader takes alike goes
  # beside a word.
  def sweep_texts
    rng = Random.new(2047)
    Array.new(400) do
      field = %w[Subject: Subject: From: To:].sample(random: rng)
      blanks = rng.rand < 0.5 ? SWEEP_WORDS[:blank] - ["\t"] : SWEEP_WORDS[:blank]
      parts = Array.new(rng.rand(1..18)) { SWEEP_WORDS[%i[ascii japanese japanese address].sample(random: rng)].sample(random: rng) }
      text = +"#{field} "
      parts.each_with_index { |w, i| text << (i.zero? ? "" : blanks.sample(random: rng)) << w }
      [text, %i[jis jis utf8].sample(random: rng), field == "Subject:" && !blanks.include?("\t")]
    end
  end

  # Every text of the sweep reads back exactly, in lines of at most 76
  # columns where that can be.
  def test_encode_header_sweep
    texts = sweep_texts
    encoded = texts.map { |text, charset, _| ZUM.encode_header(text, charset: charset) }
    failures = []
    texts.zip(encoded, python(encoded)) do |(text, charset, fits), header, py|
      python_reading = charset == :jis ? text.tr(RUBY_PYTHON_READINGS.keys.join, RUBY_PYTHON_READINGS.values.join) : text
      failures << "#{charset} #{text.inspect}: decode_header #{py["whole"].inspect}" unless py["whole"] == python_reading
      long = header.split("\r\n").reject { |line| line.size <= 76 }
      failures << "#{charset} #{text.inspect}: long lines #{long}" if fits && !long.empty?
      unfolded = ZUM::Mail.decode_words(header).gsub(/\r\n(?=[ \t])/, "")
      failures << "#{charset} #{text.inspect}: ZUM reads back #{unfolded.inspect}" unless unfolded == text
    end
    assert_empty failures.first(10), "#{failures.size} of #{texts.size}"
  end

  def test_encode_header_arguments
    assert_equal "Subject: plain ASCII, long enough to fold but nothing to encode " * 2,
                 ZUM.encode_header("Subject: plain ASCII, long enough to fold but nothing to encode " * 2)
    assert_equal Encoding::US_ASCII, ZUM.encode_header("Subject: 件").encoding
    assert_equal "Subject: =?UTF-8?B?5Lu2?=", ZUM.encode_header("Subject: 件", charset: :utf8)
    assert_equal ZUM.encode_header("Subject: 件"), ZUM.encode_header("Subject: 件".encode("EUC-JP").b), "binary text is detected"
    assert_match(/\n =\?/, ZUM.encode_header("Subject: #{"件" * 40}", newline: "\n"))
    assert_raises(Encoding::UndefinedConversionError) { ZUM.encode_header("Subject: ｶﾀｶﾅ") }
    assert_raises(Encoding::UndefinedConversionError) { ZUM.encode_header("Subject: ①") }
    assert_raises(ArgumentError) { ZUM.encode_header("Subject: a\r\n b 件") }
    assert_raises(ArgumentError) { ZUM.encode_header("x", charset: :latin1) }
    assert_raises(ArgumentError) { ZUM.encode_header("x", newline: "\r") }
    assert_raises(TypeError) { ZUM.encode_header(nil) }
    assert_raises(ArgumentError) { ZUM.encode_header("\x00\x01\xFF\xFE".b) }
  end

  def test_encode_fields
    text = "Subject: 会議の件\r\n  続き 日本\r\nFrom: 山田 太郎 <taro@example.jp>\nX-Plain: ascii\n"
    got = ZUM::Mail.encode_fields(text)
    assert_equal ["Subject: 会議の件  続き 日本\r\n", "From: 山田 太郎 <taro@example.jp>\n", "X-Plain: ascii\n"],
                 got.lines.slice_before { |l| !l.start_with?(" ") }.map { |ls| ZUM::Mail.decode_words(ls.join).gsub(/\r?\n(?=[ \t])/, "") }
    assert_equal got, ZUM::Mail.encode_fields(text.encode("Shift_JIS").b), "binary text detected as a whole"
    assert_equal "", ZUM::Mail.encode_fields("")
  end

  # zum --mime-encode, the command-line face of encode_fields.
  def test_command_line_mime_encode
    run = lambda do |args, input|
      out = StringIO.new
      err = StringIO.new
      status = ZUM::CLI.new(stdin: StringIO.new(input), stdout: out, stderr: err).run(args)
      [status, out.string, err.string]
    end
    input = "Subject: 会議の件\nFrom: 山田 太郎 <taro@example.jp>\n"
    assert_equal [0, ZUM::Mail.encode_fields(input), ""], run[["--mime-encode"], input]
    assert_equal [0, ZUM::Mail.encode_fields(input, charset: :utf8), ""], run[["--mime-encode=UTF-8"], input]
    # half-width kana are composed, as the conversion composes them; kept
    # (-x), ISO-2022-JP has no place for them
    assert_equal [0, ZUM::Mail.encode_fields("Subject: カタカナ\n"), ""], run[["--mime-encode"], "Subject: ｶﾀｶﾅ\n"]
    status, out, err = run[["--mime-encode", "-x"], "Subject: ｶﾀｶﾅ\n"]
    assert_equal [1, ""], [status, out]
    assert_equal "zum: -: U+FF76 \"\\uFF76\" has no place in ISO-2022-JP; --mime-encode=utf8 writes it\n", err
    assert_equal 2, run[["--mime-encode=latin1"], input].first
  end
end
