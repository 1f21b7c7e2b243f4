// The conversion loop and the primitives the decoding steps share.
#pragma once

#include "conv_state.h"
#include "mime_reader.h"

// The held first byte of a two-byte character: 0 none; 0x21-0x7E the first
// half of a JIS X 0208 pair; 0x80-0xFF the first byte of an 8-bit character.
// Lives only while the loop runs: a byte still held at end of input is dropped.
extern int first_byte;

// The next input byte (0-255), or -1 at end of input. Inside MIME decoding the
// bytes come from the MIME reader; the test is made on every call, so a change
// of mime_state takes effect at the very next byte.
inline int read_byte() {
  ConvState &s = conv_state;
  if (s.mime_state != kMimeOff) return mime_read_byte();
  if (s.in_pos < s.in_len) return s.in_ptr[s.in_pos++];
  return -1;
}

// Puts back the byte the last read_byte returned (never -1).
inline void unread_byte(int c) {
  ConvState &s = conv_state;
  if (s.mime_state != kMimeOff) mime_push_back(c);
  else --s.in_pos;
}

// Sends the held first byte and c as one character (a single byte c when
// nothing is held): straight to the output writer while the input is in the
// JIS X 0208 set, through the input converter otherwise.
inline void dispatch_pair(int c) {
  ConvState &s = conv_state;
  int hi = first_byte;
  first_byte = 0;
  if (s.input_charset == kSetX0208) s.output_converter(hi, c);
  else s.input_converter(hi, c);
}

// Bytes of broken or unrecognised sequences go to the writer as single bytes.
inline void send_direct(int b) { conv_state.output_converter(0, b); }

// Runs over the whole input; the caller sends the end marker afterwards.
void convert_loop();
