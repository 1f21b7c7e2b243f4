# Mail headers with RFC 2047 encoded-words, decoded by ZUM and by Python's
# email.header.decode_header (computed when the test runs), word by word.
# Headers are the examples of RFC 2047 section 8 (ISO-8859-1, read with -l)
# and Japanese headers as mail clients write them: ISO-2022-JP B and Q words,
# folded over lines, adjacent words, other Japanese charsets (read with -e;
# Python's decoded bytes are brought to EUC-JP with its own codecs).
#
# Between the words ZUM follows its own rules where Python drops whitespace;
# each header names the differences it shows, and the test holds both the
# words and those names.
require_relative "test_helper"
require "open3"
require "json"

class TestRfc2047 < Minitest::Test
  include ZumTestHelper

  # The ways ZUM's decoding differs from decode_header, by design.
  DIFFERENCES = {
    folding_kept: "the line break that folds a header and the blanks that begin the next line stay in " \
                  "ZUM's output (a B word's end skips blanks only, a Q word's end skips nothing); " \
                  "decode_header drops them",
    blank_between_q_words: "blanks between two encoded-words on one line stay after a Q word; decode_header drops them",
    blanks_after_b_word: "blanks after a B word are skipped also where plain text follows; decode_header keeps them",
  }.freeze

  def self.jis(text) = text.encode(Encoding::ISO_2022_JP).b

  def self.b_word(bytes, charset: "ISO-2022-JP", letter: "B")
    "=?#{charset}?#{letter}?#{[bytes].pack("m0")}?="
  end

  # Q encoding: blank as '_'; with strict, every byte but letters and digits
  # as =XX (the phrase form), else only what the encoding must escape.
  def self.q_word(bytes, charset: "ISO-2022-JP", letter: "Q", strict: false)
    text = bytes.bytes.map do |b|
      c = b.chr
      if b == 0x20 then "_"
      elsif strict ? !c.match?(/[A-Za-z0-9]/) : (b < 0x21 || b > 0x7E || "=?_".include?(c)) then format("=%02X", b)
      else c
      end
    end.join
    "=?#{charset}?#{letter}?#{text}?="
  end

  # A subject split into words of a few characters each, every word complete
  # in ISO-2022-JP, the way mail clients fold long subjects.
  def self.folded(text, per_word, fold, kind: :b)
    words = text.chars.each_slice(per_word).map { |cs| kind == :b ? b_word(jis(cs.join)) : q_word(jis(cs.join)) }
    "Subject: " + words.join(fold)
  end

  J = method(:jis)
  B = method(:b_word)
  Q = method(:q_word)

  # [name, options, header, differences it shows]
  HEADERS = [
    # RFC 2047, section 8.
    ["rfc From Keith", "-l", "From: =?US-ASCII?Q?Keith_Moore?= <moore@cs.utk.edu>", []],
    ["rfc To Keld", "-l", "To: =?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?= <keld@dkuug.dk>", []],
    ["rfc CC Andre", "-l", "CC: =?ISO-8859-1?Q?Andr=E9?= Pirard <PIRARD@vm1.ulg.ac.be>", []],
    ["rfc Subject folded B", "-l",
     "Subject: =?ISO-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?=\r\n    " \
     "=?ISO-8859-2?B?dSB1bmRlcnN0YW5kIHRoZSBleGFtcGxlLg==?=", [:folding_kept]],
    ["rfc From Olle", "-l", "From: =?ISO-8859-1?Q?Olle_J=E4rnefors?= <ojarnef@admin.kth.se>", []],
    ["rfc From Patrik", "-l", "From: =?ISO-8859-1?Q?Patrik_F=E4ltstr=F6m?= <paf@nada.kth.se>", []],
    ["rfc (a)", "-l", "(=?ISO-8859-1?Q?a?=)", []],
    ["rfc (a b)", "-l", "(=?ISO-8859-1?Q?a?= b)", []],
    ["rfc (ab) one blank", "-l", "(=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=)", [:blank_between_q_words]],
    ["rfc (ab) two blanks", "-l", "(=?ISO-8859-1?Q?a?=  =?ISO-8859-1?Q?b?=)", [:blank_between_q_words]],
    ["rfc (ab) folded", "-l", "(=?ISO-8859-1?Q?a?=\r\n    =?ISO-8859-1?Q?b?=)", [:folding_kept]],
    ["rfc (a b) underscore", "-l", "(=?ISO-8859-1?Q?a_b?=)", []],
    ["rfc (a b) two charsets", "-l", "(=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?_b?=)", [:blank_between_q_words]],

    # ISO-2022-JP, B.
    ["subject B", "-e", "Subject: #{B[J["テスト"]]}", []],
    ["subject B lower case", "-e", "Subject: Re: =?iso-2022-jp?b?#{[J["会議の議事録について"]].pack("m0")}?=", []],
    ["subject B then text", "-e", "Subject: #{B[J["【重要】"]]} meeting notes", [:blanks_after_b_word]],
    ["from B display name", "-e", "From: #{B[J["山田 太郎"]]} <taro@example.jp>", [:blanks_after_b_word]],
    ["B word in quotes", "-e", "From: \"#{B[J["経理部"]]}\" <keiri@example.jp>", []],
    ["list prefix then B", "-e", "Subject: [users:01234] #{B[J["質問です"]]}", []],
    ["B word of ASCII and kanji", "-e", "Subject: #{B[J["Re: 見積書 No.123 の件"]]}", []],
    ["B without final escape", "-e", "Subject: #{B[J["テスト"].delete_suffix("\e(B")]}", []],
    ["adjacent B words", "-e", "Subject: #{B[J["来週の"]]} #{B[J["打ち合わせ"]]}", []],
    ["folded B, LF blank", "-e", folded("【重要】来週の打ち合わせ日程のご案内（再送）", 6, "\n "),
     [:folding_kept]],
    ["folded B, CR LF tab", "-e", folded("株式会社サンプル 営業部からのお知らせ", 5, "\r\n\t"),
     [:folding_kept]],
    ["folded B, CR LF blank", "-e", "To: #{B[J["佐藤"]]}\r\n #{B[J["花子"]]} <hanako@example.jp>,\r\n " \
                                    "#{B[J["鈴木一郎"]]} <ichiro@example.jp>",
     %i[folding_kept blanks_after_b_word]],

    # ISO-2022-JP, Q.
    ["subject Q", "-e", "Subject: #{Q[J["こんにちは"]]}", []],
    ["subject Q phrase form", "-e", "From: #{q_word(J["営業部"], strict: true)} <sales@example.jp>", []],
    ["Q lower case then text", "-e", "Subject: #{q_word(J["お知らせ"], charset: "iso-2022-jp", letter: "q")} (2)", []],
    ["adjacent Q words", "-e", "Subject: #{Q[J["明日の"]]} #{Q[J["予定"]]}", [:blank_between_q_words]],
    ["folded Q", "-e", folded("ご注文ありがとうございました", 5, "\n ", kind: :q), [:folding_kept]],
    ["Q word holding blanks", "-e", "Subject: #{Q[J["第1回 定例会 議事録"]]}", []],

    # Other Japanese charsets.
    ["Shift_JIS B", "-e", "Subject: #{B["お問い合わせ".encode(Encoding::Shift_JIS).b, charset: "Shift_JIS"]}", []],
    ["EUC-JP B", "-e", "Subject: #{B["日本語の件名".encode(Encoding::EUC_JP).b, charset: "EUC-JP"]}", []],
    ["mixed charsets folded", "-e", "Subject: #{B[J["添付"]]}\n #{Q[J["資料"]]}", [:folding_kept]],
  ].freeze

  PYTHON = <<~'PY'
    import json, sys
    from email.header import decode_header, ecre
    JAPANESE = {"iso-2022-jp": "iso2022_jp", "shift_jis": "shift_jis", "euc-jp": "euc_jp"}
    def out(data, charset):
        # Bytes as ZUM writes them: Japanese charsets in EUC-JP, others as they are.
        codec = JAPANESE.get((charset or "").lower())
        return (data.decode(codec).encode("euc_jp") if codec else data).hex()
    def parts(header):
        result = []
        for data, charset in decode_header(header):
            if isinstance(data, str):
                data = data.encode("raw-unicode-escape")
            result.append([out(data, charset), charset])
        return result
    results = []
    for header in json.load(sys.stdin):
        words = [{"start": m.start(), "end": m.end(), "encoding": m.group("encoding").lower(),
                  "parts": parts(m.group(0))} for m in ecre.finditer(header)]
        results.append({"words": words, "whole": parts(header)})
    json.dump(results, sys.stdout)
  PY

  def python_decodings
    out, err, status = Open3.capture3("python3", "-c", PYTHON, stdin_data: JSON.generate(HEADERS.map { |h| h[2] }))
    missing_fixture "python3 email.header failed: #{err.lines.last}" unless status.success?
    JSON.parse(out)
  rescue Errno::ENOENT
    missing_fixture "python3 is missing (Debian package python3): the RFC 2047 reference decoder"
  end

  def bytes_of(parts) = parts.map { |hex, _| [hex].pack("H*") }.join

  # The gap of plain text before a word (or after the last one), as ZUM and
  # as decode_header give it, and the names of the differences between them.
  # prev: the encoding of the word before the gap; between: a word follows.
  def gap_readings(gap, prev, between)
    zum = prev == "b" ? gap.sub(/\A +/, "") : gap
    unfolded = gap.gsub(/\r?\n[ \t]*/, "")
    dropped = prev && between && unfolded.match?(/\A\s*\z/)
    python = dropped ? "" : unfolded
    names = []
    names << :folding_kept if gap.include?("\n")
    names << :blank_between_q_words if prev == "q" && dropped && !gap.include?("\n")
    names << :blanks_after_b_word if prev == "b" && !dropped && gap.start_with?(" ")
    [zum, python, names]
  end

  def test_headers_decode_as_python_decodes_them_word_by_word
    failures = []
    HEADERS.zip(python_decodings) do |(name, opts, header, named), py|
      words = py["words"]
      pieces = [] # [label, ZUM's bytes, decode_header's bytes]
      seen = []
      pos = 0
      (words + [nil]).each_with_index do |w, i|
        gap = header.b[pos...(w ? w["start"] : header.bytesize)]
        zum, python, names = gap_readings(gap, i.positive? ? words[i - 1]["encoding"] : nil, !w.nil?)
        failures << "#{name}: unnamed difference in [#{unhex(gap)}]" if zum != python && names.empty?
        seen.concat(names) if zum != python
        pieces << [w ? "text before word #{i + 1}" : "text after the last word", zum, python]
        next unless w
        decoded = bytes_of(w["parts"])
        pieces << ["word #{i + 1} #{header[w["start"]...w["end"]]}", decoded, decoded]
        pos = w["end"]
      end

      python_whole = bytes_of(py["whole"])
      if pieces.map { |p| p[2] }.join != python_whole
        failures << "#{name}: the words do not rebuild decode_header's result [#{unhex(python_whole)}]"
        next
      end
      failures << "#{name}: shows differences #{seen.uniq.sort}, named #{named.sort}" if seen.uniq.sort != named.sort

      got = ZUM.zum(opts, header)
      expected = pieces.map { |p| p[1] }.join
      next if got == expected
      diff_at = (0..expected.bytesize).find { |k| got.getbyte(k) != expected.getbyte(k) }
      ends = 0
      piece = pieces.find { |p| (ends += p[1].bytesize) > diff_at } || ["the end"]
      failures << "#{name} (#{opts}): #{piece[0]} differs\n  header   #{unhex(header)}\n" \
                  "  ZUM      #{unhex(got)}\n  expected #{unhex(expected)}"
    end
    assert failures.empty?, failures.join("\n")
  end
end
