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
    module_function

    def convert(text, request, fallback)
      request = request.but(writer: Registry::FIRST_MEMBERS.fetch(request.writer, request.writer))
      to = Options.writer_encoding(request.writer)
      out = String.new(encoding: to)
      carry = nil
      insert = nil
      seen = {} # what String#encode says of each character, asked once a call
      loop do
        # At such a character: the character as String#encode hands it to a
        # fallback, the output before it and the state to go on in. Other
        # errors (a character of the fallback's text that the writer refuses
        # where String#encode took it, the bytes of JIS's escapes) raise.
        result = ZUM.send(:transcode_on, text, request, carry, insert, seen, false)
        return out << result.force_encoding(to) if result.is_a?(String)

        char, output, following = result
        value = substitute(fallback, char)
        # Nothing to write: the same piece once more, raising the character's error.
        ZUM.send(:transcode_on, text, request, carry, insert, seen, true) if value.nil?

        out << output.force_encoding(to)
        insert = scalars(value, to)
        carry = following
      end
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
