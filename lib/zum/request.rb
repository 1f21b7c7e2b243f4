# encoding: utf-8
module ZUM
  # One call of the transcoder as ZUM.convert's keywords ask it, handed to
  # the native side in one piece (ext/zum/binding/convert_request.h), which
  # makes the transcoder's flags from it. Options checks the keywords first.
  #
  # reader, writer:: the transcoder's numbers of the codes (ZUM::Registry)
  # kana::           nil or :compose: half-width kana composed; :keep, as
  #                  a writer whose code has none does not; false: kept
  #                  for every writer (the passes that leave them)
  # newline::        nil or :keep; :lf, :crlf
  # invalid, undef:: nil or :replace
  # replacement::    the replacing text as UTF-32LE bytes, or nil
  # other_readings:: whether the writer takes either reading of the
  #                  wave-dash family; nil: unless the reader is UTF-8's
  # to, note::       what an error names as the output code (an Encoding,
  #                  or a String for a code Ruby has none for; nil: the
  #                  writer's), and why a character has no place
  #                  there (nil: it has none)
  #
  # The Struct is defined natively, at load, with these members in this
  # order; made by position (a keyword Struct costs a conversion's time on a
  # short text), the members left out nil.
  class Request
    # A copy with +changes+.
    def but(**changes)
      copy = dup
      changes.each { |key, value| copy[key] = value }
      copy
    end
  end
  private_constant :Request
end
