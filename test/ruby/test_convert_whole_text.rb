# encoding: utf-8
require_relative "test_helper"

# ZUM.convert decides the code of a whole text before converting it, and reads
# mail headers as the mail reader does: the cases where the code found while
# converting, or the core's own encoded-word decoding, changed the text.
class TestConvertWholeText < Minitest::Test
  def sjis(text) = text.encode(Encoding::Shift_JIS).b
  def euc(text) = text.encode(Encoding::EUC_JP).b

  DETECTED = [
    # [source bytes, what ZUM.convert to UTF-8 gives]
    [:sjis, "1,ﾔﾏﾀﾞ ﾀﾛｳ,10000", "1,ヤマダ タロウ,10000"],
    [:sjis, "1,ﾔﾏﾀﾞ,山田", "1,ヤマダ,山田"],
    [:euc, "ｶﾀｶﾅ 東京", "カタカナ 東京"],
    [:utf8, "日本語のテキスト", "日本語のテキスト"],
    [:euc, "Jürgen Müller café", "Jürgen Müller café"]
  ].freeze

  def test_the_whole_text_decides_the_code_before_converting
    DETECTED.each do |code, text, want|
      bytes = case code
              when :sjis then sjis(text)
              when :euc then euc(text)
              else text.b
              end
      assert_equal want, ZUM.convert(bytes, to: :utf8), "#{code}: #{text}"
      # and detection names the code the conversion used
      assert_equal want, bytes.dup.force_encoding(ZUM.detect(bytes)).encode(Encoding::UTF_8).unicode_normalize(:nfkc),
                   "#{code}: #{text}" if code == :utf8
    end
  end

  def test_a_byte_order_mark_is_dropped_and_offsets_count_it
    assert_equal sjis("日本"), ZUM.convert("\xEF\xBB\xBF日本".b, to: :sjis).b
    error = assert_raises(Encoding::InvalidByteSequenceError) { ZUM.convert("\xEF\xBB\xBF日本\xFF".b, to: :sjis) }
    assert_equal 9, error.byte_offset
    assert_match(/at byte 9\b/, error.message)
  end

  HEADERS = [
    # [header, UTF-8 result]
    ["Subject: =?ISO-2022-JP?B?GyRCTmsbKEI=?=\r\n =?ISO-2022-JP?B?GyRCTFobKEI=?=", "Subject: 鈴木"],
    ["=?ISO-2022-JP?B?GyRCTmtMWjBsTzobKEI=?= <a@b>", "鈴木一郎 <a@b>"],
    ["=?UTF-8?B?5pel5pys6Kqe?=", "日本語"],
    ["=?UTF-8?Q?caf=C3=A9?= =?ISO-2022-JP?B?GyRCNEEbKEI=?= x", "café漢 x"]
  ].freeze

  def test_encoded_words_are_read_as_a_mail_reader_reads_them
    HEADERS.each do |header, want|
      assert_equal want, ZUM.convert(header, to: :utf8), header
      assert_equal euc(want), ZUM.convert(header, to: :euc).b, header
    end
    assert_equal "=?UTF-8?B?5pel5pys6Kqe?=", ZUM.convert("=?UTF-8?B?5pel5pys6Kqe?=", to: :utf8, mime: false)
  end

  def test_an_error_in_the_plain_text_of_a_header_names_its_place_in_the_whole
    header = "=?UTF-8?B?5pel?= x\x82 y".b
    error = assert_raises(Encoding::InvalidByteSequenceError) { ZUM.convert(header, from: :sjis, to: :euc) }
    assert_equal 18, error.byte_offset
    assert_equal euc("日 x? y"), ZUM.convert(header, from: :sjis, to: :euc, invalid: :replace).b
  end

  # The text around an encoded-word converts as it does in a text without
  # one: between two byte codes a character keeps its JIS code (Shift_JIS
  # 81 61, ‖, is CP50221's ∥ and CP932's ～ is EUC-JP's 〜), though the
  # words' text goes on as UTF-8 (through the core too).
  def test_the_text_beside_an_encoded_word_converts_as_without_one
    jis_a = "\e$B$\"\e(B".b
    [["\x81\x61\n", { from: :sjis, to: Encoding::CP50221 }, jis_a],
     ["\x81\x61\n", { from: :sjis, to: Encoding::CP50221, invalid: :replace }, jis_a],
     ["\x81\x60\n", { from: :cp932, to: :euc }, "\xA4\xA2"],
     ["\x81\x60\n", { from: :cp932, to: :euc, fallback: {} }, "\xA4\xA2"],
     # the core's route: CP932's readings, its ～ not EUC-JP's 〜
     ["\x81\x60\n", { from: :cp932, to: :utf8, narrow: true }, "あ"],
     ["\x81\x60\n", { from: :cp932, to: :euc, narrow: true }, "\xA4\xA2"]].each do |line, keywords, word|
      alone = ZUM.convert(line.b, **keywords)
      beside = ZUM.convert("#{line}=?UTF-8?Q?=E3=81=82?=".b, **keywords)
      assert_equal [alone.b + word.b, alone.encoding], [beside.b, beside.encoding], keywords.inspect
    end
  end

  # The core makes the decoded text unreadable (an ESC that begins no
  # designation, before the word's text): the error is at its place in the
  # text and in the text's code, not at an offset of the decoded text.
  def test_an_unreadable_decoded_text_names_its_place_in_the_text
    text = "\e\x82\xA0=?ISO-2022-JP?B?GyRCMCEbKEI=?=\n".b
    error = assert_raises(Encoding::UndefinedConversionError) { ZUM.convert(text, from: :cp932, to: :sjis, narrow: true) }
    assert_equal 32, error.byte_offset
    assert_match(/\A"\\x3D" at byte 32 of Windows-31J: narrow:/, error.message)
  end

  def test_treatments_apply_after_the_words_are_read
    assert_equal "Subject: ABC", ZUM.convert("Subject: =?UTF-8?B?77yh77yi77yj?=", to: :utf8, narrow: true)
  end
end
