# encoding: utf-8
module ZUM
  # Added to the Encoding errors that ZUM.convert raises: where in the source
  # the offending bytes start (0-based).
  module ByteOffset
    # The 0-based offset in the source of the bytes the error names.
    attr_reader :byte_offset
  end

  # Builds the exceptions of ZUM.convert from what the transcoder reports.
  # Their error_bytes, readagain_bytes, error_char, source_encoding and
  # destination_encoding are those String#encode gives for the same bytes:
  # the exception is String#encode's own, raised on the offending piece of
  # the source, with ZUM's message (bytes, offset and both codes).
  module ConversionError # :nodoc:
    INVALID = 1
    UNDEFINED = 2
    UNWRITABLE = 3

    # Escape sequences of ISO-2022 sets that no code of ZUM carries.
    DESIGNATIONS = {
      "\e$(D" => "JIS X 0212", "\e$(O" => "JIS X 0213 plane 1", "\e$(Q" => "JIS X 0213 plane 1",
      "\e$(P" => "JIS X 0213 plane 2", "\e$A" => "GB 2312", "\e$(C" => "KS X 1001",
      "\e$(A" => "GB 2312", "\e.A" => "ISO 8859-1 (as G2)", "\e.F" => "ISO 8859-7 (as G2)",
      "\eN" => "a single shift to G2", "\e(D" => "JIS X 0212"
    }.transform_keys(&:b).freeze

    module_function

    # outcome: [status, offset, length, readagain, scalar, state_offset];
    # from / to: the Encodings named; note: why a character had no place, or nil.
    def build(source, outcome, from, to, note = nil)
      status, offset, length, again, scalar, state_offset = outcome
      bytes = source.byteslice(offset, length).b
      following = source.byteslice(offset + length, again).b
      message =
        case status
        when INVALID then invalid_message(source, bytes, following, offset, from, to)
        when UNDEFINED then "#{hex(bytes)} at byte #{offset} is no character of #{from} (converting to #{to})"
        when UNWRITABLE
          where = "U+#{format('%04X', scalar)} #{hex(bytes)} at byte #{offset} of #{from}"
          note ? "#{where}: #{note} (converting to #{to})" : "#{where} has no place in #{to}"
        end
      prefix = state_offset ? state_prefix(source, state_offset, from) : "".b
      tail = source.byteslice(offset + length + again, CONTEXT).b
      error = reference(prefix + bytes + following, tail, from, to)
      klass = status == INVALID ? Encoding::InvalidByteSequenceError : Encoding::UndefinedConversionError
      error = error ? error.exception(message) : klass.new(message)
      error.instance_variable_set(:@byte_offset, offset)
      error.extend(ByteOffset)
    end

    # The bytes after the piece that String#encode may read before it
    # reports on the piece.
    CONTEXT = 32

    # String#encode's error for +piece+ from +from+ into +to+: the class and
    # details it gives for these bytes. Where it stops at the end of the
    # piece wanting more (a CP50220/CP50221 reader holding a raw 0x8E), the
    # bytes that follow in the source (+tail+) are read too, as String#encode
    # reads them in the whole text. Where String#encode raises nothing for the
    # piece (its direct converters between two byte codes take a pair that
    # is no character, or a raw byte of CP5022x, as if it were one), the
    # error of reading the piece, from +from+ into UTF-8.
    def reference(piece, tail, from, to)
      error = whole_reference(piece, tail, from, to)
      error = whole_reference(piece, tail, from, Encoding::UTF_8) if error.nil? && from != Encoding::UTF_8 && to != Encoding::UTF_8
      error
    end

    def whole_reference(piece, tail, from, to)
      error = reference_error(piece, from, to)
      return error unless error.is_a?(Encoding::InvalidByteSequenceError) && error.incomplete_input? && !tail.empty?

      reference_error(piece + tail, from, to) || error
    end

    def invalid_message(source, bytes, following, offset, from, to)
      text = following.empty? ? "#{hex(bytes)} at byte #{offset}" : "#{hex(bytes)} followed by #{shown(following)} at byte #{offset}"
      set = DESIGNATIONS.find { |esc, _| source.byteslice(offset, esc.bytesize).b == esc } if bytes.start_with?("\e")
      text << " is not #{from}"
      text << ": #{shown(set[0])} designates #{set[1]}, designation not supported" if set
      text << " (converting to #{to})"
    end

    # The escape sequence or shift that puts the bytes at state_offset in their
    # set, where String#encode reads it in +from+ (it reads no SO or SI in
    # ISO-2022-JP, say: the bytes are then given to it alone).
    def state_prefix(source, state_offset, from)
      first = source.getbyte(state_offset)
      prefix = first == 0x1B ? source.byteslice(state_offset, 3).b : source.byteslice(state_offset, 1).b
      reference_error(prefix, from, Encoding::UTF_8) ? "".b : prefix
    end

    # (None for a code named by a String: one String#encode does not convert.)
    def reference_error(piece, from, to)
      return nil unless from.is_a?(Encoding) && to.is_a?(Encoding)

      piece.dup.force_encoding(from).encode(to)
      nil
    rescue Encoding::InvalidByteSequenceError, Encoding::UndefinedConversionError => e
      e
    rescue EncodingError
      nil
    end

    def hex(bytes) = %("#{bytes.each_byte.map { |b| format('\\x%02X', b) }.join}")

    def shown(bytes)
      %("#{bytes.each_byte.map { |b| b >= 0x20 && b < 0x7F && b != 0x22 && b != 0x5C ? b.chr : format('\\x%02X', b) }.join}")
    end
  end
  private_constant :ConversionError
end
