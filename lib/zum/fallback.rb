# encoding: utf-8
module ZUM
  # ZUM.convert with fallback: (a Hash, Proc or Method giving the text for a
  # character the output code has no place for, as String#encode takes it).
  # The text is converted a stretch at a time, up to each such character.
  # A family writes as its first member then (JIS: ISO-2022-JP, EUC: EUC-JP,
  # SJIS: Shift_JIS, by the registry's order), so one tag reads every stretch.
  module Fallback # :nodoc:
    UNDEFINED = [2, 3].freeze

    module_function

    def convert(text, reader, writer, flags, replacement, fallback)
      writer = Registry::FIRST_MEMBERS.fetch(writer, writer)
      from = Options.reader_encoding(reader)
      to = Options.writer_encoding(writer)
      out = String.new(encoding: to)
      rest = text
      loop do
        result = ZUM.send(:transcode, rest, reader, writer, flags, replacement)
        return out << result.force_encoding(to) if result.is_a?(String)

        status, offset, length, _, _, state_offset = result
        error = ConversionError.build(rest, result, from, to)
        raise error unless UNDEFINED.include?(status)

        char = rest.byteslice(offset, length).force_encoding(from)
        value = fallback.respond_to?(:call) ? fallback.call(char) : fallback[char]
        raise error if value.nil?

        prefix = state_offset ? ConversionError.state_prefix(rest, state_offset) : "".b
        head = ZUM.send(:transcode, rest.byteslice(0, offset), reader, writer, flags, replacement)
        out << head.force_encoding(to) << String.try_convert(value).encode(to).force_encoding(to)
        rest = prefix + rest.byteslice(offset + length..)
      end
    end
  end
  private_constant :Fallback
end
