# Writes the seeds of the parallel and split-point fuzz targets into
# fuzz/corpus/parallel and fuzz/corpus/split_points: short
# texts of many lines in every reader (made with ZUM.convert from UTF-8 lines
# of kanji, kana with marks, wave dashes and CR LF; JIS with a line end left
# inside a kanji set, lines the conversion stops at), each behind the five bytes that choose the reader, the
# writer, the flags, the block size and the thread count.
#   ruby -Ilib fuzz/make_parallel_corpus.rb
require "fileutils"
require "zum"

# The split-point target reads its inputs alike (fuzz/split_request.h).
OUTS = %w[parallel split_points].map { |target| File.expand_path("corpus/#{target}", __dir__) }.freeze
OUTS.each { |dir| FileUtils.mkdir_p(dir) }
LINES = ["亜あいアイ ｶﾞｷﾞ abc\r\n", "～−¢ 漢字\n", "ＡＢＣ　ｱｲｳ\r", "plain\n", "\n"].freeze
# What only the JIS X 0213 codes carry: a kana with a semi-voiced mark (one
# code for two scalars), plane-2 kanji, a letter with a combining accent.
X0213_LINES = ["か゚き゚ 𠀋 æ̀\n", "丂𠂉a\n"].freeze
# Every transcoder reader (ext/zum/transcode/transcode.h), by its number in
# the registry: the codes by name, then the families' own readers.
REGISTRY = ZUM.const_get(:Registry)
READERS = REGISTRY::CODES.to_h { |c| [c.number, c.name] }
                         .merge(REGISTRY::READERS.reject { |_, r| r < REGISTRY::CODES.size }.invert).freeze
PYTHON_CODES = REGISTRY::PEER_TABLES
WRITERS = REGISTRY::WRITER_ENCODINGS.size
# Lines that stop the conversion: a byte no code reads, a cut character, a
# JIS kanji set left open before a line end, a stray escape; ISO-2022-JP-2004
# reads an ESC after a pair's first byte as its second and EUC-JIS-2004 a
# line end after 0x8F as a second byte.
BAD_LINES = ["\x80\n", "\xA4\n", "\e$B0!\n0!\e(B\n", "\e$\n", "\e$Bz\e(B\n}", "\x8F\n}"].map(&:b).freeze
rng = Random.new(20261231)
READERS.each do |number, code|
  4.times do |i|
    lines = PYTHON_CODES.include?(number) ? LINES + X0213_LINES : LINES
    text = Array.new(12) { lines.sample(random: rng) }.map { |l| ZUM.convert(l, to: code, undef: :replace).b }.join
    text << BAD_LINES[(number + i) % BAD_LINES.size] if i >= 2
    # Each reader meets writers spread over all of them.
    # The fifth byte's high bits: the last two texts of each reader take
    # their threads started for them (heap memory) or fresh pages (pooled
    # helpers), as fuzz_parallel.cpp reads them.
    provision = [0, 0, 0x1C, 0xE0][i]
    header = [number, (number * 4 + i) % WRITERS, rng.rand(256), rng.rand(64), rng.rand(4) | provision].pack("C*")
    OUTS.each { |dir| File.binwrite(File.join(dir, "#{code.to_s.downcase}-#{i}"), header + text) }
  end
end
