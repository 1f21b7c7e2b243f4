# encoding: utf-8
# (Stated for RDoc, which otherwise mistakes a comment that names an Encoding constant for one.)
require_relative "zum/version"
require "zum/zum"
require_relative "zum/registry"
require_relative "zum/conversion_error"
require_relative "zum/request"
require_relative "zum/core_route"
require_relative "zum/fallback"
require_relative "zum/wide_text"
require_relative "zum/detection"
require_relative "zum/mail"
require_relative "zum/header_writer"
require_relative "zum/mail_route"
require_relative "zum/converter"

# ZUM converts Japanese text between JIS (the 7-bit ISO-2022-JP escape form),
# EUC-JP (with JIS X 0212), Shift_JIS, Windows Shift_JIS (CP932) and UTF-8,
# each character as String#encode maps it, by tables of its own.
#
# Two layers are offered:
#
# * ZUM.zum(options, source) and ZUM.guess(source), the native core. The
#   option string is written like command-line switches (<tt>"-e"</tt>,
#   <tt>"-s -Z1 -f72"</tt>); the result is a new binary (ASCII-8BIT) string.
# * ZUM.convert(text, to:, ...) and ZUM.detect(text), the Ruby API: keyword
#   options, Encoding objects, results tagged with their encoding, UTF-8.
#
#   ZUM.convert("\e$B0!\e(B", to: :euc)              # => "亜" tagged EUC-JP
#   ZUM.convert(sjis_bytes, to: Encoding::UTF_8)     # => a UTF-8 string
#   ZUM.convert(mail_header, to: :jis, fold: 72)
#   ZUM.detect(File.binread("notes.txt"))            # => Encoding::Shift_JIS
#
# Long conversions run without the GVL, so other threads go on meanwhile:
# ZUM.convert's side by side (its state is the call's own), ZUM.zum's one
# after another (the core keeps its state for the whole process).
module ZUM
  # The codes of ZUM::Detection.code and the Encoding that ZUM.detect
  # returns for each.
  DETECTED_ENCODINGS = CODE_ENCODINGS.slice(:jis, :euc, :sjis, :cp932, :utf8).freeze

  # ZUM.guess results and the Encoding of each.
  GUESS_ENCODINGS = {
    JIS => Encoding::ISO_2022_JP,
    EUC => Encoding::EUC_JP,
    SJIS => Encoding::Shift_JIS
  }.freeze

  module_function

  # Converts +text+ to the code +to+ and returns a new String tagged with an
  # encoding whose String#encode reads it.
  #
  # +to+ and +from+ take <tt>:jis</tt>, <tt>:euc</tt>, <tt>:sjis</tt>,
  # <tt>:cp932</tt> (or <tt>:windows31j</tt>), <tt>:utf8</tt>, or one of the
  # Encodings of ENCODING_CODES (or its name), which means exactly what that
  # Encoding means to String#encode. As +to+, <tt>:jis</tt>, <tt>:euc</tt> and
  # <tt>:sjis</tt> write each character as the first of their encodings that
  # has it (ISO-2022-JP, CP50221; EUC-JP, CP51932, eucJP-ms; Shift_JIS,
  # Windows-31J) and tag the result with the first that reads all of it: JIS
  # with half-width kana kept is CP50221, EUC-JP holding NEC row 13 CP51932.
  # As +from+ they read ISO-2022-JP (with what CP50221 adds: half-width kana
  # after ESC ( I or SO, row 13), EUC-JP (with JIS X 0212) and Shift_JIS;
  # <tt>:cp932</tt> is Windows-31J. Without +from+ the code is the one +text+
  # is tagged with when that is one of those encodings (UTF-8 only when the
  # text is valid UTF-8 and not plain ASCII); otherwise it is detected. A
  # text in an encoding that is not ASCII-compatible (UTF-16, UTF-32) is
  # read in its tag by String#encode, and a +from+ naming another code
  # raises ArgumentError (ZUM::WideText).
  #
  # Nothing is changed silently: apart from the treatments asked for, the
  # result holds exactly the characters of the input read in its code, each
  # as String#encode maps it. Bytes that are no character of the input code
  # raise Encoding::InvalidByteSequenceError, a character the output code has
  # no place for Encoding::UndefinedConversionError; the message names the
  # bytes, their 0-based offset (also +byte_offset+ of the error) and both
  # codes, and error_bytes / error_char, source_encoding and
  # destination_encoding are those of String#encode. <tt>invalid: :replace</tt>
  # and <tt>undef: :replace</tt> replace just that character with +replace+
  # (default "?", U+FFFD into UTF-8); its neighbours are kept. Between two
  # byte codes a character keeps its JIS code, so the wave-dash family (～ ∥
  # － ￠ ￡ ￢ ― in the Microsoft encodings, 〜 ‖ − ¢ £ ¬ — in the others)
  # changes its reading with the code; CP932 and eucJP-ms also take 〜 ‖ − ¢
  # £ ¬ from UTF-8, as iconv and Python do.
  #
  # Treatments (all off unless named; MIME decoding and kana composition on):
  #
  # mime::         +true+ decodes MIME encoded-words (<tt>=?ISO-2022-JP?B?...?=</tt>),
  #                +false+ leaves them, <tt>:b</tt> / <tt>:q</tt> decode the
  #                whole text as base64 / quoted-printable.
  # kana::         <tt>:compose</tt> (or +nil+) turns half-width kana into
  #                full-width ones, a voiced or semi-voiced mark joining the
  #                kana before it; <tt>:keep</tt> leaves them half-width.
  # narrow::       +true+ turns full-width letters, digits and ASCII-like
  #                symbols into ASCII; <tt>:space</tt> also turns the
  #                ideographic space into one space, <tt>:two_spaces</tt> into two.
  # fold::         +true+ or a width (1-8191, default 60) reflows the lines.
  # newline::      <tt>:lf</tt> makes every line end (CR LF, CR, LF) an LF,
  #                <tt>:crlf</tt> makes it CR LF.
  # rot::          +true+ applies ROT13 to ASCII letters and ROT47 to JIS X 0208 characters.
  # repair::       +true+ restores JIS escapes whose ESC byte was lost;
  #                <tt>:escapes</tt> also takes an unknown escape final as a
  #                designation, <tt>:newlines</tt> returns to ASCII at each LF;
  #                an Array combines them.
  # ascii_escape:: the final of the JIS escape back to ASCII: "B" (default), "J", "H".
  # kanji_escape:: the final of the JIS escape to JIS X 0208: "B" (default), "@".
  #
  # narrow, fold, rot, repair, the escape finals and MIME decoding (of a text
  # with encoded-words) work on the text that ZUM.zum carries: ASCII, JIS X
  # 0208 and half-width kana. With one of them, a character outside that set
  # raises Encoding::UndefinedConversionError (or is replaced under
  # <tt>undef: :replace</tt>) rather than being changed.
  #
  # An unknown keyword raises ArgumentError naming it; so does a value that a
  # keyword does not take. A +text+ that is no String (and has no +to_str+)
  # raises TypeError.
  #
  #   ZUM.convert("\x88\x9F".b, to: :euc).bytes        # => [0xB0, 0xA1]
  #   ZUM.convert("ＡＢＣ　１２３", to: :utf8, narrow: :space)   # => "ABC 123"
  #   ZUM.convert("=?ISO-2022-JP?B?GyRCMCEbKEI=?=", to: :utf8) # => "亜"
  def convert(text, to:, from: nil, mime: true, kana: nil, narrow: false, fold: nil,
              newline: nil, rot: false, repair: false, ascii_escape: nil, kanji_escape: nil,
              invalid: nil, undef: (no_undef = true), replace: nil, fallback: nil)
    # The common call (codes, kana, newline, MIME on or off) is settled in one
    # native step; nil leaves the call to the general route below.
    if invalid.nil? && no_undef && !(narrow || fold || rot || repair || ascii_escape || kanji_escape || fallback)
      result = quick_convert(text, to, from, mime, kana, newline)
      return result if result
    end
    # The checks of the rarer keywords happen only when they are given.
    text = Options.text(text) unless text.instance_of?(String)
    writer = Options::WRITERS[to] || Options.writer(to)
    if WideText.tagged?(text)
      Options.check_error_options(invalid, nil)
      invalid_text = invalid && String.new(Options.replacement(replace, writer), encoding: Encoding::UTF_32LE).encode(Encoding::UTF_8)
      keywords = keywords_of(binding)
      return WideText.convert(text, from, Options.writer_encoding(writer), invalid_text) { |utf8| convert(utf8, from: :utf8, mime: mime, **keywords) }
    end
    reader = from.nil? ? Options.tagged_reader(text) : Options::READERS[from] || Options.reader(from)
    if reader.nil?
      code = detected_code(text)
      # A byte-order mark tells the code and is no part of the text.
      if code == :utf8 && Detection.utf8_bom?(text)
        return Offsets.shifted(3) { convert(text.byteslice(3..), from: :utf8, mime: mime, **keywords_of(binding)) }
      end

      reader = Options::READERS.fetch(code)
    end
    # undef is a Ruby keyword: its value is only reachable through the binding.
    undef_value = no_undef ? nil : binding.local_variable_get(:undef)
    replacement = nil
    unless invalid.nil? && undef_value.nil?
      Options.check_error_options(invalid, undef_value)
      replacement = Options.replacement(replace, writer) if invalid || undef_value
    end
    core = narrow || fold || rot || repair || ascii_escape || kanji_escape
    if mime == true && Options.mime_in?(true, text)
      # Encoded-words are read as the mail reader reads them (words joined
      # across folds, any charset), the rest in the text's code; the whole
      # then goes on as UTF-8 with the other treatments, written with the
      # readings of the text's code (so that the text around the words
      # converts as it does in a text without any: between two byte codes a
      # character keeps its JIS code), as the core's route writes anyway.
      keywords = keywords_of(binding)
      request = Request.new(reader, writer, nil, nil, invalid, undef_value, replacement)
      errors = keywords.slice(:invalid, :undef, :replace)
      if core
        letters = treatment_letters(binding, false)
        core_request = Request.new(Options::UTF8, writer, nil, newline, invalid, undef_value, replacement)
        begin
          return CoreRoute.convert(MailRoute.decode(text, request, **errors), core_request, letters, rot || repair, reader)
        rescue EncodingError => e
          # The first error in the text, at its place there: where the
          # decoded text of a start of the text does not read, before the
          # first part that fails alone, or else that part's error.
          first = MailRoute.first_error(text, reader, keywords, core: core_request.but(reader: reader))
          unless rot || repair
            decode = ->(start) { MailRoute.decode(start, request, **errors) }
            head = first ? text.byteslice(0, first.byte_offset) : text
            unreadable = CoreRoute.unreadable_start(head, [core_request, letters, reader, decode], first.nil?)
          end
          raise unreadable || first || e
        end
      end
      begin
        decoded = MailRoute.decode(text, request, **errors)
        request = Options.request(Options::UTF8, writer, kana, newline, invalid, undef_value, replacement, reader != Options::UTF8)
        return written(decoded, request, fallback)
      rescue EncodingError => e
        # A family's writer narrows its members from part to part (but with
        # fallback:, which writes the first).
        raise MailRoute.first_error(text, reader, keywords, plain: !fallback, tags: !fallback && Registry::FAMILY_TAGS[writer]) || e
      end
    end
    if core || (mime != false && mime != true && Options.mime_in?(mime, text))
      request = Request.new(reader, writer, nil, newline, invalid, undef_value, replacement)
      return CoreRoute.convert(text, request, treatment_letters(binding, mime), rot || repair)
    end

    written(text, Options.request(reader, writer, kana, newline, invalid, undef_value, replacement), fallback)
  end

  # ZUM.convert's last step on its common route: +text+ converted as
  # +request+ asks, through +fallback+ where one is given.
  def written(text, request, fallback)
    fallback ? Fallback.convert(text, request, fallback) : transcode(text, request)
  end
  private_class_method :written

  # ZUM.convert(text, to:, from:, ...) on its common route (no treatment
  # of the core's, no fallback:) for a part of a longer text, the keywords
  # already checked by a ZUM.convert call. Into a family (:jis, :euc,
  # :sjis), whose writer narrows its members as it goes, the part is
  # written by the members +tags+ (bit i for member i, as
  # Registry::FAMILY_TAGS) that the text before it left, as the conversion
  # of the whole writes it there; +tags+ is nil for any other code. Returns
  # [result, the members left after it (nil for another code)].
  #
  # +readings+: the Request's other_readings (nil: those of +from+'s
  # reader); +errors+: invalid:, undef: and replace:, as ZUM.convert takes
  # them.
  def convert_after(text, tags, to:, from:, readings: nil, mime: true, kana: nil, newline: nil, **errors)
    reader = Options.reader(from)
    writer = Options.writer(to)
    invalid, undef_value = errors.values_at(:invalid, :undef)
    replacement = Options.replacement(errors[:replace], writer) if invalid || undef_value
    request = Options.request(reader, writer, kana, newline, invalid, undef_value, replacement, readings)
    return written_after(text, request, tags) unless mime == true && Options.mime_in?(true, text)

    begin
      decoded = MailRoute.decode(text, request, **errors)
      written_after(decoded, request.but(reader: Options::UTF8, other_readings: reader != Options::UTF8), tags)
    rescue EncodingError => e
      keywords = { to: to, kana: kana, newline: newline, **errors }
      raise MailRoute.first_error(text, reader, keywords, plain: true, tags: tags) || e
    end
  end
  private_class_method :convert_after

  # [+text+ converted as +request+ asks, written by the family's members
  # +tags+ where they are given; the members left after it, or nil].
  def written_after(text, request, tags)
    tags ? transcode_after(text, request, tags) : [transcode(text, request), nil]
  end
  private_class_method :written_after

  # The code of a text given without +from+ whose tag says nothing usable,
  # decided for the whole text before any of it is converted, so that
  # ZUM.detect and ZUM.convert never disagree. Where nothing decides, plain
  # ASCII reads alike in every code, and other bytes are taken as EUC-JP:
  # where they are none, the error names them.
  def detected_code(text)
    Detection.code(text) || (text.ascii_only? ? :utf8 : :euc)
  end
  private_class_method :detected_code

  # Keywords that a second pass over a part of a text takes on as given.
  KEYWORDS_PASSED_ON = %i[to kana narrow fold newline rot repair ascii_escape kanji_escape invalid undef
                          replace fallback].freeze
  private_constant :KEYWORDS_PASSED_ON

  # The option letters of the treatments of the ZUM.convert call whose
  # binding is +scope+, with MIME decoding as +mime+ says.
  def treatment_letters(scope, mime)
    Options.treatment_letters(mime: mime, **%i[kana narrow fold newline rot repair ascii_escape kanji_escape]
                                                .to_h { |k| [k, scope.local_variable_get(k)] })
  end
  private_class_method :treatment_letters

  # Those keywords of the ZUM.convert call whose binding is +scope+, as they
  # were given (an absent +undef+ as nil).
  def keywords_of(scope)
    keywords = KEYWORDS_PASSED_ON.to_h { |k| [k, scope.local_variable_get(k)] }
    keywords[:undef] = nil if scope.local_variable_get(:no_undef)
    keywords
  end
  private_class_method :keywords_of

  # Tells the code of the whole +text+ by the rule of ZUM::Detection: an
  # ISO 2022 designation makes it Encoding::ISO_2022_JP; valid non-ASCII
  # UTF-8 is Encoding::UTF_8; otherwise the code in which every character
  # exists, Encoding::EUC_JP, Encoding::Shift_JIS, or Encoding::Windows_31J
  # where only CP932's extensions read it (ZUM.guess choosing where two
  # codes read it), and the code with the fewest errors where none does.
  # Returns +nil+ for plain ASCII, an empty string, binary data, and text
  # that EUC-JP and Shift_JIS read alike with nothing to tell them apart.
  # The encoding +text+ is tagged with plays no part.
  #
  #   ZUM.detect("\e$B0!\e(B")   # => Encoding::ISO_2022_JP
  #   ZUM.detect("\x88\x9F".b)   # => Encoding::Shift_JIS
  #   ZUM.detect("日本語")        # => Encoding::UTF_8
  #   ZUM.detect("plain")        # => nil
  def detect(text)
    text = Options.text(text)
    return WideText.detect(text) if WideText.tagged?(text)

    DETECTED_ENCODINGS[Detection.code(text)]
  end

  # Checks the keywords of ZUM.convert and turns them into the transcoder's
  # codes (the rest of a Request as given) and the letters of ZUM.zum's
  # option string.
  module Options # :nodoc:
    KANA_LETTERS = { compose: "X", keep: "x" }.freeze
    NARROW_LETTERS = { true => "Z", space: "Z1", two_spaces: "Z2" }.freeze
    NEWLINE_LETTERS = { lf: "d", crlf: "cd" }.freeze
    REPAIR_LETTERS = { true => "B", escapes: "B1", newlines: "B2" }.freeze
    # What -o, -i and -f take, by the grammar of the option letters.
    ASCII_FINALS = ZUM.const_get(:OPTION_GRAMMAR).fetch(:finals).fetch("o")
    KANJI_FINALS = ZUM.const_get(:OPTION_GRAMMAR).fetch(:finals).fetch("i")
    FOLD_WIDTHS = ZUM.const_get(:OPTION_GRAMMAR).fetch(:fold_widths)

    # The transcoder's codes (ZUM::Registry).
    ENCODING_IDS = Registry::ENCODING_IDS
    UTF8 = Registry::UTF8
    READERS = Registry::READERS
    WRITERS = Registry::WRITERS
    CORE_EUC = Registry::CORE_EUC
    MICROSOFT_READERS = Registry::MICROSOFT_READERS
    KANA_COMPOSING_WRITERS = Registry::KANA_COMPOSING_WRITERS

    DEFAULT_REPLACEMENT = "?".encode(Encoding::UTF_32LE).b.freeze
    UNICODE_REPLACEMENT = "\uFFFD".encode(Encoding::UTF_32LE).b.freeze

    module_function

    def reader(from) = READERS[from] || named(from) || ENCODING_IDS.fetch(encoding(from, :from))
    def writer(to) = WRITERS[to] || named(to) || ENCODING_IDS.fetch(encoding(to, :to))
    # A code Ruby has no Encoding for, by its name in any case.
    def named(value) = value.is_a?(String) ? Registry::NAMED_IDS[value.upcase] : nil
    # The code of a reader or writer as a message names it.
    def reader_name(id) = Registry::READER_NAMES.fetch(id)
    def writer_name(id) = Registry::WRITER_NAMES.fetch(id)
    def reader_encoding(id) = Registry::READER_ENCODINGS.fetch(id)
    def writer_encoding(id) = Registry::WRITER_ENCODINGS.fetch(id)

    def encoding(value, keyword)
      encoding = value.is_a?(String) ? Encoding.find(value) : value
      return encoding if ENCODING_IDS.key?(encoding)

      raise ArgumentError, "#{keyword}: takes :jis, :euc, :sjis, :cp932, :utf8 or their encodings, not #{value.inspect}"
    rescue ArgumentError => e
      raise if e.message.start_with?("#{keyword}:")

      raise ArgumentError, "#{keyword}: #{e.message}"
    end

    # The reader the tag of +text+ states, or nil to detect the code.
    def tagged_reader(text)
      id = ENCODING_IDS[text.encoding]
      return nil if id.nil?
      return nil if id == UTF8 && (text.ascii_only? || !text.valid_encoding?)

      id
    end

    def check_error_options(invalid, undef_value)
      replace_option(invalid, :invalid)
      replace_option(undef_value, :undef)
    end

    def replace_option(value, keyword)
      return false if value.nil?
      return true if value == :replace

      raise ArgumentError, "#{keyword}: takes :replace or nil, not #{value.inspect}"
    end

    # The replacement as UTF-32LE bytes, checked to fit the output code.
    def replacement(replace, writer)
      return writer == UTF8 ? UNICODE_REPLACEMENT : DEFAULT_REPLACEMENT if replace.nil?

      text = String.try_convert(replace) or raise TypeError, "replace: takes a String, not #{replace.class}"
      fits(text, writer)
      scalars = text.encode(Encoding::UTF_32LE).b
      raise ArgumentError, "replace: takes at most 16 characters" if scalars.bytesize > 64

      scalars
    end

    # A writer whose code has no half-width kana composes them, whatever kana: says.
    def check_kana(kana, writer)
      pick(KANA_LETTERS, kana, :kana) unless kana.nil? || KANA_COMPOSING_WRITERS.include?(writer)
    end

    # Raises as String#encode does for a replacement the output cannot hold;
    # into a code String#encode does not write (JIS X 0213's), as ZUM.convert does.
    def fits(text, writer)
      return text.encode(writer_encoding(writer)) unless Registry::PEER_TABLES.include?(writer)

      ZUM.convert(text.encode(Encoding::UTF_8), from: :utf8, to: Registry::CODES.fetch(writer).symbols.first, kana: :keep, mime: false)
    end

    def check_newline(newline)
      pick(NEWLINE_LETTERS, newline, :newline) unless newline.nil? || newline == :keep
    end

    # The Request of ZUM.convert's common route, kana: and newline: checked.
    def request(reader, writer, kana, newline, invalid, undef_value, replacement, other_readings = nil)
      check_kana(kana, writer)
      check_newline(newline)
      Request.new(reader, writer, kana == false ? :compose : kana, newline, invalid, undef_value, replacement, other_readings)
    end

    # The transcoder's flags for kana, newlines and the readings of the
    # input code, made where a Request's are (for the stream converter's
    # calls, which pass flags).
    def transcode_flags(reader, writer, kana, newline)
      check_kana(kana, writer)
      check_newline(newline)
      ZUM.__send__(:request_flags, Request.new(reader, writer, kana == false ? :compose : kana, newline))
    end

    def mime_in?(mime, text)
      return false if mime == false
      return true unless mime == true

      ZUM.__send__(:mime_word?, text)
    end

    def text(text)
      String.try_convert(text) or
        raise TypeError, "no implicit conversion of #{text.nil? ? "nil" : text.class} into String"
    end

    def treatment_letters(mime:, kana:, narrow:, fold:, newline:, rot:, repair:, ascii_escape:, kanji_escape:)
      letters = []
      letters << mime_letters(mime) unless mime == true
      letters << (kana.nil? ? "X" : pick(KANA_LETTERS, kana, :kana))
      letters << pick(NARROW_LETTERS, narrow, :narrow) if narrow
      letters << fold_letters(fold) if fold
      letters << pick(NEWLINE_LETTERS, newline, :newline) unless newline.nil? || newline == :keep
      letters << "r" if flag(rot, :rot)
      letters.concat(Array(repair).map { |r| pick(REPAIR_LETTERS, r, :repair) }) if repair
      letters << "o#{final(ascii_escape, ASCII_FINALS, :ascii_escape)}" if ascii_escape
      letters << "i#{final(kanji_escape, KANJI_FINALS, :kanji_escape)}" if kanji_escape
      letters
    end

    def mime_letters(mime)
      case mime
      when false then "m0"
      when :b, :B, "b", "B" then "mB"
      when :q, :Q, "q", "Q" then "mQ"
      else raise ArgumentError, "mime: takes true, false, :b or :q, not #{mime.inspect}"
      end
    end

    def fold_letters(fold)
      return "f" if fold == true
      return "f#{fold}" if fold.is_a?(Integer) && FOLD_WIDTHS.cover?(fold)

      raise ArgumentError, "fold: takes true or a width of #{FOLD_WIDTHS.min}-#{FOLD_WIDTHS.max}, not #{fold.inspect}"
    end

    def pick(table, value, keyword)
      table.fetch(value) do
        names = table.keys.map(&:inspect).join(", ")
        raise ArgumentError, "#{keyword}: takes #{names}, not #{value.inspect}"
      end
    end

    def flag(value, keyword)
      return value if value == true || value == false || value.nil?

      raise ArgumentError, "#{keyword}: takes true or false, not #{value.inspect}"
    end

    def final(value, finals, keyword)
      letter = value.to_s
      return letter if finals.include?(letter)

      raise ArgumentError, "#{keyword}: takes #{finals.map(&:inspect).join(", ")}, not #{value.inspect}"
    end
  end
  private_constant :Options
end
