// Line-end rules shared by the three writers.
#pragma once

#include "conv_state.h"

// LF, or CR LF under -c.
inline void put_line_end() {
  if (conv_state.add_cr == 1) sink_put(kCr);
  sink_put(kLf);
}

// A single byte below 0x80: LF and CR follow -c and -d, the rest is written as is.
inline void put_ascii(int e) {
  if (e == kLf) put_line_end();
  else if (e == kCr) { if (!conv_state.strip_cr) sink_put(kCr); }
  else sink_put(e);
}

// Both bytes of a two-byte character (7-bit row/cell) must lie in 0x20-0x7E.
inline bool pair_in_range(int c1, int c2) {
  return c1 >= 0x20 && c1 <= 0x7E && c2 >= 0x20 && c2 <= 0x7E;
}
