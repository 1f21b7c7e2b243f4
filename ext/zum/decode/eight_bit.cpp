// Eight-bit input detection.
//
// A first byte 0x80-0x9F can only be Shift_JIS; 0xA0-0xDF is taken as EUC-JP;
// 0xE0-0xFF leaves the question open until its second byte, where 0x40-0xA0
// can only be Shift_JIS and 0xA1-0xFF fits both codes. Characters that fit
// both are held in pending_pairs (32 pairs) until a byte decides, the buffer
// is full, or the input ends, and are then flushed through the input converter
// of that moment.
//
// Shift_JIS to JIS row/cell (s1, s2 -> c1, c2), for s1 0x81-0x9F, 0xE0-0xEF and
// s2 0x40-0x7E, 0x80-0xFC:
//   c1 = 2*s1 - (s1 <= 0x9F ? 0xE1 : 0x161), plus 1 when s2 >= 0x9F;
//   c2 = s2 - 0x7E when s2 >= 0x9F, s2 - 0x20 for 0x80-0x9E, s2 - 0x1F below.
// Shift_JIS 88 9F = JIS 30 21 = EUC-JP B0 A1. Pairs outside these ranges are
// computed the same way and passed on; the writers test the range.
#include "eight_bit.h"

#include "conv_state.h"
#include "kana.h"
#include "loop.h"

namespace {

void settle_sjis() {
  conv_state.code_settled = 1;
  conv_state.input_converter = sjis_input_pair;
}

void settle_euc() {
  conv_state.code_settled = 1;
  conv_state.input_converter = conv_state.output_converter;
}

// Holds pairs that fit both codes until the code is decided, the buffer is
// full or the input ends; then sends everything held, in order.
void hold_loop(int f, int c) {
  ConvState &s = conv_state;
  s.pending_len = 0;
  pending_push(f, c);
  int h = 0;  // first byte held inside the loop
  for (;;) {
    int b = read_byte();
    if (b < 0) break;  // h, if any, is dropped
    int pushed;
    if (h == 0) {
      if (b <= 0x7F) {
        pushed = pending_push(0, b);  // ESC, SO, '=' ... are held as text, not acted on
      } else {
        if (b <= 0x9F) settle_sjis();
        else if (b <= 0xDF) settle_euc();
        h = b;
        continue;
      }
    } else {
      if (!s.code_settled && b <= 0xA0) {
        if (b >= 0x40) settle_sjis();
        else h = 0;  // broken first byte dropped; b is held as a single byte
      }
      pushed = pending_push(h, b);
    }
    if (pushed < 0 || s.code_settled) break;
    h = 0;
  }
  // Straight to the input converter, also while the input is in JIS X 0208.
  for (int i = 0; i < s.pending_len; i += 2) {
    s.input_converter(s.pending_pairs[i], s.pending_pairs[i + 1]);
  }
  first_byte = 0;
}

}  // namespace

int pending_push(int hi, int lo) {
  ConvState &s = conv_state;
  if (s.pending_len >= static_cast<int>(kPendingBytes)) return -1;
  s.pending_pairs[s.pending_len] = static_cast<unsigned char>(hi);
  s.pending_pairs[s.pending_len + 1] = static_cast<unsigned char>(lo);
  s.pending_len += 2;
  return s.pending_len == static_cast<int>(kPendingBytes) ? -1 : s.pending_len;
}

void eight_bit_first(int c) {
  ConvState &s = conv_state;
  if (!s.code_settled && !s.iso8859_flag) {
    if (c <= 0x9F) settle_sjis();
    else if (c <= 0xDF) settle_euc();
    // 0xE0-0xFF: the second byte decides
    first_byte = c;
    return;
  }
  if (s.iso8859_flag) { dispatch_pair(c); return; }  // one ISO-8859-1 character
  bool sjis = s.input_converter == sjis_input_pair;
  if (c >= 0xA0 && c <= 0xDF && sjis) { kana_sjis_entry(c); return; }
  if (c == kSs2) {
    if (sjis) first_byte = c;
    else kana_ss2_entry();
    return;
  }
  // A Shift_JIS-only first byte turns decided EUC-JP input into Shift_JIS.
  if (c <= 0x9F) s.input_converter = sjis_input_pair;
  first_byte = c;
}

void eight_bit_second(int c) {
  ConvState &s = conv_state;
  if (s.code_settled) {
    if (c <= 0x3F) first_byte = 0;  // broken character: both bytes dropped
    else dispatch_pair(c);
    return;
  }
  // Undecided: the first byte is 0xE0-0xFF.
  if (c >= 0xA1) { hold_loop(first_byte, c); return; }
  if (c <= 0x3F) { first_byte = 0; return; }  // both dropped, still undecided
  settle_sjis();
  dispatch_pair(c);
}

int sjis_input_pair(int hi, int lo) {
  if (hi == 0 || hi == -1) return conv_state.output_converter(hi, lo);
  int c1 = hi <= 0x9F ? 2 * hi - 0xE1 : 2 * hi - 0x161;
  int c2;
  if (lo >= 0x9F) {
    c2 = lo - 0x7E;
    ++c1;
  } else if (lo >= 0x80) {
    c2 = lo - 0x20;
  } else {
    c2 = lo - 0x1F;
  }
  conv_state.output_converter(c1, c2);
  return 0;
}
