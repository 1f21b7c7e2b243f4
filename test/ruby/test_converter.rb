# encoding: utf-8
require_relative "test_helper"
require_relative "support/chunked"
require "stringio"
require "zlib"
require "objspace"

# ZUM::Converter and ZUM.convert_stream: a text fed in pieces gives what
# ZUM.convert gives for the whole, for every way of cutting it.
class TestConverter < Minitest::Test
  JA = "日本語のテキスト、ｶﾞｷﾞﾊﾟ ＡＢＣ〜\nかな漢字 abc\r\n"
  TEXTS = [
    # JIS: escapes cut anywhere, kana by ESC ( I and SO, JIS-Roman in force
    # across a line end, kanji in force at a line end (an error).
    ["\e$B0!4A\e(B abc\n\e(I12^\e(B\n\e$B#A\e(B", {}],
    ["\e(Jabc\\\ndef\\\e(B\n\x0e12\x0f\n", {}],
    ["\e$B0!\n0!\e(B\n", {}],
    ["\e$(D0!\e(B\n", {}],
    # EUC-JP: SS2 kana with marks, JIS X 0212, CR LF, a cut character at the end.
    ["\xA4\xA2\xA4\xA4 xyz \x8E\xB6\x8E\xDE\xB0\xA1\r\n\x8F\xB0\xA1\n\xB0", {}],
    # Shift_JIS: kana and a mark on the next line, NEC row 13, a lone lead byte.
    ["\x82\xA0\x82\xA2 def \xB6\xDE\x88\x9F \x81\x40\x82\x60\n\xB6\n\xDE\x87\x40\n\x82", {}],
    # UTF-8 with a byte-order mark, cut mid-character.
    ["\xEF\xBB\xBF#{JA}", {}],
    [JA, {}],
    [JA, { kana: :keep }],
    ["#{JA}\xE3\x81", { invalid: :replace }],
    # Encoded-words folded across lines and joined, and plain text beside them.
    ["Subject: =?ISO-2022-JP?B?GyRCMCEbKEI=?=\r\n =?ISO-2022-JP?B?GyRCMCEbKEI=?= x\r\n" \
     "From: =?UTF-8?Q?=E5=B1=B1?= <a@b>\n =?UTF-8?B?5bGx55SwIOWkqumDjg==?=\n", {}],
    # Errors and replacements.
    ["a\x82 b\n\x82\n", { from: :sjis }],
    ["a\x82 b\n\x82\n", { from: :sjis, invalid: :replace, replace: "*" }],
    ["ü\n丂\n①〜\n", { undef: :replace }],
    ["ü\nx", {}],
    # Folding reflows paragraphs; narrowing; line ends.
    ["abc def ghi\njkl\n\nmno pqr stu vwx\n\nyz", { fold: 5 }],
    # Folding: a line end after a blank is dropped, so blank lines after
    # one end no paragraph; runs of blank lines are one break.
    ["ab \n\n\ncd\n\n\n\nef \n\ngh\n", { fold: 6 }],
    ["\xA4\xA2\xA1\xA1\n\n\xA4\xA4\n\n\n\xA4\xA6".b, { from: :euc, fold: 6 }],
    ["ＡＢＣ　１２３\nｱｲｳ\n", { narrow: :space }],
    ["abc\r\ndef\rghi\n\r", { newline: :lf }],
    ["abc\r\ndef\rghi\n\r", { newline: :crlf }],
    ["\x82\xA0\n\x82\xA2", { rot: true }],
    # The tag that a later character widens.
    ["abc\n①\n", {}],
    ["〜\n①\n", {}],
    # Members that exclude each other: CP51932 alone has ①, and writes 〜
    # otherwise than EUC-JP; a later piece is written by the members the
    # earlier ones left.
    ["①\n〜\n", {}],
    # A family's members left by the lines before: ① after 〜 has no place
    # in the member that wrote 〜.
    ["〜\n①〜\n", {}],
    # The same on every route: the error of ① comes before a bad byte after
    # it, ① leaves the member that writes 〜 with its code under
    # invalid:, and inside mail text; each part of the mail text checked
    # for the first error is written by the members the parts before left.
    ["〜\n①\x80\n", { from: :utf8 }],
    ["①\n〜\n", { invalid: :replace }],
    ["①\n=?UTF-8?Q?=E3=80=9C?=\n", {}],
    ["〜\n=?UTF-8?Q?=E2=91=A0?=\n", {}],
    ["〜\n=?UTF-8?Q?=E2=91=A0?=\x80\n", { from: :utf8 }],
    # The lines before an encoded-word keep their JIS codes as the words'
    # text goes through UTF-8: ‖ of Shift_JIS is CP50221's ∥, ～ of CP932
    # EUC-JP's 〜.
    ["\x81\x61\n=?UTF-8?Q?=E3=81=82?=\n", { from: :sjis, invalid: :replace }],
    ["\x81\x60\n=?UTF-8?Q?=E3=81=82?=\n", { from: :cp932 }],
    ["\x81\x60\n=?UTF-8?Q?=E3=81=82?=\n", { from: :cp932, narrow: true }],
    # With an encoded-word, the first error in the text at its own offset
    # (an ESC before a bad byte, a character after the word), not the first
    # of the decoding pass or an offset in the decoded text.
    ["a\e$ \x82\n=?UTF-8?Q?=E5=B1=B1?=\n", { from: :euc }],
    ["=?UTF-8?Q?=E5=B1=B1?=\nx\xC3\xBC\n", {}],
    # The core's treatments: a stray escape that the core makes unreadable
    # comes before a bad byte after it, and is found where it is whatever
    # follows; the tag of a word's text goes by the source's readings.
    ["\e$\xE3\x81\n\x82 \n", { from: :cp932, narrow: true }],
    ["ab\e$B0!\e(B\e$\n\ncd\n", { from: :utf8, fold: 6 }],
    ["xyzw\e$B0!4A\e(B\e$\n\n\r\n\e(J\\=?UTF-8?Q?=E5=B1=B1?=\xB6\xDE\xE3\x81\x82\r", { from: :utf8, fold: 6 }],
    ["\x82\xA0\n=?UTF-8?Q?=E5=B1=B1?=\n", { from: :cp932, narrow: true }],
    # An ESC that begins no designation: the core passes its bytes on one
    # by one, and may take the line end after them as the second byte of a
    # pair (folding then joins the paragraphs, the text reads otherwise).
    ["\e\xE3\x81\n\xB6", { from: :sjis, narrow: true }],
    ["\e$\x8E\xB6\x8E\xDE\n\nabc", { from: :cp932, fold: 6 }],
    # Such an escape before an encoded-word: the decoded text does not read,
    # an error at its place in the text, before a bad byte after it.
    ["\e\x82\xA0=?ISO-2022-JP?B?GyRCMCEbKEI=?=\n\n\x82", { from: :cp932, narrow: true }],
    ["=?UTF-8?Q?1?=\e$\xB6\xDE(B\n\n\xE3", { from: :cp932, fold: 6 }],
    # ... before a character the core has no place for; and an escape that
    # the word after it makes readable, though the text before the word
    # alone does not read.
    ["\n\n\e$\xA4\xA2\x82\xA0=?ISO-2022-JP?B?GyRCMCEbKEI=?=\x82\xA0\n\n=?ISO-2022-JP?B?GyRCMCEbKEI=?=\x87@", { from: :cp932, narrow: true }],
    ["\x82\xA0\e$\xE3\x81=?ISO-2022-JP?B?GyRCMCEbKEI=?= \n\n\e(J\\\xE3\x81\x82\e(I12^\e(B", { from: :sjis, narrow: true }],
    # ... an escape cut at the end of the text, which JIS output cannot hold.
    ["\r\n=?UTF-8?Q?=E5=B1=B1?=\e(J\\\e$", { from: :euc, narrow: true }],
    # ... but an escape cut by a bad byte is the start before that byte.
    ["\e$\x82\r\n\n=?ISO-2022-JP?B?GyRCMCEbKEI=?=\e(I12^\e(B", { from: :cp932, narrow: true }]
  ].map { |text, keywords| [text.b, keywords] }.freeze
  TARGETS = [:utf8, :euc, :sjis, :jis, Encoding::CP51932, Encoding::Windows_31J, Encoding::CP50221].freeze

  # Longer lines with no line end for a while, for the cut between two ASCII
  # characters (taken after 6 bytes by ChunkedConversion::Small).
  LONG = [
    ["\e$B0!4A\e(Babcdefgh ijklmnop\e(Jqrstuv\\wxyz\e(Babcdef\e$B#A#B\e(Bxyzxyz\x0e12\x0fabcdefg", :jis],
    ["\x82\xA0\x82\xA2defghijk \xB6\xDE\x88\x9Fabcdefg\x82\x69klmnop \x81\x40\x82\x60qrstuvwx12345\x82\n", :sjis],
    ["\xA4\xA2\xA4\xA4 xyzabcdefg \x8E\xB6\x8E\xDE\xB0\xA1abcdefgh\x8F\xB0\xA1abcdefghi\xA4", :euc],
    ["日本語abcdefghijｶabcdefgﾞxyzwvut①abcdefgh\xE3\x81", :utf8],
    ["Subj: =?ISO-2022-JP?B?GyRCMCEbKEI=?= =?UTF-8?B?5bGx55SwIOWkqumDjg==?= abcdefghijk=?UTF-8?Q?=E5=B1=B1?=" \
     "xyz abcdefgh =?bad?B?@@@?= xyzw", :utf8]
  ].map { |text, code| [text.b, code] }.freeze

  def assert_chunked_as_whole(text, random:, klass: ZUM::Converter, buffer: false, **keywords)
    mismatches = []
    ChunkedConversion.each_mismatch(text, random: random, klass: klass, buffer: buffer, **keywords) do |pieces, got, expected|
      mismatches << "#{keywords} #{pieces.inspect}\n  chunked #{got.inspect}\n  whole   #{expected.inspect}"
    end
    assert_empty mismatches.first(3), "#{mismatches.size} cuts of #{text.inspect} differ"
  end

  def test_every_cut_of_every_text_gives_the_whole_result
    TEXTS.each do |text, keywords|
      code = keywords[:from] || ZUM::Detection.code(text) || :utf8
      TARGETS.each do |to|
        assert_chunked_as_whole(text, random: 10, to: to, **keywords)
        assert_chunked_as_whole(text, random: 10, to: to, from: code, **keywords)
        assert_chunked_as_whole(text, random: 10, to: to, from: code, klass: ChunkedConversion::Small, **keywords)
      end
    end
  end

  # The output of each piece in one String used again and again (as a
  # stream reads and writes): its bytes replaced every time, never kept.
  def test_a_buffer_used_again_for_every_piece_gives_the_whole_result
    TEXTS.each do |text, keywords|
      code = keywords[:from] || ZUM::Detection.code(text) || :utf8
      TARGETS.each do |to|
        assert_chunked_as_whole(text, random: 10, to: to, buffer: true, **keywords)
        assert_chunked_as_whole(text, random: 10, to: to, from: code, klass: ChunkedConversion::Small, buffer: true,
                                **keywords)
      end
    end
    converter = ZUM::Converter.new(to: :utf8, from: :sjis)
    buffer = "stale bytes".encode(Encoding::UTF_16LE)
    assert_same buffer, converter.convert("\x82\xA0\n\x82".b, buffer)
    assert_equal ["\xE3\x81\x82\n".b, Encoding::BINARY], [buffer, buffer.encoding]
    assert_equal "", converter.convert("\xA2".b, buffer)
    assert_equal "\xE3\x81\x84".b, converter.finish(buffer)
  end

  # A stream of many blocks through one buffer makes no String of a block's
  # size per block (before, two or three: the slice, the result and the
  # bytes held over, which only the collector frees, tens of MiB between
  # collections), on the common route and on the others.
  def test_blocks_through_one_buffer_leave_no_block_sized_strings
    block = ("\xA4\xA2\xA4\xA4 abc \x8E\xB6\x8E\xDE\r\n".b * 12_000).byteslice(0, 131_072)
    [{ to: :utf8, from: :euc }, { to: :sjis, from: :euc }, { to: :utf8 }, { to: :jis, from: :euc, newline: :lf }].each do |keywords|
      converter = ZUM::Converter.new(**keywords)
      out = "".b
      got = "".b
      3.times { got << converter.convert(block, out) } # decided, the family's member settled
      GC.start
      GC.disable
      before = ObjectSpace.each_object(String).count { |s| ObjectSpace.memsize_of(s) > 65_536 }
      40.times { got << converter.convert(block, out) }
      after = ObjectSpace.each_object(String).count { |s| ObjectSpace.memsize_of(s) > 65_536 }
      GC.enable
      assert_operator after - before, :<=, 1, "#{keywords}: Strings over 64 KiB made by 40 blocks (1: got, growing)"
      assert_equal ZUM.convert(block * 43, **keywords).b, got + converter.finish(out), keywords.inspect
    end
  ensure
    GC.enable
  end

  # While other threads run, a long piece goes through ZUM.convert, which
  # converts it without the GVL: the same bytes.
  def test_long_pieces_with_other_threads_running
    text = "\x82\xA0\x82\xA2 abc \xB6\xDE\r\n".b * 40_000
    sleeper = Thread.new { sleep }
    [nil, "".b].each do |buffer|
      converter = ZUM::Converter.new(to: :utf8, from: :sjis)
      out = converter.convert(text, buffer).dup
      assert_equal ZUM.convert(text, to: :utf8, from: :sjis).b, out + converter.finish(buffer)
    end
  ensure
    sleeper&.kill&.join
  end

  def test_long_lines_are_cut_between_ascii_characters_with_the_whole_result
    LONG.each do |text, code|
      [:utf8, :euc, :sjis, :jis].each do |to|
        assert_chunked_as_whole(text, random: 40, klass: ChunkedConversion::Small, to: to, from: code)
      end
    end
    converter = ChunkedConversion::Small.new(to: :utf8, from: :sjis)
    refute_empty converter.convert("\x82\xA0abcdefgh 123456789 abcdefgh".b), "a cut was taken"
  end

  def test_an_escape_decides_jis_at_once_and_the_rest_stays_held_until_the_window
    converter = ZUM::Converter.new(to: :utf8)
    assert_equal "", converter.convert("\xB0\xA1\n".b), "undecided: held"
    assert_equal "", converter.convert("\e$".b)
    assert_equal ZUM.convert("\xB0\xA1\n\e$B0!\e(B\n".b, to: :utf8).b, converter.convert("B0!\e(B\n".b)
    assert_equal "", converter.finish
    assert_equal Encoding::UTF_8, converter.result_encoding
  end

  def test_the_window_decides_and_a_later_byte_of_another_code_is_an_error_at_its_offset
    text = "#{"\xA4\xA2" * 10}\n#{"\x82\xA0" * 3}\n".b # EUC-JP, then Shift_JIS
    converter = ChunkedConversion::Small.new(to: :utf8)
    out = converter.convert(text.byteslice(0, 21))
    assert_equal "あ" * 10 + "\n", out.force_encoding(Encoding::UTF_8)
    error = assert_raises(Encoding::InvalidByteSequenceError) { converter.convert(text.byteslice(21..)) + converter.finish }
    assert_equal 21, error.byte_offset
    assert_match(/at byte 21 is not EUC-JP/, error.message)
    assert_raises(Encoding::InvalidByteSequenceError) { converter.finish } # the error stays
  end

  def test_result_encoding_is_known_after_finish
    converter = ZUM::Converter.new(to: :sjis, from: :utf8)
    assert_equal "\x82\xA0\n".b, converter.convert("あ\n")
    assert_nil converter.result_encoding
    assert_equal "\x87\x40\n".b, converter.convert("①\n") + converter.finish
    assert_equal Encoding::Windows_31J, converter.result_encoding
    assert_raises(IOError) { converter.convert("x") }
  end

  def test_arguments_are_checked_as_zum_convert_checks_them
    assert_raises(ArgumentError) { ZUM::Converter.new(to: :utf8, folding: 3) }
    assert_raises(ArgumentError) { ZUM::Converter.new(to: :latin1) }
    assert_raises(ArgumentError) { ZUM::Converter.new(to: :utf8, fold: 0) }
    assert_raises(TypeError) { ZUM::Converter.new(to: :utf8, from: :utf8).convert(12) }
  end

  # A generated stream of +units+ copies of +unit+, read in blocks.
  class Generated
    def initialize(unit, units)
      @block = unit * (65_536 / unit.bytesize)
      @left = unit.bytesize * units
    end

    def readpartial(size, buffer)
      raise EOFError if @left.zero?

      take = [size, @block.bytesize, @left].min
      @left -= take
      buffer.replace(@block.byteslice(0, take))
    end
  end

  # Counts what is written, keeps a digest of it.
  class Sink
    attr_reader :size, :digest

    def initialize
      @size = 0
      @digest = 0
    end

    def write(bytes)
      @size += bytes.bytesize
      @digest = Zlib.crc32(bytes, @digest)
      bytes.bytesize
    end
  end

  def test_a_stream_of_any_length_converts_in_bounded_memory
    # 100+ MB with no line end at all, and with lines; whole units each time;
    # and, through the core's treatments, lines that each hold an ESC that
    # begins no designation (which keeps a line end from being a cut).
    [["\x82\xA0\x82\xA2 abc ", 12_000_000, {}], ["\x82\xA0\x82\xA2 abc\r\n", 11_000_000, {}],
     ["abc \eX def \x82\xA0\x82\xA2\n", 1_000_000, { narrow: true }]].each do |unit, units, treatments|
      unit = unit.b
      converter = ZUM::Converter.new(to: :utf8, from: :sjis, **treatments)
      input = Generated.new(unit, units)
      block = "".b
      out = 0
      peak = 0
      while (begin; input.readpartial(262_144, block); rescue EOFError; nil; end)
        out += converter.convert(block).bytesize
        peak = [peak, converter.held_bytesize].max
      end
      out += converter.finish.bytesize
      assert_equal ZUM.convert(unit, to: :utf8, from: :sjis, **treatments).bytesize * units, out
      bound = treatments.empty? ? ZUM::Converter::HOLD_LIMIT + 16 : 4 * ZUM::Converter::HOLD_LIMIT + 262_144
      assert_operator peak, :<=, bound, "held back at most one cut's worth"
      assert_equal peak, converter.peak_held_bytesize
    end
  end

  def test_convert_stream_writes_as_it_reads_and_returns_the_bytes_written
    unit = "\xA4\xA2 abc \x8E\xB6\x8E\xDE\r\n".b
    sink = Sink.new
    written = ZUM.convert_stream(Generated.new(unit, 400_000), sink, to: :sjis, from: :euc)
    expected = ZUM.convert(unit * 400_000, to: :sjis, from: :euc).b
    assert_equal expected.bytesize, written
    assert_equal [expected.bytesize, Zlib.crc32(expected)], [sink.size, sink.digest]
  end

  def test_convert_stream_on_pipes
    text = "#{JA * 300}=?ISO-2022-JP?B?GyRCMCEbKEI=?=\n#{JA * 300}".encode(Encoding::Shift_JIS).b
    input_read, input_write = IO.pipe
    output_read, output_write = IO.pipe
    producer = Thread.new do
      text.bytes.each_slice(997) { |s| input_write.write(s.pack("C*")) }
      input_write.close
    end
    reader = Thread.new { output_read.read }
    written = ZUM.convert_stream(input_read, output_write, to: :euc)
    output_write.close
    producer.join
    assert_equal ZUM.convert(text, to: :euc).b, reader.value.b
    assert_equal reader.value.bytesize, written
  end

  def test_convert_stream_error_leaves_what_came_before_written
    input = StringIO.new("#{"abc\n" * 300_000}ab\x82\n".b)
    output = StringIO.new("".b)
    error = assert_raises(Encoding::InvalidByteSequenceError) { ZUM.convert_stream(input, output, to: :utf8, from: :sjis) }
    assert_equal 1_200_002, error.byte_offset
    assert_equal "#{"abc\n" * 300_000}a", output.string
  end

  # The error carries the output before it that the call had not returned:
  # the text up to the last safe cut before it.
  def test_the_error_carries_the_output_before_it
    [["x\n\xA4\xA2\n\xA4\xA2abc \xA4", { from: :euc }, "x\n\xE3\x81\x82\n\xE3\x81\x82ab"],
     ["\e$B0!\e(B\n\e$B0!\n", { from: :jis }, "\xE4\xBA\x9C\n"],
     ["x\n\xE3\x81\x82\n\xE3\x81\x82abc \xE3", {}, "x\n\xE3\x81\x82\n\xE3\x81\x82ab"]].each do |text, keywords, before|
      [ZUM::Converter, ChunkedConversion::Small].each do |klass|
        converter = klass.new(to: :utf8, **keywords)
        out = "".b
        error = assert_raises(EncodingError) do
          text.b.each_char { |c| out << converter.convert(c) }
          converter.finish
        end
        assert_equal before.b, out + error.converted, "#{klass} #{text.inspect}"
        assert_equal ChunkedConversion.whole(text, to: :utf8, **keywords), ChunkedConversion.error(error)
        again = assert_raises(EncodingError) { converter.finish }
        assert_equal ["".b, error.message, error.byte_offset], [again.converted, again.message, again.byte_offset]
      end
    end
  end
end
