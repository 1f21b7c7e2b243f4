# encoding: utf-8
module ZUM
  # Text tagged with an encoding that is not ASCII-compatible and that ZUM
  # does not read itself (UTF-16LE/BE, UTF-32LE/BE, UTF-16 and UTF-32 with
  # their byte-order mark, EBCDIC): its bytes are no code of ZUM, so taking
  # them as Shift_JIS or EUC-JP would make up characters. It is read in its
  # tag, as String#encode reads it: String#encode turns it into UTF-8, and
  # the conversion goes on from there. An encoding String#encode cannot
  # read (UTF-7, ISO-2022-JP-2) raises ArgumentError. Errors keep the
  # details String#encode gives (an invalid unit: the error of the step
  # into UTF-8, as String#encode reports it) and name the byte offset in
  # the text as given.
  module WideText # :nodoc:
    module_function

    # True when +text+ must be read in its tag before ZUM reads it.
    def tagged?(text)
      encoding = text.encoding
      !encoding.ascii_compatible? && !Options::ENCODING_IDS.key?(encoding)
    end

    # The code ZUM.detect names for such a text: its tag, where String#encode
    # reads it.
    def detect(text)
      readable!(text.encoding)
      text.encoding
    end

    # Converts +text+ into UTF-8 and yields it; an error of ZUM.convert the
    # block raises names the offset in +text+. +from+ may only name the tag;
    # +invalid_replacement+ (a String, or nil) replaces each invalid unit;
    # +to+ is the Encoding the caller converts into, for messages.
    def convert(text, from, to, invalid_replacement)
      unless from.nil? || from == text.encoding || (from.is_a?(String) && Encoding.find(from) == text.encoding)
        raise ArgumentError, "from: #{from.inspect} cannot read a text tagged #{text.encoding}: its bytes are no " \
                             "code of ZUM; leave from: out to read it as #{text.encoding}, or give its bytes (String#b)"
      end
      readable!(text.encoding)
      bom, unmarked = byte_order(text)
      if unmarked
        # The mark is no part of the text (String#encode drops it too).
        return Offsets.shifted(bom) { convert(String.new(text.byteslice(bom..), encoding: unmarked), nil, to, invalid_replacement) { |utf8| yield utf8 } }
      end
      utf8 = to_utf8(text, to, invalid_replacement)
      begin
        yield utf8
      rescue EncodingError => e
        raise unless e.respond_to?(:byte_offset) && e.byte_offset

        raise moved(e, text, invalid_replacement)
      end
    end

    # UTF-16 and UTF-32 say their byte order by a mark: its size and the
    # Encoding of the rest, or nil (no mark: String#encode raises).
    BYTE_ORDER_MARKS = {
      Encoding::UTF_16 => { "\xFE\xFF".b => Encoding::UTF_16BE, "\xFF\xFE".b => Encoding::UTF_16LE },
      Encoding::UTF_32 => { "\x00\x00\xFE\xFF".b => Encoding::UTF_32BE, "\xFF\xFE\x00\x00".b => Encoding::UTF_32LE }
    }.freeze

    def byte_order(text)
      marks = BYTE_ORDER_MARKS[text.encoding] or return nil
      marks.each { |mark, encoding| return [mark.bytesize, encoding] if text.byteslice(0, mark.bytesize).b == mark }
      nil
    end

    def readable!(encoding)
      Encoding::Converter.search_convpath(encoding, Encoding::UTF_8)
    rescue Encoding::ConverterNotFoundError
      raise ArgumentError, "a text tagged #{encoding} cannot be read: String#encode has no way from #{encoding} " \
                           "to UTF-8; give it in another encoding"
    end

    def to_utf8(text, to, invalid_replacement)
      return text.encode(Encoding::UTF_8, invalid: :replace, replace: invalid_replacement) if invalid_replacement

      text.encode(Encoding::UTF_8)
    rescue Encoding::InvalidByteSequenceError => e
      offset = first_invalid(text)
      error = e.exception("#{ConversionError.hex(e.error_bytes)} at byte #{offset} is not #{text.encoding} " \
                          "(converting to #{to})")
      raise ConversionError.at_offset(error, offset)
    end

    # The offset of the first piece of +text+ that is no character.
    def first_invalid(text)
      offset = 0
      text.each_char do |char|
        break unless char.valid_encoding?

        offset += char.bytesize
      end
      offset
    end

    # The offset in +text+ of the character at +utf8_offset+ of its UTF-8
    # form and its bytes there, found by converting it again piece by piece
    # (only when an error is raised); nil where the pieces do not meet it.
    def source_char(text, utf8_offset, invalid_replacement)
      done = 0
      offset = 0
      text.each_char do |char|
        return [offset, char.b] if done == utf8_offset
        return nil if done > utf8_offset

        done += (char.valid_encoding? ? char.encode(Encoding::UTF_8) : invalid_replacement.to_s).bytesize
        offset += char.bytesize
      end
      nil
    end

    # The error with the offset and the bytes of the character in the text
    # as given in place of those in its UTF-8 form.
    def moved(error, text, invalid_replacement)
      offset, bytes = source_char(text, error.byte_offset, invalid_replacement)
      return error if offset.nil?

      message = error.message.sub(/"[^"]*" at byte #{error.byte_offset} of UTF-8\b/) do
        "#{ConversionError.hex(bytes)} at byte #{offset} of #{text.encoding}"
      end
      moved = error.exception(message)
      moved.instance_variable_set(:@byte_offset, offset)
      moved
    end
  end
  private_constant :WideText
end
