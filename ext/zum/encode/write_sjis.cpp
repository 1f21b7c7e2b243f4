// The Shift_JIS writer: a JIS X 0208 character by the arithmetic of
// shift_jis.h (JIS 30 21 = Shift_JIS 88 9F); single bytes, half-width kana
// included, are written as they are.
#include "char_filter.h"
#include "conv_state.h"
#include "fold.h"
#include "line_end.h"
#include "shift_jis.h"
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
    sink_put(zum_codec::sjis_lead_of(c));
    sink_put(zum_codec::sjis_trail_of(c, e));
  }
  return 0;
}
