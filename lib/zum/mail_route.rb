# encoding: utf-8
module ZUM
  # ZUM.convert of a text with MIME encoded-words: the words are read as
  # ZUM::Mail reads them (adjacent words joined across folding white space,
  # any charset String#encode knows, the blanks before plain text kept), the
  # plain runs by the transcoder in the text's own code; the whole comes out
  # as UTF-8, which ZUM.convert then takes to the output code with the other
  # treatments. An error in a plain run names its offset in the whole text.
  module MailRoute # :nodoc:
    # The keywords of ZUM.convert's common route (ZUM.convert_after's).
    COMMON_KEYWORDS = %i[to kana newline invalid undef replace].freeze

    module_function

    # +request+: the codes, invalid:, undef: and the replacement of the call.
    def decode(text, request, **encode_options)
      # Plain runs into UTF-8; kana and line ends are left to the pass that
      # writes the output code, which an error names.
      plain = request.but(writer: Options::UTF8, kana: false, newline: nil, to: Options.writer_encoding(request.writer))
      Mail.decode_words(text, **encode_options.compact) do |bytes, offset|
        Offsets.shifted(offset) { ZUM.send(:transcode, bytes, plain) }
      end
    end

    # The error of a text with encoded-words as it lies in the text: the
    # decoding pass reads every plain run before the pass that writes the
    # output code sees any of it, so the error either raised may come after
    # another, and the writing pass names offsets in the decoded text. Here
    # each part is converted on its own, in order, and the first that fails
    # gives the error: a plain run as ZUM.convert names it in the text's
    # code, an encoded-word at its own offset. Nil when no part fails alone.
    # On the error path only.
    #
    # +plain+: the text takes ZUM.convert's common route (no treatment of
    # the core's, no fallback:), on which the words' text is written with
    # the readings of the text's code and, into a family, +tags+ are the
    # members the text starts with (those left by the text before it, for a
    # part of a longer text): each part is written by the members the parts
    # before it left, as the whole's conversion writes it. +core+: the
    # core's route takes the text, as the Request of ZUM::CoreRoute: each
    # part is checked by the pass that takes it into the core, whose errors
    # are the part's own (what the core makes of a part depends on the
    # parts around it).
    def first_error(text, reader, keywords, plain: false, tags: nil, core: nil)
      from = Registry::READERS.key(reader) || Options.reader_encoding(reader)
      readings = reader != Options::UTF8
      Mail.segments(text).each do |segment|
        tags = if segment.encoded?
                 word_error(segment, keywords, core ? [:core, core.but(reader: Options::UTF8)] : plain && [:common, tags, readings])
               else
                 route = core ? [:core, core] : plain && [:common, tags, nil]
                 Offsets.shifted(segment.offset) { part(segment.bytes, from, keywords, route) }
               end
      end
      nil
    rescue EncodingError => e
      e
    end

    # Raises the error of the words of +segment+ alone, at their offset;
    # returns the members left after them, as part does.
    def word_error(segment, keywords, route)
      word = begin
        Mail.send(:decode_segment, segment, keywords.slice(:invalid, :undef, :replace).compact)
      rescue EncodingError => e
        raise at_word(e, e.message, segment)
      end
      begin
        part(word, :utf8, keywords, route)
      rescue EncodingError => e
        raise at_word(e, e.message.sub(/ at byte \d+ of UTF-8/, " in the encoded-words at byte #{segment.offset}"), segment)
      end
    end

    # Converts +bytes+, a part of the text with no encoded-word, read in
    # +from+: on the common route (+route+: [:common, the family's members
    # or nil, the readings]) as ZUM.convert_after does, returning the
    # members left; into the core ([:core, the Request]) by the pass that
    # takes it there; otherwise by ZUM.convert. Nil but on the common route.
    def part(bytes, from, keywords, route)
      kind, tags, readings = route
      case kind
      when :common
        return ZUM.__send__(:convert_after, bytes, tags, from: from, readings: readings, mime: false,
                            **keywords.slice(*COMMON_KEYWORDS))[1]
      when :core then ZUM.__send__(:transcode, bytes, CoreRoute.into_core(tags))
      else ZUM.convert(bytes, from: from, mime: false, **keywords)
      end
      nil
    end

    # +error+ with +message+, at the offset of +segment+.
    def at_word(error, message, segment)
      ConversionError.at_offset(error.exception(message), segment.offset)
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
