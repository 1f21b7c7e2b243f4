// Line-end rules shared by the three writers.
#pragma once

#include "conv_state.h"

// LF, or CR LF under -c.
inline void put_line_end(ConvState &s) {
  if (s.add_cr == 1) sink_put(s, kCr);
  sink_put(s, kLf);
}

// A single byte below 0x80: LF and CR follow -c and -d, the rest is written as is.
inline void put_ascii(ConvState &s, int e) {
  if (e == kLf) put_line_end(s);
  else if (e == kCr) { if (!s.strip_cr) sink_put(s, kCr); }
  else sink_put(s, e);
}

// Both bytes of a two-byte character (7-bit row/cell) must lie in 0x20-0x7E.
inline bool pair_in_range(int c1, int c2) {
  return c1 >= 0x20 && c1 <= 0x7E && c2 >= 0x20 && c2 <= 0x7E;
}
