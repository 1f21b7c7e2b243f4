# Huge-input stress run (not part of check: it needs about 6 GiB and a minute).
#
#   rake stress_huge            2.2 GB of mixed EUC-JP text to Shift_JIS
#   rake stress_huge BYTES=3e9  another size
#
# The source is more than 2^31 bytes, so every length and index in the
# conversion path must be wider than 32 bits. The result is checked against
# the conversion of the source's pieces (cut at line ends; each line starts
# with a hiragana, so every piece decides EUC-JP as the whole does), and one
# block against Ruby's own EUC-JP to Shift_JIS transcoder. Time and peak RSS
# are reported.
desc "Convert more than 2^31 bytes of EUC-JP text to Shift_JIS, checked against its pieces"
task stress_huge: :compile do
  args = ["-I#{File.expand_path("../lib", __dir__)}", "-e", STRESS_HUGE_SCRIPT, ENV.fetch("BYTES", "2.2e9")]
  ruby(*args, verbose: false)
end

STRESS_HUGE_SCRIPT = <<~'RUBY'.freeze
require "zum"
target = Float(ARGV[0]).to_i
hwm = -> { File.read("/proc/self/status")[/VmHWM:\s+(\d+)/, 1].to_i / 1024.0 }
now = -> { Process.clock_gettime(Process::CLOCK_MONOTONIC) }
euc = ->(s) { s.encode("EUC-JP", "UTF-8").b }

# Lines without half-width kana, which Ruby's transcoder checks directly.
plain = [
  euc.("あいうえお、漢字を含む行です。ASCII text 0123456789\n"),
  euc.("ひらがなで始まり、全角ＡＢＣ１２３と記号「」・ー〜を含む。\r\n"),
  euc.("いろはにほへと ちりぬるを わかよたれそ つねならむ\n"),
  euc.("へいせい 亜唖娃阿哀愛挨姶逢葵茜穐悪握渥旭葦芦鯵梓圧斡扱宛姐虻飴絢綾鮎或粟袷安庵按暗案闇鞍杏\n"),
]
# A line with EUC-JP half-width kana (SS2), which ZUM composes.
kana = euc.("かな ") + "\x8E\xB6\x8E\xDE\x8E\xCA\x8E\xDF\x8E\xB1".b + euc.(" 終わり\n")
block = +"".b
i = 0
while block.bytesize < (1 << 20)
  block << (i % 7 == 6 ? kana : plain[i % plain.size])
  i += 1
end
plain_block = plain.join * 200
abort "stress: the transcoder check failed" unless
  ZUM.zum("-s", plain_block) == plain_block.dup.force_encoding("EUC-JP").encode("Shift_JIS").b

t0 = now.()
source = block * (target / block.bytesize + 1)
t1 = now.()
result = ZUM.zum("-s", source)
t2 = now.()
puts format("stress: %d bytes (2^31 = %d) converted to %d bytes in %.1f s (%.0f MB/s); building the source took %.1f s",
            source.bytesize, 1 << 31, result.bytesize, t2 - t1, source.bytesize / (t2 - t1) / 1e6, t1 - t0)
puts format("stress: peak RSS after the whole conversion %.0f MiB", hwm.())
warn "stress: the result is not larger than 2^31 bytes" unless result.bytesize > (1 << 31)

piece = 64 << 20
off = out = pieces = 0
while off < source.bytesize
  stop = source.index("\n", [off + piece, source.bytesize - 1].min) || source.bytesize - 1
  part = ZUM.zum("-s", source.byteslice(off, stop + 1 - off))
  unless result.byteslice(out, part.bytesize) == part
    abort "stress: the piece at source byte #{off} (result byte #{out}) differs"
  end
  off = stop + 1
  out += part.bytesize
  pieces += 1
end
abort "stress: the pieces give #{out} bytes, the whole #{result.bytesize}" unless out == result.bytesize
puts format("stress: %d pieces agree with the whole (%.1f s in all); peak RSS %.0f MiB", pieces, now.() - t0, hwm.())
RUBY
