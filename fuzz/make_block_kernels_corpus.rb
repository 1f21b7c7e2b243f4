# Writes the seeds of the block_kernels fuzz target into fuzz/corpus/block_kernels:
# stretches of 100-600 bytes cut from the benchmark corpus (bench/cache, made by
# ruby bench/corpus.rb) in EUC-JP, Shift_JIS and ISO-2022-JP, each behind an option byte,
# cut at random places (so some start or end inside a pair).
#   ruby fuzz/make_block_kernels_corpus.rb
require "fileutils"

root = File.expand_path("..", __dir__)
out = File.join(root, "fuzz/corpus/block_kernels")
FileUtils.mkdir_p(out)
rng = Random.new(20261221)
%w[euc sjis jis].each do |code|
  text = File.binread(File.join(root, "bench/cache/corpus.#{code}"))
  24.times do |i|
    len = 100 + rng.rand(500)
    from = rng.rand(text.bytesize - len)
    File.binwrite(File.join(out, "#{code}-#{i}"), [rng.rand(16)].pack("C") + text.byteslice(from, len))
  end
end
