# Errors of ZUM.convert: which bytes, where, and what String#encode says of
# them; and replacement, against String#encode on random malformed text in
# every code (seeded, so a failure repeats).
require_relative "test_helper"
require_relative "support/repertoire"

class TestConvertErrors < Minitest::Test
  PLAIN = { kana: :keep, mime: false }.freeze
  SOURCES = (Repertoire::BYTE_ENCODINGS + [Encoding::UTF_8]).freeze
  SAMPLES = 600

  def error_of
    yield
    nil
  rescue EncodingError => e
    e
  end

  A_SJIS = "\x82\xA0".b # あ

  # [source bytes, from, to, class, message, offset, error_bytes or error_char]
  ROWS = [
    [A_SJIS + "\x82 abc".b, :sjis, :utf8, Encoding::InvalidByteSequenceError,
     '"\x82" followed by " " at byte 2 is not Shift_JIS (converting to UTF-8)', 2, "\x82"],
    ["abc\x82".b, :sjis, :euc, Encoding::InvalidByteSequenceError,
     '"\x82" at byte 3 is not Shift_JIS (converting to EUC-JP)', 3, "\x82"],
    ["a\x85\x40".b, :sjis, :utf8, Encoding::UndefinedConversionError,
     '"\x85\x40" at byte 1 is no character of Shift_JIS (converting to UTF-8)', 1, "\x85@"],
    ["\xA4\xA2\x8F\xA2A".b, :euc, :utf8, Encoding::InvalidByteSequenceError,
     '"\x8F\xA2" followed by "A" at byte 2 is not EUC-JP (converting to UTF-8)', 2, "\x8F\xA2"],
    ["ab\xE3\x81\n".b, :utf8, :euc, Encoding::InvalidByteSequenceError,
     '"\xE3\x81" followed by "\x0A" at byte 2 is not UTF-8 (converting to EUC-JP)', 2, "\xE3\x81"],
    ["Jürgen", :utf8, :sjis, Encoding::UndefinedConversionError,
     'U+00FC "\xC3\xBC" at byte 1 of UTF-8 has no place in Shift_JIS', 1, "ü"],
    ["x\e$(D0!\e(B".b, :jis, :euc, Encoding::InvalidByteSequenceError,
     '"\x1B\x24" followed by "(" at byte 1 is not ISO-2022-JP: "\x1B$(D" designates JIS X 0212, ' \
     "designation not supported (converting to EUC-JP)", 1, "\e$"],
    ["\e$(Q0!".b, :jis, :utf8, Encoding::InvalidByteSequenceError, /JIS X 0213 plane 1, designation not supported/, 0, "\e$"],
    ["\e.A\eNA".b, :jis, :utf8, Encoding::InvalidByteSequenceError, /ISO 8859-1 \(as G2\), designation not supported/, 0, "\e"],
    ["\e$B0!-!\e(B".b, Encoding::ISO_2022_JP, Encoding::UTF_8, Encoding::UndefinedConversionError,
     '"\x2D\x21" at byte 5 is no character of ISO-2022-JP (converting to UTF-8)', 5, "\xAD\xA1"],
    ["\x87\x40".b, Encoding::Windows_31J, Encoding::Shift_JIS, Encoding::UndefinedConversionError,
     'U+2460 "\x87\x40" at byte 0 of Windows-31J has no place in Shift_JIS', 0, "\u2460"],
    # after a kana shift, which String#encode does not read in ISO-2022-JP:
    # its bytes are the bad byte's own
    ["\x0E12\x0F\nxy \x82\n".b, :jis, :utf8, Encoding::InvalidByteSequenceError,
     '"\x82" at byte 8 is not ISO-2022-JP (converting to UTF-8)', 8, "\x82"]
  ].freeze

  def test_errors_name_bytes_offset_and_codes_as_string_encode
    ROWS.each do |source, from, to, klass, message, offset, bytes|
      error = error_of { ZUM.convert(source, from: from, to: to, **PLAIN) }
      assert_kind_of klass, error, source.inspect
      message.is_a?(Regexp) ? assert_match(message, error.message) : assert_equal(message, error.message)
      assert_equal offset, error.byte_offset, source.inspect
      got = error.respond_to?(:error_bytes) ? error.error_bytes : error.error_char
      assert_equal bytes.b, got.b, source.inspect
      refute_nil error.source_encoding, source.inspect
    end
  end

  CORE_NOTE = "narrow:, fold:, rot:, repair:, the escape finals and MIME decoding work on ASCII, JIS X 0208 and " \
              "half-width kana only"

  # [source, keywords, class, message, offset, error_char or error_bytes,
  # source_encoding, destination_encoding]: the error of each route a call
  # can take, made where the transcoder stops, names the codes the caller
  # named and the offset in the caller's text.
  ROUTE_ROWS = [
    # the core's treatments: their note, the output code asked for
    ["aü", { to: :sjis, narrow: true }, Encoding::UndefinedConversionError,
     %(U+00FC "\\xC3\\xBC" at byte 1 of UTF-8: #{CORE_NOTE} (converting to Shift_JIS)), 1, "ü", "UTF-8", "Shift_JIS"],
    # plain text beside an encoded word: read into UTF-8, named as the output code
    ["=?UTF-8?B?44GC?= x\xFF".b, { from: :sjis, to: :euc }, Encoding::InvalidByteSequenceError,
     '"\\xFF" at byte 18 is not Shift_JIS (converting to EUC-JP)', 18, "\xFF", "Shift_JIS", "EUC-JP"],
    # an encoded-word after a line that left EUC-JP alone of :euc's members:
    # its ① has no place there, and comes before the bad byte after it
    ["〜\n=?UTF-8?Q?=E2=91=A0?=\x80\n".b, { from: :utf8, to: :euc }, Encoding::UndefinedConversionError,
     'U+2460 "\\xE2\\x91\\xA0" in the encoded-words at byte 4 has no place in EUC-JP', 4, "①", "UTF-8", "EUC-JP"],
    # fallback: that gives nothing: the error of the character stopped at
    ["aüb", { to: :sjis, fallback: {} }, Encoding::UndefinedConversionError,
     'U+00FC "\\xC3\\xBC" at byte 1 of UTF-8 has no place in Shift_JIS', 1, "ü", "UTF-8", "Shift_JIS"],
    # fallback: past a character it never sees, at bad bytes
    ["a\x82\xA0\xFF".b, { from: :sjis, to: :utf8, fallback: {} }, Encoding::InvalidByteSequenceError,
     '"\\xFF" at byte 3 is not Shift_JIS (converting to UTF-8)', 3, "\xFF", "Shift_JIS", "UTF-8"],
    # after a byte order mark, which is no part of the text: offsets still the caller's
    ["\xEF\xBB\xBFab\xFF".b, { to: :euc }, Encoding::InvalidByteSequenceError,
     '"\\xFF" at byte 5 is not UTF-8 (converting to EUC-JP)', 5, "\xFF", "UTF-8", "EUC-JP"]
  ].freeze

  def test_every_route_raises_the_error_with_its_fields
    ROUTE_ROWS.each do |source, keywords, klass, message, offset, bytes, from, to|
      error = error_of { ZUM.convert(source, **keywords) }
      assert_instance_of klass, error, source.inspect
      assert_equal [message, offset, from, to],
                   [error.message, error.byte_offset, error.source_encoding.name, error.destination_encoding.name]
      got = error.respond_to?(:error_char) ? error.error_char : error.error_bytes
      assert_equal bytes.b, got.b, source.inspect
    end
  end

  # Every escape sequence the core reads, ESC ( H and the long forms ESC $ ( F
  # included, is taken or refused by ZUM.convert as String#encode takes or
  # refuses it, with the same error bytes.
  def test_escapes_taken_where_string_encode_takes_them
    ["\e(B", "\e(J", "\e(H", "\e(I", "\e$@", "\e$B", "\e$(@", "\e$(B"].each do |esc|
      [Encoding::ISO_2022_JP, Encoding::CP50221].each do |enc|
        source = "a#{esc}0!\e(Bb".b
        want = error_of { source.dup.force_encoding(enc).encode(Encoding::UTF_8) }
        got = error_of { ZUM.convert(source, from: enc, to: :utf8, **PLAIN) }
        label = "#{esc.inspect} in #{enc}"
        if want
          assert_kind_of want.class, got, label
          assert_equal want.error_bytes.b, got.error_bytes.b, label
          assert_equal want.readagain_bytes.b, got.readagain_bytes.b, label
        else
          assert_nil got, label
          assert_equal source.dup.force_encoding(enc).encode(Encoding::UTF_8), ZUM.convert(source, from: enc, to: :utf8, **PLAIN), label
        end
      end
    end
  end

  # Neighbours are kept: a space, LF or ESC after a bad byte, the next character.
  # With a treatment of the core, an escape cut short before kana in a byte
  # code made bytes the output code cannot read (EUC-JP "\x8E\x8E"), which
  # came back tagged as EUC-JP or failed naming the core's EUC-JP: now the
  # conversion fails at the escape, in the codes the caller named.
  def test_core_treatments_never_return_bytes_their_code_cannot_read
    source = "ab\e$\xB6\xDE\x0E12\x0F\n".b
    { utf8: "UTF-8", euc: "EUC-JP", sjis: "Shift_JIS", jis: "ISO-2022-JP" }.each do |to, name|
      error = assert_raises(Encoding::UndefinedConversionError, to) { ZUM.convert(source, from: :sjis, to: to, narrow: true) }
      assert_match(/\A"\\x1B.*" at byte 2 of Shift_JIS: .* \(converting to #{name}\)\z/, error.message)
      assert_equal 2, error.byte_offset
    end
    # the same treatment on text it carries still converts
    assert_equal "ab ガ\n", ZUM.convert("ab ｶﾞ\n".encode("Shift_JIS").b, from: :sjis, to: :utf8, narrow: true)
  end

  def test_replacement_keeps_every_neighbour
    sjis = A_SJIS + "\x82 abc\x82\ndef\x82\e$B0!\e(B".b
    assert_equal A_SJIS + "? abc?\ndef?\e$B0!\e(B".b, ZUM.convert(sjis, from: :sjis, to: :sjis, invalid: :replace, **PLAIN).b
    assert_equal "あ\u{FFFD} abc\u{FFFD}\ndef\u{FFFD}\e$B0!\e(B",
                 ZUM.convert(sjis, from: :sjis, to: :utf8, invalid: :replace, **PLAIN)
    assert_equal "a[x]b", ZUM.convert("a\x93b".b, from: :euc, to: :utf8, invalid: :replace, replace: "[x]", **PLAIN)
    assert_equal "J?rgen".b, ZUM.convert("Jürgen", to: :sjis, undef: :replace).b
  end

  def test_error_options_are_checked
    assert_raises(ArgumentError) { ZUM.convert("a", to: :euc, invalid: :ignore) }
    assert_raises(ArgumentError) { ZUM.convert("a", to: :euc, undef: true) }
    assert_raises(Encoding::UndefinedConversionError) { ZUM.convert("ü", to: :sjis, undef: :replace, replace: "ü") }
  end

  def fragments(enc, rng)
    chars = enc == Encoding::UTF_8 ? nil : Repertoire.characters[enc]
    undefs = enc == Encoding::UTF_8 ? [] : Repertoire.undefined[enc]
    jis = Repertoire::JIS.include?(enc)
    Array.new(rng.rand(1..24)) do
      case rng.rand(10)
      when 0, 1 then rng.rand(256).chr.b
      when 2 then [" ", "\n", "a", "\r"].sample(random: rng).b
      when 3 then undefs.empty? ? "\x80".b : undefs.sample(random: rng)
      when 4
        if jis then ["\e$B", "\e(B", "\e(I", "\e(J", "\e$@", "\x0E", "\x0F", "\e", "\e$", "\e$(D", "\e.A"].sample(random: rng).b
        elsif enc == Encoding::UTF_8 then ["\xE3\x81", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC0\xAF", "\xF0\x9F\x98"].sample(random: rng).b
        else chars.sample(random: rng).first.byteslice(0, 1)
        end
      when 5 then jis ? (rng.rand(0x21..0x7E).chr + rng.rand(0x21..0x7E).chr).b : rng.rand(256).chr.b
      else
        if enc == Encoding::UTF_8 then [rng.rand(0x20..0x7E), rng.rand(0x80..0x7FF), rng.rand(0x3000..0x9FFF),
                                        0xFF61 + rng.rand(63), rng.rand(0x10000..0x10FFFF)].sample(random: rng).chr("UTF-8").b
        elsif jis then chars.sample(random: rng).first.byteslice(3, 2) || chars.sample(random: rng).first
        else chars.sample(random: rng).first
        end
      end
    end.join.b
  end

  def reference(source, enc, to, **options)
    source.dup.force_encoding(enc).encode(to, **options)
  rescue EncodingError => e
    e
  end

  def same_error?(ours, theirs)
    return false unless ours.is_a?(EncodingError) && ours.instance_of?(theirs.class)

    if theirs.is_a?(Encoding::InvalidByteSequenceError)
      ours.error_bytes == theirs.error_bytes && ours.readagain_bytes == theirs.readagain_bytes
    else
      ours.error_char == theirs.error_char
    end
  end

  def test_random_malformed_text_as_string_encode
    rng = Random.new(1313)
    failures = []
    SOURCES.each do |enc|
      # String#encode converts some pairs of byte codes directly (by arithmetic,
      # or not at all within one code), which is no oracle for characters:
      # those pairs are swept table-wide instead.
      targets = enc == Encoding::UTF_8 ? Repertoire::BYTE_ENCODINGS : [Encoding::UTF_8]
      SAMPLES.times do
        source = fragments(enc, rng)
        # Named difference: String#encode reads CP50220/CP50221 in two stages, and
        # a raw 0x8E there joins the first byte of the next character (of any
        # set) as an EUC-JP single shift would; ZUM reports the 0x8E alone.
        next if enc != Encoding::ISO_2022_JP && Repertoire::JIS.include?(enc) && source.include?("\x8E".b)

        targets.each do |to|
          # named difference, swept on its own
          next if Repertoire::PEER_ENCODINGS.include?(to) && Repertoire::PEER_READINGS.any? { |c| source.include?(c.b) }

          want = reference(source, enc, to, invalid: :replace, undef: :replace)
          got = error_of { ZUM.convert(source, from: enc, to: to, invalid: :replace, undef: :replace, **PLAIN) } ||
                ZUM.convert(source, from: enc, to: to, invalid: :replace, undef: :replace, **PLAIN)
          failures << "#{enc}->#{to} replace #{source.inspect}: #{got.inspect} / #{want.inspect}" unless got.b == want.b

          theirs = reference(source, enc, to)
          ours = error_of { ZUM.convert(source, from: enc, to: to, **PLAIN) }
          next if theirs.is_a?(String) ? ours.nil? : same_error?(ours, theirs)

          failures << "#{enc}->#{to} #{source.inspect}: #{ours.inspect} / #{theirs.inspect}"
        end
        break if failures.size > 5
      end
    end
    assert_empty failures
  end
end
