# encoding: utf-8
# (Stated for RDoc, which otherwise mistakes a comment that names an Encoding constant for one.)
require_relative "registry"

module ZUM
  # The Ruby encodings and transcoders that detection and the mail codec
  # read and write through, loaded when ZUM is required. Ruby loads each on
  # first use, and Ruby 3.1 can deadlock when that load happens while other
  # threads are running (a test runner's workers were enough); loading them
  # while the program starts keeps ZUM's own calls clear of it. A mail
  # charset outside this list is still loaded when a word names it.
  #
  # The converter paths are searched too: that loads every encoding on the
  # way (ISO-2022-JP's passes through stateless-ISO-2022-JP), which a
  # conversion otherwise looks up, and tries to load, on each call.
  PRELOADED_ENCODINGS = ["US-ASCII", *Registry::CODES.map(&:encoding).compact.map(&:name)].each do |name|
    "a".encode(name).encode(Encoding::UTF_8)
    next if name == "UTF-8"

    Encoding::Converter.search_convpath(name, Encoding::UTF_8)
    Encoding::Converter.search_convpath(Encoding::UTF_8, name)
  end.freeze
end
