# encoding: utf-8
module ZUM
  # ZUM.convert with a treatment that only ZUM.zum has (narrowing, folding,
  # ROT, repair, escape finals, MIME decoding): the transcoder first takes the
  # text into EUC-JP limited to what ZUM.zum carries (ASCII, JIS X 0208,
  # half-width kana), checking every character and normalising line ends; ZUM.zum
  # then treats it and writes the output code; UTF-8 comes from its EUC-JP by
  # the transcoder again, read with the readings of the source's code.
  module CoreRoute # :nodoc:
    NOTE = "narrow:, fold:, rot:, repair:, the escape finals and MIME decoding " \
           "work on ASCII, JIS X 0208 and half-width kana only"
    OUTPUT_LETTERS = { jis: "-j", euc: "-e", sjis: "-s", utf8: "-e" }.freeze
    # The readers of ZUM.zum's EUC-JP on the way to UTF-8, with the readings
    # of JIS X 0208 of the source's code.
    EUC_JP = Registry::ENCODING_IDS.fetch(Encoding::EUC_JP)
    CP51932 = Registry::ENCODING_IDS.fetch(Encoding::CP51932)

    module_function

    # rot: and repair: are for bytes that are no text of their code (ROT47
    # output, escapes that lost their ESC): a source in a byte code reaches
    # ZUM.zum as it is then, and its bytes are ZUM.zum's whatever they are.
    # Otherwise the result must read in its code: where ZUM.zum made of the
    # text something its code cannot read (an escape sequence cut short
    # before kana, say), the conversion fails at the bytes that did it.
    #
    # +request+: the codes, invalid:, undef:, the replacement and newline: of
    # the call (the treatments checked, in +letters+). +readings+: the reader
    # whose readings of JIS X 0208 the result takes (its tag, and its
    # characters in UTF-8): the request's, or for the decoded text of a text
    # with encoded-words that text's reader, as the text without them would
    # take.
    def convert(text, request, letters, raw, readings = request.reader)
      route = [request, letters, readings]
      result, readable = begin
        through_core(text, route, raw)
      rescue EncodingError => e
        raise earlier_unreadable(text, e, route) || e unless raw

        raise
      end
      return result if readable

      raise unreadable(text, route)
    end

    # The first pass reads the whole text into EUC-JP before ZUM.zum makes
    # anything of it: where an error of that pass is raised, the text before
    # it may already hold the bytes that ZUM.zum makes unreadable, which
    # come first. Their error, or nil.
    def earlier_unreadable(text, error, route)
      at = error.respond_to?(:byte_offset) && error.byte_offset
      return nil unless at&.positive?

      head = text.byteslice(0, at)
      fails?(head, route) ? unreadable(head, route) : nil
    end

    # [result, whether it reads in its code]; +route+: [request, letters,
    # readings] as convert takes them, and a decoder (a Proc) that the text
    # goes through first, or nil.
    def through_core(text, route, raw)
      request, letters, readings, decode = route
      text = decode.call(text) if decode
      reader = request.reader
      writer = request.writer
      if raw && reader != Options::UTF8
        source = text
        input = Registry::READER_FAMILIES.fetch(reader) == :sjis ? "-S" : "-E"
      else
        source = ZUM.send(:transcode, text, into_core(request))
        input = "-E"
      end
      family = Registry::WRITER_FAMILIES.fetch(writer)
      letters = letters.map { |l| l == "x" ? "X" : l } if Options::KANA_COMPOSING_WRITERS.include?(writer)
      options = ([input] + letters.map { |l| "-#{l}" } << OUTPUT_LETTERS.fetch(family)).join(" ")
      result = ZUM.zum(options, source)
      microsoft = Options::MICROSOFT_READERS.include?(readings)
      if family == :utf8
        begin
          out_of_core = request.but(reader: microsoft ? CP51932 : EUC_JP, writer: Options::UTF8, kana: false, newline: nil,
                                    other_readings: false)
          return [ZUM.send(:transcode, result, out_of_core), true]
        rescue EncodingError
          return [nil, false]
        end
      end

      result.force_encoding(tag(result, writer, family, microsoft))
      [result, raw || reads?(result)]
    end

    # The Request of the pass that takes a text into the core's EUC-JP, for
    # the Request of the call: every character checked, in the readings of
    # either kind; line ends made LF for the core, which writes those asked
    # for.
    def into_core(request)
      newline = request.newline.nil? || request.newline == :keep ? nil : :lf
      request.but(writer: Options::CORE_EUC, kana: false, newline: newline, other_readings: true,
                  to: Options.writer_encoding(request.writer), note: NOTE)
    end

    # Whether +result+ reads in the code it is tagged with. ESC ( H, the
    # return to ASCII that ascii_escape: "H" asks for, is read as ESC ( B (the
    # JIS readers, as String#encode, refuse it).
    def reads?(result)
      bytes = result.b # the bytes, read in from: (a JIS tag is no ASCII-compatible one)
      bytes = bytes.gsub("\e(H", "\e(B") if bytes.include?("\e(H")
      ZUM.convert(bytes, from: result.encoding, to: Encoding::UTF_8, mime: false, kana: :keep)
      true
    rescue EncodingError
      false
    end

    # The error of a text whose conversion does not read in its code: the
    # shortest start of the text whose conversion does not read either (found
    # by halving, on this failing path only) ends at the bytes that did it,
    # from the escape sequence before them where there is one.
    def unreadable(text, route)
      request = route.first
      low = 0
      high = text.bytesize
      while high - low > 1
        mid = (low + high) / 2
        if fails?(text.byteslice(0, mid), route) then high = mid else low = mid end
      end
      back = [high - 4, 0].max
      esc = text.byteslice(back, high - back).rindex("\e")
      at = esc ? back + esc : high - 1
      from = Options.reader_encoding(route[2])
      message = "#{ConversionError.hex(text.byteslice(at, high - at))} at byte #{at} of #{from}: #{NOTE} " \
                "(converting to #{Options.writer_encoding(request.writer)})"
      ConversionError.at_offset(Encoding::UndefinedConversionError.new(message), at)
    end

    # The error of the shortest start of +text+ whose conversion does not
    # read, or nil when the whole reads. For a text with encoded-words,
    # whose decoded text does not read (+route+ decodes each start as the
    # whole is decoded): the error at its place in the text, where the
    # decoded text's own offsets say nothing.
    # +whole+: +text+ is the whole text, not a start of it cut before an
    # error (whose escape cut at the end is taken without it, as fails?
    # takes every start).
    def unreadable_start(text, route, whole)
      readable = begin
        whole ? through_core(text, route, false)[1] : !fails?(text, route)
      rescue EncodingError
        !fails?(text, route) # then whether a start before the error does not read
      end
      readable ? nil : unreadable(text, route)
    end

    # Whether the start +piece+ of a text, up to its last whole character
    # and escape sequence, converts to something that does not read. A start
    # cut inside a character or an escape is taken without it, so that which
    # start fails first depends only on the text up to it, not on where the
    # halving happens to cut (and so a text gives the error a stream of it
    # in pieces gives).
    def fails?(piece, route)
      piece = without_cut_escape(piece)
      2.times do
        return !through_core(piece, route, false)[1]
      rescue EncodingError => e
        at = e.respond_to?(:byte_offset) && e.byte_offset
        return false unless at && at < piece.bytesize

        piece = without_cut_escape(piece.byteslice(0, at)) # the bytes before the first unreadable one read
      end
      false
    end

    # +piece+ without an escape sequence cut at its end.
    def without_cut_escape(piece)
      size = piece.bytesize
      at = piece.rindex("\e", size - 1)
      return piece unless at && at >= size - 3

      whole = piece.byteslice(at + 1, 2) == "$(" ? 4 : 3
      at + whole > size ? piece.byteslice(0, at) : piece
    end

    # Explicit encodings tag their result; a family takes the member that
    # reads it with the source's readings.
    def tag(result, writer, family, microsoft)
      return Options.writer_encoding(writer) if Registry::CODE_WRITERS.include?(writer)

      case family
      when :jis then microsoft || result.include?("\e(I") ? Encoding::CP50221 : Encoding::ISO_2022_JP
      when :euc then microsoft ? Encoding::CP51932 : Encoding::EUC_JP
      else microsoft ? Encoding::Windows_31J : Encoding::Shift_JIS
      end
    end
  end
  private_constant :CoreRoute
end
