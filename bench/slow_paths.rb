# The two paths of ZUM.convert and ZUM.encode_header whose cost once grew
# faster than the input: ZUM.encode_header on long Japanese text, and
# ZUM.convert with fallback: on a text with many characters the output code
# has no place for (String#encode beside it). Prints MB/s at two sizes, so
# that a cost growing with the square of the input shows as a falling
# figure. Not a test.
#
#   ruby -Ilib bench/slow_paths.rb [--quick]
require "zum"
require_relative "arguments"
require_relative "timing"

QUICK = BenchArguments.quick?

def best(rounds = 3, &block) = BenchTiming.best(rounds, &block)

# Japanese prose with blanks now and then, as a long Subject has them.
SENTENCE = "会議の議事録を送ります。来週の予定は未定です 確認をお願いします、" \
           "東京と大阪の担当者 ABC-123 へ連絡済みです。"
def japanese(bytes)
  text = +""
  text << SENTENCE while text.bytesize < bytes
  text
end

# UTF-8 text with one character Shift_JIS has no place for (U+D55C) every
# `every` bytes or so.
def with_unmappable(bytes, count)
  piece = japanese(bytes / count)
  ("#{piece}한" * count).force_encoding(Encoding::UTF_8)
end

def mbps(bytes, seconds) = bytes / 1e6 / seconds

sizes = QUICK ? [115_000, 460_000] : [460_000, 1_840_000]
puts "| path | input | seconds | MB/s |"
puts "|---|---:|---:|---:|"
sizes.each do |size|
  subject = "Subject: #{japanese(size)}"
  [:jis, :utf8].each do |charset|
    t = best { ZUM.encode_header(subject, charset: charset) }
    puts format("| ZUM.encode_header charset: :%s | %d KB | %.3f | %.1f |", charset, subject.bytesize / 1000, t, mbps(subject.bytesize, t))
  end
end
fallback = { "한" => "?" }
sizes.each do |size|
  count = size / 300 # 4,000 unmappable characters in 1.2 MB
  text = with_unmappable(size, count)
  expected = text.encode(Encoding::Shift_JIS, fallback: fallback)
  raise "fallback: results differ from String#encode" unless ZUM.convert(text, to: :sjis, fallback: fallback).b == expected.b

  t = best { ZUM.convert(text, to: :sjis, fallback: fallback) }
  r = best { text.encode(Encoding::Shift_JIS, fallback: fallback) }
  puts format("| ZUM.convert to: :sjis, fallback: (%d unmappable) | %d KB | %.3f | %.1f |", count, text.bytesize / 1000, t, mbps(text.bytesize, t))
  puts format("| String#encode, fallback: (%d unmappable) | %d KB | %.3f | %.1f |", count, text.bytesize / 1000, r, mbps(text.bytesize, r))
end
