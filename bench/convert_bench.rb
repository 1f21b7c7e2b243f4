# ZUM.convert between the legacy codes and UTF-8 beside String#encode on the
# benchmark corpus (bench/corpus.rb): throughput on the 6 MB mixed text and
# the time of one call on the 60-byte line. Not a test.
#
#   ruby -Ilib bench/convert_bench.rb
require_relative "corpus"
require "zum"
require_relative "timing"

manifest = BenchCorpus.ensure!
read = ->(name) { File.binread(BenchCorpus.path(manifest.fetch("files").fetch(name))) }
ENCODINGS = { "euc" => Encoding::EUC_JP, "sjis" => Encoding::Shift_JIS, "jis" => Encoding::ISO_2022_JP }.freeze

def best(rounds = 5, &block) = BenchTiming.best(rounds, &block)

def per_call(n = 200_000, &block)
  block.call
  best(3) { n.times(&block) } / n * 1e6
end

puts "| direction | ZUM.convert MB/s | String#encode MB/s | ZUM µs/60-byte call | String#encode µs/call |"
puts "|---|---:|---:|---:|---:|"
ENCODINGS.each do |code, enc|
  legacy = read.(code).force_encoding(enc)
  utf8 = legacy.encode(Encoding::UTF_8)
  line = read.("line60.#{code}").force_encoding(enc)
  line_utf8 = line.encode(Encoding::UTF_8)
  sym = code.to_sym
  [[legacy, line, "#{code} -> utf8", ->(s) { ZUM.convert(s, from: sym, to: :utf8) }, ->(s) { s.encode(Encoding::UTF_8) }],
   [utf8, line_utf8, "utf8 -> #{code}", ->(s) { ZUM.convert(s, to: sym) }, ->(s) { s.encode(enc) }]].each do |src, small, name, zum, ref|
    raise "#{name}: results differ" unless zum.(src).b == ref.(src).b

    mb = src.bytesize / 1e6
    z = mb / best { zum.(src) }
    r = mb / best { ref.(src) }
    zc = per_call { zum.(small) }
    rc = per_call { ref.(small) }
    puts format("| %s | %.0f | %.0f | %.2f | %.2f |", name, z, r, zc, rc)
  end
end
