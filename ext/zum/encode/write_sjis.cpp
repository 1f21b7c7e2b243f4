// The Shift_JIS writer: a JIS X 0208 character by the arithmetic of
// shift_jis.h (JIS 30 21 = Shift_JIS 88 9F); single bytes, half-width kana
// included, are written as they are.
#include "char_filter.h"
#include "conv_state.h"
#include "eight_bit.h"
#include "fold.h"
#include "line_end.h"
#include "shift_jis.h"
#include "writers.h"

int write_sjis(ConvState &s, int hi, int lo) {
  int c = char_filter(s, lo, hi);
  int e = s.filter_low;

  if (s.fold_enabled && !fold_eight_bit(s, c, e)) return 0;

  if (c == kFilteredTwoSpaces) {
    sink_put(s, 0x20);
    sink_put(s, 0x20);
  } else if (c == kFilteredEnd) {
    // nothing to close
  } else if (c == kFilteredSingle) {
    if (e >= 0x80) sink_put(s, e);
    else put_ascii(s, e);
  } else if (!pair_in_range(c, e)) {
    restart_detection(s);  // malformed character dropped
  } else {
    sink_put(s, zum_codec::sjis_lead_of(c));
    sink_put(s, zum_codec::sjis_trail_of(c, e));
  }
  return 0;
}
