# encoding: utf-8
# Chunked conversion against the whole: ZUM::Converter fed the pieces of a
# text, and ZUM.convert on the whole text, each reduced to what a caller sees
# (the bytes and the result's tag, or the error's class, message and offset,
# error bytes and read-again bytes).
module ChunkedConversion
  # A converter that looks for a cut between ASCII characters after a few
  # bytes, and decides an undecided code after a few, so that short texts
  # take those paths.
  Small = Class.new(ZUM::Converter) do
    const_set(:HOLD_LIMIT, 6)
    const_set(:DETECTION_WINDOW, 8)
  end

  module_function

  def whole(text, **keywords)
    result = ZUM.convert(text.b, **keywords)
    [:ok, result.b, result.encoding]
  rescue EncodingError => e
    error(e)
  end

  # +buffer+: each piece's output given in one String used again and again,
  # as a stream does.
  def chunked(pieces, klass: ZUM::Converter, buffer: false, **keywords)
    converter = klass.new(**keywords)
    out = "".b
    reused = "".b if buffer
    pieces.each { |piece| out << converter.convert(piece, reused) }
    out << converter.finish(reused)
    [:ok, out, converter.result_encoding]
  rescue EncodingError => e
    error(e)
  end

  def error(e)
    [e.class, e.message, e.byte_offset,
     e.respond_to?(:error_bytes) ? e.error_bytes&.b : nil,
     e.respond_to?(:readagain_bytes) ? e.readagain_bytes&.b : nil]
  end

  # The text cut at the given offsets.
  def cut(text, points)
    bytes = text.b
    ([0] + points + [bytes.bytesize]).each_cons(2).map { |a, b| bytes.byteslice(a, b - a) }
  end

  # Every single cut, and +random+ cuts into several pieces; yields the
  # pieces where the chunked result differs from the whole.
  def each_mismatch(text, random: 0, seed: 1, klass: ZUM::Converter, buffer: false, **keywords)
    expected = whole(text, **keywords)
    size = text.bytesize
    splits = (0..size).map { |i| [i] }
    rng = Random.new(seed)
    random.times { splits << Array.new(rng.rand(2..[size, 8].max)) { rng.rand(0..size) }.sort }
    splits << (1...size).to_a if size > 1
    splits.each do |points|
      pieces = cut(text, points)
      got = chunked(pieces, klass: klass, buffer: buffer, **keywords)
      yield pieces, got, expected unless got == expected
    end
  end
end
