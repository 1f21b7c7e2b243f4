# encoding: utf-8
module ZUM
  # ZUM.convert with fallback: (a Hash, Proc or Method giving the text for a
  # character the output code has no place for, as String#encode takes it).
  # The transcoder stops at each such character and, once the fallback has
  # given its text, goes on from there in the state it stopped in (the set
  # a JIS reader and writer are in), the text written in that state: the
  # source is read once, one call per such character. A family writes as its
  # first member then (JIS: ISO-2022-JP, EUC: EUC-JP, SJIS: Shift_JIS, by the
  # registry's order), so one tag reads the whole result.
  module Fallback # :nodoc:
    UNDEFINED = [2, 3].freeze

    module_function

    def convert(text, reader, writer, flags, replacement, fallback)
      writer = Registry::FIRST_MEMBERS.fetch(writer, writer)
      from = Options.reader_encoding(reader)
      to = Options.writer_encoding(writer)
      names = [Options.reader_name(reader), Options.writer_name(writer)]
      out = String.new(encoding: to)
      carry = nil
      insert = nil
      seen = {}
      loop do
        result = ZUM.send(:transcode_on, text, reader, writer, flags, replacement, carry, insert)
        return out << result.force_encoding(to) if result.is_a?(String)

        status, _offset, length, = result
        # length 0: a character of the fallback's text that the writer
        # refused where String#encode took it (the bytes of JIS's escapes).
        raise ConversionError.build(text, result, *names) unless UNDEFINED.include?(status) && length.positive?

        value = substitute(fallback, character(text, result, from, to, seen))
        raise ConversionError.build(text, result, *names) if value.nil?

        out << result[6].force_encoding(to)
        insert = scalars(value, to)
        carry = result[7]
      end
    end

    # The character as String#encode hands it to a fallback: the error_char
    # of its error for the same bytes (a character read from a byte code
    # comes in UTF-8 where Ruby converts through UTF-8), else the bytes in
    # the source's code.
    # Each character is looked up once a call (+seen+), since building the
    # reference error costs many times a step of the conversion.
    def character(text, outcome, from, to, seen)
      status, offset, length, again, _, state_offset = outcome
      key = [status, text.byteslice(offset, length + again), state_offset && ConversionError.state_prefix(text, state_offset, from)]
      char = seen[key] ||= ConversionError.build(text, outcome, from, to).error_char ||
                           text.byteslice(offset, length).force_encoding(from)
      char.dup
    end

    # What the fallback gives for +char+, looked up as String#encode looks
    # it up: a Hash by [], a Proc or a Method by call, anything else by [];
    # nil when it gives nothing. A value that is no String raises TypeError,
    # as String#encode does.
    def substitute(fallback, char)
      value =
        case fallback
        when Hash then fallback[char]
        when Proc, Method then fallback.call(char)
        else fallback.respond_to?(:[]) ? fallback[char] : nil
        end
      return nil if value.nil?

      String.try_convert(value) or raise TypeError, "no implicit conversion of #{value.class} into String"
    end

    # The text's characters as UTF-32LE bytes, for the writer to write in its
    # state; String#encode into the output code first, so that a text the
    # code cannot hold raises as String#encode raises it.
    def scalars(value, to)
      value.encode(to)
      value.encode(Encoding::UTF_32LE).b
    end
  end
  private_constant :Fallback
end
