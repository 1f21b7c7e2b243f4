#!/usr/bin/env ruby
# The Unicode tables of the transcoder, in two steps:
#
#   ruby tools/gen_unicode_tables.rb --probe    asks this Ruby's String#encode (the
#       oracle) for every byte sequence of every code and every Unicode scalar value
#       and writes what it answers to tools/tables/<code>.txt, one line a sequence;
#       the codes of JIS X 0213, which String#encode does not convert, it asks
#       Python's codecs (python3 on the PATH) instead
#   ruby tools/gen_unicode_tables.rb            makes ext/zum/transcode/unicode_tables.cpp
#       and tools/tables/families.txt from those files
#   ruby tools/gen_unicode_tables.rb --stdout   prints the C++ instead of writing it
#
# A changed mapping is thus a changed line of a text file, and the C++ made
# from it. test_unicode_tables.rb compares the files with the oracle entry
# by entry and the committed C++ with what the second step makes.
require_relative "unicode_tables/oracle"
require_relative "unicode_tables/python_oracle"
require_relative "unicode_tables/cpp"
require_relative "unicode_tables/families"

include UnicodeTables

CPP_PATH = File.expand_path("../ext/zum/transcode/unicode_tables.cpp", __dir__)
FAMILIES_PATH = File.join(TABLES_DIR, "families.txt")

if ARGV.include?("--probe")
  CODES.each do |code|
    m = PEER_CODES.include?(code) ? PythonOracle.mapping(code) : Oracle.mapping(code)
    File.write(Mapping.path(code), TextForm.write(m))
  end
else
  mappings = CODES.map { |code| Mapping.load(code) }
  cpp = Cpp.generate(mappings)
  if ARGV.include?("--stdout")
    $stdout.write(cpp)
  else
    File.write(CPP_PATH, cpp)
    File.write(FAMILIES_PATH, Families.generate(mappings))
  end
end
