# encoding: utf-8
require_relative "test_helper"

# ZUM.convert with every keyword at once, on each route a call can take:
# the keywords reach the transcoder in one request, and each does its part
# (half-width kana kept or composed, line ends, a bad byte and a character
# without place each replaced, the fallback's text, the core's treatments).
class TestConvertRequest < Minitest::Test
  # UTF-8 with a half-width kana, CR LF, a hiragana, a byte that is no
  # UTF-8, a character EUC-JP and Shift_JIS have no place for, a bare LF.
  TEXT = "ｱ\r\nあ\xFF€\n".b.freeze

  # [keywords, result bytes, result encoding]
  ROWS = [
    [{ to: :euc, from: :utf8, mime: false, kana: :keep, newline: :crlf, invalid: :replace, undef: :replace, replace: "*" },
     "\x8E\xB1\r\n\xA4\xA2**\r\n", Encoding::EUC_JP],
    [{ to: :euc, from: :utf8, mime: false, kana: :compose, newline: :lf, invalid: :replace, undef: :replace, replace: "*" },
     "\xA5\xA2\n\xA4\xA2**\n", Encoding::EUC_JP],
    [{ to: :jis, from: :utf8, mime: true, kana: :keep, newline: :keep, invalid: :replace, undef: :replace },
     "\e(I1\e(B\r\n\e$B$\"\e(B??\n", Encoding::CP50221],
    [{ to: :sjis, from: :utf8, mime: false, kana: :keep, newline: :crlf, invalid: :replace, replace: "?", fallback: { "€" => "E" } },
     "\xB1\r\n\x82\xA0?E\r\n", Encoding::Shift_JIS]
  ].freeze

  def test_every_keyword_of_the_transcoder
    ROWS.each do |keywords, bytes, encoding|
      result = ZUM.convert(TEXT, **keywords)
      assert_equal [bytes.b, encoding], [result.b, result.encoding], keywords.inspect
    end
  end

  # Through the core's treatments and the MIME reader, with the transcoder's keywords too.
  def test_every_keyword_with_the_treatments
    result = ZUM.convert("ＡＢ　ｶﾞ\r\n=?UTF-8?B?44GC?=", to: :utf8, from: :utf8, mime: true, kana: :compose,
                         narrow: :space, newline: :lf, invalid: :replace, undef: :replace, replace: "*")
    assert_equal "AB ガ\nあ", result
    result = ZUM.convert("ＡＢ　ｶﾞ\n", to: :jis, from: :utf8, mime: false, kana: :keep, narrow: :two_spaces, fold: 4,
                         newline: :crlf, rot: false, repair: false, ascii_escape: "J", kanji_escape: "@",
                         invalid: :replace, undef: :replace, replace: "*")
    assert_equal "AB \e(I6^\e(J\r\n".b, result.b
  end

  # A value a keyword does not take is refused before anything is converted,
  # on the common call as on the others.
  def test_values_the_request_does_not_take
    [{ kana: false }, { kana: :bogus }, { newline: :cr }, { invalid: :skip }, { undef: true }].each do |bad|
      [{}, { fallback: {} }, { invalid: :replace }].each do |more|
        next if bad.key?(:invalid) && more.key?(:invalid)

        assert_raises(ArgumentError, bad.merge(more).inspect) { ZUM.convert("ｱ", to: :euc, **bad, **more) }
      end
    end
  end
end
