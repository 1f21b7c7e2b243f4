# encoding: utf-8
module ZUM
  # ZUM.convert of a text with MIME encoded-words: the words are read as
  # ZUM::Mail reads them (adjacent words joined across folding white space,
  # any charset String#encode knows, the blanks before plain text kept), the
  # plain runs by the transcoder in the text's own code; the whole comes out
  # as UTF-8, which ZUM.convert then takes to the output code with the other
  # treatments. An error in a plain run names its offset in the whole text.
  module MailRoute # :nodoc:
    module_function

    # +request+: the codes, invalid:, undef: and the replacement of the call.
    def decode(text, request, **encode_options)
      plain = request.but(writer: Options::UTF8, kana: false, newline: nil, to: Options.writer_encoding(request.writer))
      Mail.decode_words(text, **encode_options.compact) do |bytes, offset|
        Offsets.shifted(offset) { ZUM.send(:transcode, bytes, plain) }
      end
    end
  end

  # Errors raised on a piece of a text that say where in the whole text
  # their bytes are.
  module Offsets # :nodoc:
    module_function

    # Runs the block; an error of ZUM.convert it raises has its offset (and
    # the offset its message names) moved on by +by+ bytes.
    def shifted(by)
      yield
    rescue EncodingError => e
      raise unless by.positive? && e.respond_to?(:byte_offset) && e.byte_offset

      at = e.byte_offset + by
      moved = e.exception(e.message.sub(/at byte #{e.byte_offset}\b/, "at byte #{at}"))
      moved.instance_variable_set(:@byte_offset, at)
      raise moved
    end
  end
end
