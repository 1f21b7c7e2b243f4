# Random differential run of ZUM::Converter against ZUM.convert on the whole
# text: texts made of fragments of every code (escapes, kana and marks,
# encoded-words, line ends, stray bytes), cut at random points, converted
# with random targets and treatments. Prints the first SHOW mismatches,
# goes on to the end, and fails if there was any.
#
#   rake stream_fuzz SECONDS=60 SEED=1 SHOW=5
desc "Random differential run of chunked against whole conversion (SECONDS=60 SEED=1)"
task :stream_fuzz do
  $LOAD_PATH.unshift File.expand_path("../lib", __dir__)
  require "zum"
  require_relative "../test/ruby/support/chunked"

  fragments = ["\e$B0!4A\e(B", "\e(I12^\e(B", "\e(J\\", "\x0e12\x0f", "\e$", "\xA4\xA2", "\x8E\xB6\x8E\xDE", "\x8F\xB0\xA1",
               "\x82\xA0", "\xB6\xDE", "\x87\x40", "\x82", "\xE3\x81\x82", "\xEF\xBD\xB6\xEF\xBE\x9E", "\xE2\x91\xA0",
               "\xE3\x80\x9C", "\xE3\x81", " ", "abc", "=?ISO-2022-JP?B?GyRCMCEbKEI=?=", "=?UTF-8?Q?=E5=B1=B1?=",
               "\n", "\r\n", "\r", "\n ", "\n\n", "\xC3\xBC", "\x80", "xyzw"].map(&:b)
  codes = [:jis, :euc, :sjis, :cp932, :utf8]
  targets = [:utf8, :euc, :sjis, :jis, Encoding::CP51932, Encoding::Windows_31J, Encoding::CP50221]
  treatments = [{}, { kana: :keep }, { invalid: :replace, undef: :replace }, { newline: :lf }, { fold: 6 },
                { narrow: true }, { mime: false }]
  rng = Random.new(Integer(ENV.fetch("SEED", "1")))
  stop = Time.now + Integer(ENV.fetch("SECONDS", "60"))
  runs = 0
  mismatches = 0
  shown = Integer(ENV.fetch("SHOW", "5")) # mismatches printed; the run goes on and fails at its end
  while Time.now < stop
    text = Array.new(rng.rand(1..24)) { fragments.sample(random: rng) }.join.b
    keywords = { to: targets.sample(random: rng), from: codes.sample(random: rng) }.merge(treatments.sample(random: rng))
    points = Array.new(rng.rand(1..6)) { rng.rand(0..text.bytesize) }.sort
    pieces = ChunkedConversion.cut(text, points)
    expected = ChunkedConversion.whole(text, **keywords)
    [ZUM::Converter, ChunkedConversion::Small].each do |klass|
      got = ChunkedConversion.chunked(pieces, klass: klass, **keywords)
      next if got == expected

      mismatches += 1
      next if mismatches > shown

      puts "stream_fuzz: #{klass} #{keywords} #{pieces.inspect}\n  chunked #{got.inspect}\n  whole   #{expected.inspect}"
    end
    runs += 1
  end
  puts "stream_fuzz: #{runs} texts, #{mismatches} mismatches"
  abort "stream_fuzz: chunked and whole differ" if mismatches.positive?
end
