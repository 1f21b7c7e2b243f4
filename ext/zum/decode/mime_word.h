// Recognition of a MIME encoded-word after a '=' in plain text.
#pragma once

#include <cstddef>

struct ConvState;

// What the bytes from a '=' on start, read from p (the '=') up to end: an
// encoded-word's preamble =?charset?B? (or ?Q?) of `length` bytes, or
// `length` bytes that pass on as text, after which reading goes on.
struct Preamble {
  bool word;
  size_t length;
  int encoding;  // kMimeB or kMimeQ when word
};
Preamble read_preamble(const unsigned char *p, const unsigned char *end);

// Called right after the loop read '=' from the source. On success the
// preamble is consumed and mime_state set, so the next byte comes from the
// MIME reader; otherwise the bytes read pass on unchanged.
void begin_encoded_word(ConvState &s);
