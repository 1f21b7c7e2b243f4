// The exceptions of ZUM.convert, made natively from where the transcoder
// stopped (conversion_errors.cpp).
#pragma once

#include <ruby.h>

#include <cstddef>

#include "transcode.h"

// The exception for a conversion of the String source stopped at o, not yet
// raised: Encoding::InvalidByteSequenceError for bytes that are no character
// of from, Encoding::UndefinedConversionError for one that has no place in
// to; its error_bytes, readagain_bytes, error_char, source_encoding and
// destination_encoding those String#encode gives for the same bytes, its
// byte_offset (ZUM::ByteOffset) that of the bytes in source, its message
// naming the bytes, the offset and both codes (from, to: Encodings, or a
// String name for a code Ruby has no Encoding for) and, for
// a character without place, note (a String, or nil: "has no place in").
// seen: nil, or a Hash that keeps what String#encode gave for each piece
// across the calls for one conversion (the same from and to).
VALUE conversion_error(VALUE source, const zum_transcode::Outcome &o, VALUE from, VALUE to, VALUE note,
                       VALUE seen = Qnil);

// What conversion_error() takes from String#encode for the piece o names:
// its exception for those bytes, or nil (seen as there).
VALUE conversion_reference(VALUE source, const zum_transcode::Outcome &o, VALUE from, VALUE to, VALUE seen);

// The bytes as an error names them: "\xA4\xA2".
VALUE error_hex(const unsigned char *p, size_t n);

// Defines the private ZUM.error_hex(bytes), the same text for the errors the
// Ruby layer makes itself.
void define_conversion_errors(VALUE zum);
