# Writes the seeds of the parallel fuzz target into fuzz/corpus/parallel: short
# texts of many lines in every reader (made with ZUM.convert from UTF-8 lines
# of kanji, kana with marks, wave dashes and CR LF; JIS with a line end left
# inside a kanji set), each behind the five bytes that choose the reader, the
# writer, the flags, the block size and the thread count.
#   ruby -Ilib fuzz/make_parallel_corpus.rb
require "fileutils"
require "zum"

out = File.expand_path("corpus/parallel", __dir__)
FileUtils.mkdir_p(out)
LINES = ["亜あいアイ ｶﾞｷﾞ abc\r\n", "～−¢ 漢字\n", "ＡＢＣ　ｱｲｳ\r", "plain\n", "\n"].freeze
# Transcoder reader numbers (ext/zum/transcode/transcode.h) and the codes that make their text.
READERS = { 9 => :jis, 3 => :euc, 6 => :sjis, 7 => :cp932, 8 => :utf8, 2 => Encoding::CP50221 }.freeze
rng = Random.new(20261231)
READERS.each do |number, code|
  4.times do |i|
    text = Array.new(12) { LINES.sample(random: rng) }.map { |l| ZUM.convert(l, to: code, undef: :replace).b }.join
    text << "\e$B0!\n0!\e(B\n".b if number == 9 && i.odd?
    header = [number, rng.rand(13), rng.rand(256), rng.rand(64), rng.rand(4)].pack("C*")
    File.binwrite(File.join(out, "#{code.to_s.downcase}-#{i}"), header + text)
  end
end
