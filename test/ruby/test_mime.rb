# MIME encoded-words: recognition of the =?charset?B|Q? preamble in plain text,
# the B and Q decoders with their end mark and word endings, and decoding
# pinned for the whole source with -mB / -mQ.
require_relative "test_helper"

class TestMime < Minitest::Test
  include ZumTestHelper

  def test_preamble_recognition
    assert_text_rows([
      ["", "=?ISO-2022-JP?B?GyRCMCEbKEI=?=", "\e$B0!\e(B", "B word carrying JIS"],
      ["", "=?iso?q?A_B?=", "A B", "lower-case q"],
      ["", "=?x?b?QUJD?=", "ABC", "lower-case b"],
      ["", "=??B?QUJD?=", "ABC", "empty charset"],
      ["", "=?a b\r\n\x7F\xA4?B?QUJD?=", "ABC", "space, CR, LF, DEL and 8-bit bytes in the charset"],
      ["", "a=?x?B?QUJD?=b", "aABCb", "word inside text"],
      ["-m0", "=?x?B?QUJD?=", "=?x?B?QUJD?=", "-m0: no recognition"],
      ["-mb", "=?x?B?QUJD?=", "ABC", "-mb only enables recognition"],
    ])
  end

  # A failed preamble passes through as read; the last byte read is taken
  # again by the loop, so it may act (ESC) or open a new attempt ('=').
  def test_failed_preamble
    assert_text_rows([
      ["", "=?a\tX", "=?a\tX", "TAB in the charset"],
      ["", "=?a\e$B0!", "=?a\e$B0!\e(B", "ESC in the charset is read again and acts"],
      ["", "=?a=?x?B?QUJD?=", "=?aABC", "'=' in the charset opens a second attempt"],
      ["", "=?a?Z?", "=?a?Z?", "unknown encoding letter"],
      ["", "=?a?=?x?Q?A?=", "=?a?A", "'=' in place of the encoding letter opens an attempt"],
      ["", "=?a?Bx", "=?a?Bx", "no third '?'"],
      ["", "=?a?B=?x?Q?A?=", "=?a?BA", "'=' in place of the third '?'"],
      ["", "=?a?B\e$B0!", "=?a?B\e$B0!\e(B", "ESC in place of the third '?'"],
      ["", "=?a?B", "=?a?B", "end of input after the letter"],
      ["", "=?a", "=?a", "end of input in the charset"],
      ["", "=x", "=x", "'=' before another byte"],
      ["", "a=", "a=", "'=' at end of input"],
      ["", "==?x?B?QUJD?=", "=ABC", "'=' before '=' opens an attempt"],
    ])
    # The two 8-bit charset bytes are sent as single bytes (half-width kana on
    # JIS output), not as the EUC-JP character they would form in plain text.
    assert_rows([
      ["", "3d 3f a4 a2 09", "3d 3f 1b 28 49 24 22 1b 28 42 09", "8-bit bytes of a failed charset"],
      ["-e", "3d 3f a4 a2 09", "3d 3f 8e a4 8e a2 09", "same on EUC-JP output"],
    ])
  end

  # A charset of up to 15 bytes fits the preamble buffer.
  def test_preamble_length_limit
    word = ->(n) { "=?#{"c" * n}?B?QUJD?=" }
    assert_text_rows([
      ["", word[15], "ABC", "15 charset bytes"],
      ["", word[16], word[16], "16 charset bytes: plain text"],
      ["", word[17], word[17], "17 charset bytes: plain text"],
      ["", word[18], word[18], "18 charset bytes: plain text"],
      ["", "x#{word[16]}#{word[1]}", "x#{word[16]}ABC", "16 bytes, then a good word"],
    ])
  end

  # Where '=' cannot open a word.
  def test_no_attempt_outside_plain_text
    assert_rows([
      ["", "1b 24 42 3d 3f 1b 28 42", "1b 24 42 3d 3f 1b 28 42", "JIS X 0208 set: '=' is a first byte"],
      ["-e", "0e 3d 3f", "a5 b9 a5 bd", "under SO: '=' and '?' are kana"],
    ])
  end

  # How an unpinned B word ends.
  def test_b_word_endings
    assert_text_rows([
      ["", "=?x?B?QUJD?= x", "ABCx", "end mark skips the blanks after it"],
      ["", "=?x?B?QUJD?=   x", "ABCx", "several blanks"],
      ["", "=?x?B?QUJD?=\nx", "ABC\nx", "LF after the end mark is kept"],
      ["", "=?x?B?QUJD?=", "ABC", "end mark at end of input"],
      ["", "=?x?B?QUJD", "ABC", "end of input after a group"],
      ["", "=?x?B?QUJDQU", "ABC", "group cut off by end of input"],
      ["", "=?x?B?QUJD xy\nz", "ABC\nz", "group broken off by LF: the word has ended"],
      ["", "=?x?B?QUI=?=", "AB", "one pad"],
      ["", "=?x?B?QQ==?=", "A", "two pads"],
      ["", "=?x?B?QUJD\nREVG?=", "ABCDEF", "LF between groups is skipped"],
      ["", "=?x?B?QUJD?= =?x?B?REVG?=", "ABCDEF", "adjacent B words join without the blank"],
    ])
  end

  # How an unpinned Q word ends.
  def test_q_word_endings
    assert_text_rows([
      ["", "=?x?Q?A=42?=x", "ABx", "end mark"],
      ["", "=?x?Q?A?= x", "A x", "the blank after the end mark is kept"],
      ["", "=?x?Q?ABC?= =?x?Q?DEF?=", "ABC DEF", "adjacent Q words keep the blank"],
      ["", "=?x?Q?A?= =?x?B?QkM=?=", "A BC", "Q word, then B word"],
      ["", "=?x?B?QQ==?= =?x?Q?B?=", "AB", "B word, then Q word"],
      ["", "=?x?Q?AB=\nC", "AB\nC", "'=' before LF ends the word"],
      ["", "=?x?Q?AB? C", "AB C", "'?' before a blank ends the word"],
      ["", "=?x?Q?a?b?=", "a?b", "'?' not followed by '='"],
      ["", "=?x?Q?AB", "AB", "end of input"],
      ["", "=?x?Q?=4a=4A=G1?=", "JJ\x01", "hex digits of either case; non-hex gives 0"],
    ])
  end

  # The end of a word returns the input to ASCII, except a Q text broken off by
  # '=' before a line end.
  def test_word_end_resets_input_set
    assert_rows([
      ["", t("=?x?B?GyRCMCE=?=0!"), "1b 24 42 30 21 1b 28 42 30 21", "B end mark"],
      ["", t("=?x?B?GyRCMC 0!"), "20 30 21", "B group broken off"],
      ["", t("=?x?Q?=1B$B0!?=0!"), "1b 24 42 30 21 1b 28 42 30 21", "Q end mark"],
      ["", t("=?x?Q?=1B$B0!=\n0!"), "1b 24 42 30 21 1b 28 42 0a 1b 24 42 30 21 1b 28 42",
       "Q broken off by '=' LF: still in JIS X 0208"],
    ])
  end

  def test_pinned_b
    assert_text_rows([
      ["-mB", "QUJD", "ABC"],
      ["-mB", "QUI=", "AB"],
      ["-mB", "QQ==", "A"],
      ["-mB", "QQ", ""],
      ["-mB", " \t\r\n\x01QUJD", "ABC", "blanks and controls before a group are skipped"],
      ["-mB", "QU JD", " ", "group broken off by a blank: only the blank"],
      ["-mB", "Q=JDQUJD", "QABC", "'=' second in a group gives the raw first byte"],
      ["-mB", "QUJD?=   QQUJD", "ABCQABC", "end mark: blanks skipped, next byte raw, decoding goes on"],
      ["-mB", "PT94P0I/UVVKRD89", "=?x?B?QUJD?=", "a decoded preamble is plain text"],
    ])
    assert_rows([
      # Non-alphabet bytes: '+' 62, '/' and '-' 63, '_' 24, '=' first in a
      # group 1, '@' 4. -l passes the decoded bytes through unchanged.
      ["-l -mB", t("+/-_"), "fb ff d8", "values of non-alphabet bytes"],
      ["-l -mB", t("=AAA"), "04 00 00", "'=' first in a group"],
      ["-l -mB", t("@@@@"), "10 41 04", "'@'"],
      # Pinned, a broken group leaves the input set alone.
      ["-mB", t("GyRCMC MCE="), "20 1b 24 42 30 21 1b 28 42", "blank inside JIS X 0208 text"],
    ])
  end

  def test_pinned_q
    assert_text_rows([
      ["-mQ", "A_B=41=4a?", "A BAJ", "'?' at end of input"],
      ["-mQ", "=G1", "\x01", "non-hex digit"],
      ["-mQ", "=4\n", "@", "the byte after '=' and a digit is taken whatever it is"],
      ["-mQ", "=\nX", "\nX", "'=' LF"],
      ["-mQ", "?x", "?x", "'?' before another byte"],
      ["-mQ", "a?=b", "ab", "end mark: decoding goes on"],
      ["-mQ", "a?=b=41", "abA", "still Q after the end mark"],
      ["-mQ", "a\r\n\tb", "a\r\n\tb", "blanks and line ends pass"],
      ["-mQ", "=3D?x?B?QUJD?=", "=?x?B?QUJD", "a decoded '=' is plain text"],
    ])
  end

  # A half-width kana with a voiced form reads one byte ahead; inside a B group
  # that byte is put back in front of the rest of the group.
  def test_kana_push_back_in_b_word
    assert_rows([
      ["-S -e", t("=?x?B?tkFC?="), "a5 ab 41 42", "KA A B in one group"],
      ["-S -e -mB", t("tkFC"), "a5 ab 41 42", "pinned"],
      ["-S -e", t("=?x?B?tt5C?="), "a5 ac 42", "KA, voiced mark, B"],
    ])
  end

  # Every call starts with an empty ring and from the ISO-8859-1 setting of
  # that call: a pinned Q end mark restores the value this call started with.
  def test_calls_are_independent
    probes = [
      ["-mQ", t("?=x=B0=A1"), t("x") + " 1b 24 42 30 21 1b 28 42", "pinned Q, EUC-JP after the end mark"],
      ["-l -mQ", t("?=x=B0=A1"), t("x") + " b0 a1", "pinned Q under -l stays ISO-8859-1"],
      ["-mB", t("QUJD"), t("ABC"), "pinned B"],
    ]
    before = [
      ["-l", "=?a?Q?x?="],      # a word recognised under ISO-8859-1 input
      ["", "=?a?Q?x?="],        # a word recognised without it
      ["-mB", "QUJDQU"],        # a call ending inside a group
      ["-S -mB", "tkFC"],       # a call that used the push-back
    ]
    before.each do |opts, src|
      ZUM.zum(opts, src.b)
      assert_rows(probes.map { |o, i, e, name| [o, i, e, "#{name} after zum(#{opts.inspect}, #{src.inspect})"] })
    end
  end
end
