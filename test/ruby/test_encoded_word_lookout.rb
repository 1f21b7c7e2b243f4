require_relative "test_helper"
require_relative "support/gvl_release"

# ZUM.convert looks for encoded-words while it converts a long text (each
# block searched just before it is converted, the rest after), not in a scan
# before it. A word anywhere must still send the whole text the mail route:
# where the search misses one, the result holds the word's bytes undecoded.
class TestEncodedWordLookout < Minitest::Test
  include GvlRelease
  include ParallelSettings

  WORD = "=?UTF-8?B?5Lqc?=".b # 亜
  BLOCK = 256 << 10           # the lookout's block
  LONG = 3 * BLOCK + 1000

  # Where a word starts: the text's edges, either side of the lookout's
  # block edges (a word cut by one, the opener "=?" cut between its bytes),
  # and past the end of what the conversion reads in its first blocks.
  def starts
    edges = [BLOCK, 2 * BLOCK, 3 * BLOCK]
    [0, 1, LONG - WORD.bytesize] + edges.flat_map { |e| [e - WORD.bytesize, e - 2, e - 1, e, e + 1] }
  end

  # EUC-JP lines of a kanji (漢) among ASCII letters.
  LINE = ("a" * 16 + "\xB4\xC1" + "a" * 14 + "\n").b
  KANJI_AT = 16

  # LINE repeated to `length` bytes with the word at `at` (or a byte later,
  # where `at` would cut the kanji).
  def text_with_word_at(at, length = LONG)
    at += 1 if at % LINE.bytesize == KANJI_AT + 1
    filler = (LINE * (length / LINE.bytesize + 1)).byteslice(0, length - WORD.bytesize)
    (filler.byteslice(0, at) + WORD + filler.byteslice(at..)).force_encoding("EUC-JP")
  end

  def word_at(text) = text.b.index(WORD)

  def expected(text, at = word_at(text))
    head = text.byteslice(0, at).b.force_encoding("EUC-JP").encode("UTF-8")
    tail = text.byteslice(at + WORD.bytesize..).b.force_encoding("EUC-JP").encode("UTF-8")
    head + "亜" + tail
  end

  def missed(release_above)
    with_release(release_above) do
      sequentially do
        starts.reject do |at|
          text = text_with_word_at(at)
          %i[utf8 sjis].all? do |to|
            want = to == :utf8 ? expected(text) : expected(text).encode("Shift_JIS")
            ZUM.convert(text, to: to).b == want.b
          end
        end
      end
    end
  end

  def test_a_word_anywhere_in_a_released_conversion_takes_the_mail_route
    assert_empty missed(64 << 10)
  end

  def test_a_word_anywhere_in_a_conversion_holding_the_gvl_takes_the_mail_route
    assert_empty missed(1 << 62)
  end

  # Blocks between interrupts smaller than the lookout's: the search keeps
  # ahead of the conversion all the same.
  def test_small_interrupt_blocks
    with_release(64 << 10, 4096) do
      text = text_with_word_at(2 * BLOCK + 5)
      assert_equal expected(text).b, ZUM.convert(text, to: :utf8).b
    end
  end

  # A text that converts to itself (plain ASCII) is shared, not converted:
  # the word is still found; and the parallel path's search is its own.
  def test_ascii_and_parallel_texts_with_a_word
    ascii = ("plain line\n" * (LONG / 11)) + WORD + "\n"
    assert_equal ascii.b.sub(WORD, "亜".b), ZUM.convert(ascii, to: :utf8).b
    with_parallel(1 << 20, 1 << 20, 4) do
      long = text_with_word_at(3 << 20, 4 << 20)
      assert_equal expected(long).b, ZUM.convert(long, to: :utf8).b
    end
  end

  # The search jumps from '?' to '?' where they are rare and scans a
  # stretch where they come close together: random ASCII texts of both
  # kinds, up to a few stretches long, take the mail route (the quick call
  # gives nil) exactly where the grammar, written as a pattern, finds a word.
  PATTERN = %r{=\?[^\x00-\x20()<>@,;:"/\[\]?.=*]+(?:\*[A-Za-z0-9-]*)?\?[BbQq]\?[\x21-\x3E\x40-\x7E]*\?=}n
  TOKENS = ["=", "=", "?", "=?", "?=", "B", "Q", "utf-8", "x", " ", "\n", "*ja", "=?utf-8?B?", "YQ", "a" * 70,
            "=" * 30, "?" * 30, "?a" * 20, "b" * 4100].freeze

  def test_random_texts_take_the_mail_route_where_the_pattern_finds_a_word
    rng = Random.new(20261231)
    seen = Hash.new(0)
    [1 << 62, 0].each do |above|
      with_release(above) do
        1500.times do
          text = Array.new(rng.rand(1..40)) { TOKENS[rng.rand(TOKENS.size)] }.join
          word = text.match?(PATTERN)
          seen[word] += 1
          quick = ZUM.__send__(:quick_convert, text, :utf8, :utf8, true, nil, nil)
          assert_equal word, quick.nil?, text.inspect
        end
      end
    end
    assert_operator seen[true], :>, 100
    assert_operator seen[false], :>, 100
  end

  # A word at every position up to 20 KB after many close '=' and '?' (the
  # scan of a stretch from there, the jumps after its end).
  def test_a_word_anywhere_after_close_marks
    missed = (0..20_000).reject do |gap|
      text = "a" * 100 + "?a=a" * 40 + "a" * gap + "=?utf-8?B?YQ?=" + "a" * 10
      ZUM.__send__(:quick_convert, text, :utf8, :utf8, true, nil, nil).nil?
    end
    assert_empty missed
  end

  # Without a word: the quick route's own result, as String#encode gives it.
  def test_texts_without_a_word_convert_as_ever
    text = text_with_word_at(BLOCK).b.sub(WORD, "=?UTF-8?B?5Lqc ?=".b).force_encoding("EUC-JP")
    assert_equal text.encode("UTF-8").b, ZUM.convert(text, to: :utf8).b
    assert_equal text.encode("UTF-8").b, ZUM.convert(text, to: :utf8, mime: false).b
  end
end
