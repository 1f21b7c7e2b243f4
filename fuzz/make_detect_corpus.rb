# Writes the seeds of the detect fuzz target into fuzz/corpus/detect: short
# texts in each code (String#encode's bytes), texts that two codes read
# alike, texts that no code reads whole, a designation, and texts of a few
# KiB in which a code fails only past the first prefix that likely_code
# reads (4 KiB).
#   ruby fuzz/make_detect_corpus.rb
require "fileutils"

root = File.expand_path("..", __dir__)
out = File.join(root, "fuzz/corpus/detect")
FileUtils.mkdir_p(out)
text = "日本語のテキスト、カタカナ。ｶﾀｶﾅ and ASCII 〜‖−\n"
euc = text.encode(Encoding::EUC_JP).b
sjis = text.encode(Encoding::Shift_JIS).b
cp932 = "①㈱髙﨑".encode(Encoding::Windows_31J).b
long_ascii = ("plain ASCII line\n" * 300).b
seeds = {
  "utf8" => text.b,
  "utf8-bom" => "\xEF\xBB\xBF".b + text.b,
  "euc" => euc,
  "euc-jisx0212" => "丂 Tōkaidō".encode(Encoding::EUC_JP).b,
  "sjis" => sjis,
  "cp932" => sjis + cp932,
  "euc-and-sjis" => "名前".encode(Encoding::EUC_JP).b,
  "sjis-kana" => "ﾔﾏﾀﾞ ﾀﾛｳ".encode(Encoding::Shift_JIS).b,
  "jis" => "\e$B0!\e(B abc".b,
  "ansi-escape" => "\e[1m太字\e[0m".b,
  "broken-mix" => euc + "\x82 \x81\xAD".b + sjis.byteslice(0, 7),
  "binary" => "\x00\x01\xFF\xFE\x80 binary\x00".b,
  "utf8-late-error" => long_ascii + text.b * 80 + "\xFF".b,
  "sjis-late-cp932" => long_ascii + sjis * 80 + cp932,
  "euc-late-sjis" => long_ascii + euc * 80 + "\x82\xA0".b,
}
seeds.each { |name, bytes| File.binwrite(File.join(out, name), bytes) }
