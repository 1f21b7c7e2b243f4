// The EUC-JP writer: a JIS X 0208 character is its row and cell with bit 0x80
// set (JIS 30 21 = EUC-JP B0 A1); an 8-bit single byte, a half-width kana
// byte, follows the single shift SS2 (0x8E). No state, nothing at the end.
#include "char_filter.h"
#include "conv_state.h"
#include "fold.h"
#include "line_end.h"
#include "writers.h"

int write_euc(int hi, int lo) {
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
    if (e >= 0x80) {
      sink_put(kSs2);
      sink_put(e);
    } else {
      put_ascii(e);
    }
  } else if (!pair_in_range(c, e)) {
    s.code_settled = 0;  // malformed character dropped: detect the input code anew
  } else {
    sink_put(c | 0x80);
    sink_put(e | 0x80);
  }
  return 0;
}
