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

    def decode(text, reader, writer, flags, replacement, **encode_options)
      Mail.decode_words(text, **encode_options.compact) do |bytes, offset|
        Offsets.shifted(offset) { plain(bytes, reader, writer, flags, replacement) }
      end
    end

    # The tag of a result of the core's treatments is chosen by the readings
    # of the source's code (ZUM::CoreRoute.tag): the decoded text went
    # there as UTF-8, but its plain runs were read in the source's code.
    def core_tagged(result, reader, writer)
      family = Registry::WRITER_FAMILIES.fetch(writer)
      return result if family == :utf8 || Registry::CODE_WRITERS.include?(writer) ||
                       !Registry::MICROSOFT_READERS.include?(reader)

      result.force_encoding(CoreRoute.tag(result, writer, family, true))
    end

    # The error of a text with encoded-words as it lies in the text: the
    # decoding pass reads every plain run before the pass that writes the
    # output code sees any of it, so the error either raised may come after
    # another, and the writing pass names offsets in the decoded text. Here
    # each part is converted on its own, in order, and the first that fails
    # gives the error: a plain run as ZUM.convert names it in the text's
    # code, an encoded-word at its own offset. Nil when no part fails alone.
    # On the error path only.
    def first_error(text, reader, keywords)
      from = Registry::READERS.key(reader) || Options.reader_encoding(reader)
      Mail.segments(text).each do |segment|
        if segment.encoded?
          word_error(segment, keywords)
        else
          Offsets.shifted(segment.offset) { ZUM.convert(segment.bytes, from: from, mime: false, **keywords) }
        end
      end
      nil
    rescue EncodingError => e
      e
    end

    # Raises the error of the words of +segment+ alone, at their offset.
    def word_error(segment, keywords)
      word = begin
        Mail.send(:decode_segment, segment, keywords.slice(:invalid, :undef, :replace).compact)
      rescue EncodingError => e
        raise at_word(e, e.message, segment)
      end
      begin
        ZUM.convert(word, from: :utf8, mime: false, **keywords)
      rescue EncodingError => e
        raise at_word(e, e.message.sub(/ at byte \d+ of UTF-8/, " in the encoded-words at byte #{segment.offset}"), segment)
      end
    end

    # +error+ with +message+, at the offset of +segment+.
    def at_word(error, message, segment)
      moved = error.exception(message)
      moved.instance_variable_set(:@byte_offset, segment.offset)
      moved.extend(ByteOffset)
    end

    # One run of plain text in UTF-8; kana and line ends are left to the
    # pass that writes the output code, which an error names.
    def plain(bytes, reader, writer, flags, replacement)
      flags |= Options::OTHER_READINGS unless reader == Options::UTF8
      utf8 = ZUM.send(:transcode, bytes, reader, Options::UTF8, flags, replacement)
      return utf8 if utf8.is_a?(String)

      raise ConversionError.build(bytes, utf8, Options.reader_name(reader), Options.writer_name(writer))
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
