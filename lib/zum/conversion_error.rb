# encoding: utf-8
module ZUM
  # Added to the Encoding errors that ZUM.convert raises: where in the source
  # the offending bytes start (0-based).
  #
  # The errors are made natively where the transcoder stops: String#encode's
  # own exception for the offending piece of the source (so error_bytes,
  # readagain_bytes, error_char, source_encoding and destination_encoding
  # are those String#encode gives for the same bytes), with ZUM's message
  # naming the bytes, this offset and both codes.
  module ByteOffset
    # The 0-based offset in the source of the bytes the error names.
    attr_reader :byte_offset
  end

  # What the errors the Ruby layer makes itself share with the native ones.
  module ConversionError # :nodoc:
    module_function

    # The bytes as an error names them: "\xA4\xA2".
    def hex(bytes) = ZUM.__send__(:error_hex, bytes.b)

    # +error+ (an exception) reporting the bytes at +offset+ of its source.
    def at_offset(error, offset)
      error.instance_variable_set(:@byte_offset, offset)
      error.extend(ByteOffset)
    end
  end
  private_constant :ConversionError
end
