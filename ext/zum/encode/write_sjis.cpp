// The Shift_JIS writer. JIS row/cell (c1, c2), 0x21-0x7E, to (s1, s2):
//   s1 = ((c1 - 1) >> 1) + (c1 <= 0x5E ? 0x71 : 0xB1);
//   s2 = c2 + 0x7E for an even row; for an odd row c2 + 0x1F up to cell 0x5F,
//        c2 + 0x20 above it (skipping 0x7F).
// JIS 30 21 = Shift_JIS 88 9F; JIS 21 21 = 81 40; JIS 7E 7E = EF FC.
// Single bytes, half-width kana included, are written as they are.
#include "char_filter.h"
#include "conv_state.h"
#include "fold.h"
#include "line_end.h"
#include "writers.h"

int write_sjis(int hi, int lo) {
  ConvState &s = conv_state;
  int c = char_filter(lo, hi);
  int e = s.filter_low;

  if (s.fold_enabled && !fold_eight_bit(c, e)) return 0;

  if (c == kFilteredTwoSpaces) {
    sink_put(0x20);
    sink_put(0x20);
  } else if (c == kFilteredEnd) {
    // nothing to close
  } else if (c == kFilteredSingle) {
    if (e >= 0x80) sink_put(e);
    else put_ascii(e);
  } else if (!pair_in_range(c, e)) {
    s.code_settled = 0;  // malformed character dropped: detect the input code anew
  } else {
    int s1 = ((c - 1) >> 1) + (c <= 0x5E ? 0x71 : 0xB1);
    int s2 = (c & 1) == 0 ? e + 0x7E : (e <= 0x5F ? e + 0x1F : e + 0x20);
    sink_put(s1);
    sink_put(s2);
  }
  return 0;
}
