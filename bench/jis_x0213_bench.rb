#!/usr/bin/env ruby
# ZUM.convert with the codes of JIS X 0213 beside glibc iconv(3), called in
# the same process (through Fiddle) on the same bytes: the three mixes of the
# benchmark corpus (bench/corpus.rb), made into each code by ZUM.convert.
# MB/s of source, the best of several rounds, and ZUM / iconv. Not a test.
#
#   ruby -Ilib bench/jis_x0213_bench.rb [--rounds=N]
require "fiddle"
require "zum"
require_relative "corpus"
require_relative "timing"

module JisX0213Bench
  # ZUM's code, glibc's name for it (ISO-2022-JP-3 is another code, but the
  # nearest glibc has: its plane 1 after ESC $ ( O).
  CODES = { euc_jis_2004: "EUC-JISX0213", shift_jis_2004: "SHIFT_JISX0213", iso2022_jp_2004: "ISO-2022-JP-3" }.freeze
  LIBC = Fiddle.dlopen(nil)
  OPEN = Fiddle::Function.new(LIBC["iconv_open"], [Fiddle::TYPE_VOIDP, Fiddle::TYPE_VOIDP], Fiddle::TYPE_VOIDP)
  CONV = Fiddle::Function.new(LIBC["iconv"], [Fiddle::TYPE_VOIDP] * 5, Fiddle::TYPE_SIZE_T)
  CLOSE = Fiddle::Function.new(LIBC["iconv_close"], [Fiddle::TYPE_VOIDP], Fiddle::TYPE_INT)

  module_function

  # A function converting bytes from -> to with one iconv(3) call into a
  # buffer allocated once; returns the output's length.
  def iconv(from, to, src)
    cd = OPEN.call(to, from)
    out = Fiddle::Pointer.malloc(src.bytesize * 4 + 64, Fiddle::RUBY_FREE)
    inp = Fiddle::Pointer[src]
    lambda do
      CONV.call(cd, nil, nil, nil, nil)
      in_ptr = Fiddle::Pointer[[inp.to_i].pack("J")]
      in_left = Fiddle::Pointer[[src.bytesize].pack("J")]
      out_ptr = Fiddle::Pointer[[out.to_i].pack("J")]
      out_left = Fiddle::Pointer[[src.bytesize * 4 + 64].pack("J")]
      CONV.call(cd, in_ptr, in_left, out_ptr, out_left)
      CONV.call(cd, nil, nil, out_ptr, out_left)
      src.bytesize * 4 + 64 - out_left[0, 8].unpack1("J")
    end
  end

  def run(rounds)
    puts "| direction | sample | MB | ZUM.convert MB/s | iconv MB/s | ZUM / iconv |"
    puts "|---|---|---:|---:|---:|---:|"
    BenchCorpus.mixes.each do |name, utf8|
      CODES.each do |code, glibc|
        bytes = ZUM.convert(utf8, to: code, undef: :replace).b
        [[code, :utf8, bytes, glibc, "UTF-8"], [:utf8, code, utf8.b, "UTF-8", glibc]].each do |from, to, src, ifrom, ito|
          zum = BenchTiming.best(rounds) { ZUM.convert(src, from: from, to: to, kana: :keep, mime: false) }
          peer = iconv(ifrom, ito, src)
          theirs = BenchTiming.best(rounds) { peer.call }
          mb = src.bytesize / 1e6
          puts format("| %s→%s | %s | %.1f | %.0f | %.0f | %.2f |", from, to, name, mb, mb / zum, mb / theirs, theirs / zum)
        end
      end
    end
  end
end

JisX0213Bench.run((ARGV.find { |a| a.start_with?("--rounds=") } || "--rounds=5").split("=").last.to_i) if $PROGRAM_NAME == __FILE__
