// The input primitives every decoding step stands on: reading and putting
// back a byte, and handing a character to the converter of the moment. The
// decoders (eight_bit, kana, mime_word) include this; the loop includes them.
#pragma once

#include "conv_state.h"
#include "mime_reader.h"

// The next input byte (0-255), or -1 at end of input. Inside MIME decoding the
// bytes come from the MIME reader; the test is made on every call, so a change
// of mime_state takes effect at the very next byte.
inline int read_byte(ConvState &s) {
  if (s.mime_state != kMimeOff) return mime_read_byte(s);
  if (s.in_pos < s.in_len) return s.in_ptr[s.in_pos++];
  return -1;
}

// Puts back the byte the last read_byte returned (never -1).
inline void unread_byte(ConvState &s, int c) {
  if (s.mime_state != kMimeOff) mime_push_back(s, c);
  else --s.in_pos;
}

// Sends the held first byte and c as one character (a single byte c when
// nothing is held): straight to the output writer while the input is in the
// JIS X 0208 set, through the input converter otherwise.
inline void dispatch_pair(ConvState &s, int c) {
  int hi = s.first_byte;
  s.first_byte = 0;
  if (s.input_charset == kSetX0208) s.output_converter(s, hi, c);
  else s.input_converter(s, hi, c);
}

// Bytes of broken or unrecognised sequences go to the writer as single bytes.
inline void send_direct(ConvState &s, int b) { s.output_converter(s, 0, b); }
