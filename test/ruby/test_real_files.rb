# The cases of real files that ZUM.convert used to change without a word:
# each row here failed before the transcoder.
require_relative "test_helper"

class TestRealFiles < Minitest::Test
  def sjis(text) = text.encode("Shift_JIS").b
  def euc(text) = text.encode("EUC-JP").b

  def test_latin_letters_raise_for_shift_jis_and_stay_in_euc_jp_and_utf8
    text = "Jürgen Müller © café"
    error = assert_raises(Encoding::UndefinedConversionError) { ZUM.convert(text, to: :sjis) }
    assert_equal 1, error.byte_offset
    assert_equal "J?rgen M?ller ? caf?", ZUM.convert(text, to: :sjis, undef: :replace).b
    assert_equal text.encode("EUC-JP"), ZUM.convert(text, to: :euc)
    assert_equal text, ZUM.convert(text, to: :utf8)
  end

  def test_euc_jp_with_jis_x_0212
    source = "\x8F\xB0\xA1 \x8F\xAB\xE4 a\x8F\xA2\xB7b".b # JIS X 0212 kanji, letter and tilde
    assert_equal source.dup.force_encoding("EUC-JP").encode("UTF-8"), ZUM.convert(source, from: :euc, to: :utf8)
    assert_equal "丂 ü a~b", ZUM.convert(source, from: :euc, to: :utf8)
    # String#encode reads the JIS X 0212 tilde as U+007E, written back as ASCII
    assert_equal source.sub("\x8F\xA2\xB7".b, "~"), ZUM.convert(source, from: :euc, to: :euc).b
    assert_raises(Encoding::UndefinedConversionError) { ZUM.convert(source, from: :euc, to: :sjis) }
  end

  def test_windows_31j_extensions_and_user_defined_area
    text = "①㈱㍻ 纊髙 髙﨑ⅰ \u{E000}\u{E757} 山﨑ｻｷ"
    source = text.encode("Windows-31J").b
    [:cp932, :windows31j, "Windows-31J", Encoding::Windows_31J].each do |from|
      assert_equal source.dup.force_encoding("Windows-31J").encode("UTF-8", kana: nil).sub("ｻｷ", "サキ"),
                   ZUM.convert(source, from: from, to: :utf8), from.inspect
    end
    assert_equal text, ZUM.convert(source, from: :cp932, to: :utf8, kana: :keep)
    assert_equal "山﨑サキ", ZUM.convert("山﨑ｻｷ".encode("Windows-31J"), to: :utf8)
    assert_equal source, ZUM.convert(text, to: :cp932, kana: :keep).b
  end

  def test_wave_dash_family_keeps_each_codes_reading
    ms = "～∥－￠￡￢―"
    jis = "〜‖−¢£¬—"
    assert_equal ms, ZUM.convert(ms.encode("Windows-31J"), from: "Windows-31J", to: :utf8)
    assert_equal ms.encode("Windows-31J"), ZUM.convert(ms, to: "Windows-31J")
    assert_equal ms.encode("Windows-31J").b, ZUM.convert("#{jis.chop}―", to: "Windows-31J").b, "both readings into CP932"
    assert_equal jis, ZUM.convert(ms.encode("Windows-31J"), from: :cp932, to: :euc).encode("UTF-8")
  end

  def test_shift_jis_half_width_kana_detected
    assert_equal "1,ヤマダ タロウ,10000", ZUM.convert(sjis("1,ﾔﾏﾀﾞ ﾀﾛｳ,10000"), to: :utf8)
    assert_equal "1,ヤマダ,山田", ZUM.convert(sjis("1,ﾔﾏﾀﾞ,山田"), to: :utf8)
    assert_equal "カタカナ 東京", ZUM.convert(euc("ｶﾀｶﾅ 東京"), to: :utf8)
    assert_equal "1,ﾔﾏﾀﾞ ﾀﾛｳ", ZUM.convert(sjis("1,ﾔﾏﾀﾞ ﾀﾛｳ"), from: :sjis, to: :utf8, kana: :keep)
  end

  def test_a_stray_byte_raises_or_is_replaced_with_its_neighbours_kept
    source = sjis("あ") + "\x82 abc\x82\ndef".b
    error = assert_raises(Encoding::InvalidByteSequenceError) { ZUM.convert(source, from: :sjis, to: :utf8) }
    assert_equal 2, error.byte_offset
    assert_match(/"\\x82" followed by " " at byte 2 is not Shift_JIS/, error.message)
    assert_equal "あ\u{FFFD} abc\u{FFFD}\ndef", ZUM.convert(source, from: :sjis, to: :utf8, invalid: :replace)
    quoted = "\x93quoted\x94 \e".b # cp1252 quotes in EUC-JP text
    assert_raises(Encoding::InvalidByteSequenceError) { ZUM.convert(quoted, from: :euc, to: :utf8) }
    assert_equal "?quoted? \e", ZUM.convert(quoted, from: :euc, to: :sjis, invalid: :replace).b
  end

  def test_iso_2022_jp_1_2_3_designations_are_refused
    ["\e$(D", "\e$(Q", "\e.A"].each do |esc|
      source = "a#{esc}0!\e(B".b
      %i[euc sjis utf8].each do |to|
        error = assert_raises(Encoding::InvalidByteSequenceError) { ZUM.convert(source, from: :jis, to: to) }
        assert_match(/designation not supported/, error.message)
        assert_equal 1, error.byte_offset
      end
    end
  end

  # :jis reads what to: :jis writes, half-width kana and row 13 included
  def test_jis_reads_the_kana_and_row_13_it_writes
    text = "亜ｱ①～"
    jis = ZUM.convert(text, to: :jis, kana: :keep)
    assert_equal Encoding::CP50221, jis.encoding
    assert_equal text, jis.encode("UTF-8")
    assert_equal text, ZUM.convert(jis, to: :utf8, kana: :keep), "read by its tag"
    # as bytes alone, :jis gives ISO-2022-JP's reading of the wave dash (same JIS code)
    assert_equal "亜ｱ①〜", ZUM.convert(jis.b, from: :jis, to: :utf8, kana: :keep)
    assert_equal "亜ｱ①〜", ZUM.convert(jis.b, to: :utf8, kana: :keep), "detected"
    assert_equal "アイ", ZUM.convert("\x0E12\x0F".b, from: :jis, to: :utf8)
  end

  def test_bare_cr_is_a_line_end
    assert_equal "a\nb", ZUM.convert("a\rb", to: :utf8, newline: :lf)
    assert_equal "a\r\nb\r\nc\r\n", ZUM.convert("a\rb\nc\r\n", to: :utf8, newline: :crlf)
    assert_equal euc("亜\n亜\n"), ZUM.convert(euc("亜\r亜\r\n"), from: :euc, to: :euc, newline: :lf).b
    assert_equal "\e$B0!\e(B\r\n\e$B0!\e(B\r\n".b, ZUM.convert(euc("亜\r亜\n"), from: :euc, to: :jis, newline: :crlf).b
    assert_equal ZUM.convert("aaaa\nbbbb", to: :utf8, fold: 60), ZUM.convert("aaaa\rbbbb", to: :utf8, newline: :lf, fold: 60),
                 "through ZUM.zum too"
  end
end
