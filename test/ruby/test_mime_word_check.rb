require_relative "test_helper"

# One grammar of the MIME encoded-word (RFC 2047, with an RFC 2231
# language) serves both the check by which ZUM.convert takes the mail route
# and ZUM::Mail's search for the words it decodes. Both must answer, byte for
# byte and whatever the text's tag, as the grammar written as a pattern.
class TestMimeWordCheck < Minitest::Test
  WORD = %r{=\?([^\x00-\x20()<>@,;:"/\[\]?.=*]+)(?:\*[A-Za-z0-9-]*)?\?([BbQq])\?([\x21-\x3E\x40-\x7E]*)\?=}n
  TOKENS = ["=", "?", "=?", "B", "b", "Q", "q", "x", "iso-2022-jp", " ", "\t", "\n", "\r", "*", "*ja", ".", "_",
            "\x80".b, "\xA4\xA2".b, "\x00".b, "\x7F".b, "\e$B".b, "?=", "=?utf-8?B?", "A", "GyRC", "=41"].freeze

  def check(text) = ZUM.__send__(:mime_word?, text)

  def native(text, from) = ZUM.__send__(:encoded_word, text, from)

  def expected(text, from)
    m = WORD.match(text.b, from) or return nil
    [m.begin(0), m.end(0), m[1], m[2], m[3]]
  end

  def assert_as_the_pattern(text)
    assert_equal text.b.match?(WORD), check(text), text.inspect
    (0..text.bytesize).each do |from|
      want = expected(text, from)
      got = native(text, from)
      want ? assert_equal(want, got, "#{text.inspect} from #{from}") : assert_nil(got, "#{text.inspect} from #{from}")
    end
  end

  def test_random_token_texts_answer_as_the_pattern
    rng = Random.new(20261221)
    found = 0
    10_000.times do
      text = Array.new(rng.rand(1..14)) { TOKENS[rng.rand(TOKENS.size)] }.join.b
      found += 1 if text.match?(WORD)
      assert_as_the_pattern(text)
    end
    assert_operator found, :>, 100, "the sample must hold encoded-words"
  end

  def test_every_byte_in_every_part_of_a_word
    (0..255).each do |b|
      c = b.chr.b
      ["=?#{c}?B?YQ==?=", "=?utf-8?#{c}?YQ?=", "=?a#{c}b?q?x?=", "=?utf-8*#{c}?Q?x?=", "=?utf-8?B?Y#{c}Q?=",
       "x=?utf-8#{c}?Q?y?=", "=?utf-8?Q?y?#{c}"].each { |t| assert_as_the_pattern(t.b) }
    end
  end

  def test_the_tag_of_the_text_does_not_matter
    text = "abc =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?= def".b
    %w[ISO-2022-JP UTF-8 EUC-JP Shift_JIS UTF-16LE UTF-16 ASCII-8BIT].each do |enc|
      assert check(text.dup.force_encoding(enc)), enc
      assert_equal [4, 38, "ISO-2022-JP", "B", "GyRCJUYlOSVIGyhC"], native(text.dup.force_encoding(enc), 0), enc
      refute check("abc =?utf-8?B? def".b.force_encoding(enc)), enc
    end
  end

  def test_an_offset_outside_the_text_raises
    assert_raises(ArgumentError) { native("abc", 4) }
    assert_raises(ArgumentError) { native("abc", -1) }
    assert_nil native("abc", 3)
  end
end
