require_relative "test_helper"

# ZUM.convert looks for the start of an encoded word natively before it
# takes the mail route. The check must answer exactly as the pattern the
# route has always been defined by, byte for byte, whatever the text's tag.
class TestMimeWordCheck < Minitest::Test
  WORD_START = /=\?[^?\s]+\?[BbQq]\?/n
  TOKENS = ["=", "?", "=?", "B", "b", "Q", "q", "x", "iso-2022-jp", " ", "\t", "\n", "\v", "\f", "\r",
            "\x80".b, "\xA4\xA2".b, "\x00".b, "\e$B".b, "?=", "=?utf-8?B?", "A"].freeze

  def check(text)
    ZUM.__send__(:mime_word?, text)
  end

  def test_random_token_texts_answer_as_the_pattern
    rng = Random.new(20261221)
    found = 0
    30_000.times do
      text = Array.new(rng.rand(1..12)) { TOKENS[rng.rand(TOKENS.size)] }.join.b
      expected = text.match?(WORD_START)
      found += 1 if expected
      assert_equal expected, check(text), text.inspect
    end
    assert_operator found, :>, 1000, "the sample must hold encoded-word starts"
  end

  def test_every_byte_in_the_charset_and_the_encoding_letter
    (0..255).each do |b|
      c = b.chr.b
      ["=?#{c}?B?", "=?utf-8?#{c}?", "=?a#{c}b?q?", "x=?utf-8#{c}?Q?y"].each do |t|
        text = t.b
        assert_equal text.match?(WORD_START), check(text), text.inspect
      end
    end
  end

  def test_the_tag_of_the_text_does_not_matter
    text = "abc =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?= def".b
    %w[ISO-2022-JP UTF-8 EUC-JP Shift_JIS UTF-16LE UTF-16 ASCII-8BIT].each do |enc|
      assert check(text.dup.force_encoding(enc)), enc
      refute check("abc =? def".b.force_encoding(enc)), enc
    end
  end
end
