// The EUC-JP writer: a JIS X 0208 character is its row and cell with bit 0x80
// set (JIS 30 21 = EUC-JP B0 A1); an 8-bit single byte, a half-width kana
// byte, follows the single shift SS2 (0x8E). No state, nothing at the end.
#include "char_filter.h"
#include "conv_state.h"
#include "eight_bit.h"
#include "fold.h"
#include "line_end.h"
#include "writers.h"

int write_euc(ConvState &s, int hi, int lo) {
  int c = char_filter(s, lo, hi);
  int e = s.filter_low;

  if (s.fold_enabled && !fold_eight_bit(s, c, e)) return 0;

  if (c == kFilteredTwoSpaces) {
    sink_put(s, 0x20);
    sink_put(s, 0x20);
  } else if (c == kFilteredEnd) {
    // nothing to close
  } else if (c == kFilteredSingle) {
    if (e >= 0x80) {
      sink_put(s, kSs2);
      sink_put(s, e);
    } else {
      put_ascii(s, e);
    }
  } else if (!pair_in_range(c, e)) {
    restart_detection(s);  // malformed character dropped
  } else {
    sink_put(s, c | 0x80);
    sink_put(s, e | 0x80);
  }
  return 0;
}
