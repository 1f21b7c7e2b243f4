// The binding of the registry of codes (registry/code_registry.h): Ruby's
// view of it, built once at load.
#pragma once

#include <ruby.h>

// Defines the frozen ZUM::CODE_REGISTRY (private) under module zum and
// returns it: a Hash of
//   codes:             [{name:, encoding: (an Encoding, nil where this Ruby
//                       has none), family:, member: (nil: not tried),
//                       number:, microsoft:, composes_kana:, jis_readings:,
//                       symbols:,
//                       ruby_aliases:, iconv_names:}] in the order of their numbers
//   families:          [{family:, reader:, writer:, chooses: (a writer of its
//                       own that picks among members), members: [Encoding]}]
//   readers, writers:  the transcoder's number for each Symbol of the Ruby API
//   encodings:         the number of each code by its Encoding
//   reader_encodings, writer_encodings: the Encoding of each number's result
//                       before a family chooses its member
//   reader_families, writer_families:   the family of each number
//   internal_writers:  the transcoder's own writers by Symbol
VALUE define_code_registry(VALUE zum);
