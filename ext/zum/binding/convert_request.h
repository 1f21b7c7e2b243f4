// One call of the transcoder as ZUM.convert's keywords ask it
// (convert_request.cpp): the Ruby layer checks the keywords and hands them
// over in one ZUM::Request; the transcoder's flags are made from them here
// and nowhere else.
#pragma once

#include <ruby.h>

#include <cstddef>
#include <cstdint>

struct ConvertRequest {
  int reader, writer;
  unsigned flags;                // zum_transcode::Flag bits
  uint32_t replacement[16];      // the scalars that replace a character
  size_t replacement_len;        // 0: the transcoder's default
  VALUE to;                      // what an error names as the output code (an Encoding, or a String
                                 // for a code Ruby has none for); nil: the writer's
  VALUE note;                    // why a character had no place (a String), or nil
};

// The flags for the keyword values (each as ZUM.convert takes it): kana nil
// or :compose composes half-width kana, as a writer whose code has none
// always does, :keep keeps them, false (no value of kana:, for the passes of
// the Ruby layer) keeps them for every writer; newline nil or :keep, :lf, :crlf; invalid
// and undef nil or :replace; other_readings true or false, nil: for every
// reader but UTF-8's. False, *flags untouched, for a value none of these.
bool request_flags(int reader, int writer, VALUE kana, VALUE newline, VALUE invalid, VALUE undef,
                   VALUE other_readings, unsigned *flags);

// The ZUM::Request request (a Struct: reader, writer, kana, newline,
// invalid, undef, replacement as UTF-32LE bytes or nil, other_readings, to,
// note) as a ConvertRequest; ArgumentError for one that is none.
void read_request(VALUE request, ConvertRequest *out);

// The scalars of a String of UTF-32LE bytes, at most `room` of them; nil is
// none; ArgumentError (naming `what`) for more.
size_t utf32_scalars(VALUE str, uint32_t *out, size_t room, const char *what);

// Takes the Symbols the requests are read by, and defines ZUM::Request
// (lib/zum/request.rb documents it and makes it private) and the private
// ZUM.request_flags(request) under module zum: the flags, for the calls
// that take them (the stream converter's).
void define_convert_request(VALUE zum);
