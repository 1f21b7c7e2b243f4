// Eight-bit input detection.
//
// A first byte 0x80-0x9F can only be Shift_JIS; 0xA0-0xDF is taken as EUC-JP;
// 0xE0-0xFF leaves the question open until its second byte, where 0x40-0xA0
// can only be Shift_JIS and 0xA1-0xFF fits both codes. Characters that fit
// both are held in pending_pairs (32 pairs) until a byte decides, the buffer
// is full, or the input ends, and are then flushed through the input converter
// of that moment.
//
// Shift_JIS pairs become JIS row/cell by the arithmetic of shift_jis.h
// (Shift_JIS 88 9F = JIS 30 21 = EUC-JP B0 A1). Pairs outside the Shift_JIS
// ranges are computed the same way and passed on; the writers test the range.
#include "eight_bit.h"

#include "conv_state.h"
#include "kana.h"
#include "input.h"
#include "shift_jis.h"

namespace {

void settle_sjis(ConvState &s) {
  s.code_settled = 1;
  s.input_converter = sjis_input_pair;
}

void settle_euc(ConvState &s) {
  s.code_settled = 1;
  s.input_converter = s.output_converter;
}

// Holds pairs that fit both codes until the code is decided, the buffer is
// full or the input ends; then sends everything held, in order. Kept out of
// line, so that eight_bit_second, called for every 8-bit character, saves
// no registers of its own.
__attribute__((noinline)) void hold_loop(ConvState &s, int f, int c) {
  s.pending_len = 0;
  pending_push(s, f, c);
  int h = 0;  // first byte held inside the loop
  for (;;) {
    int b = read_byte(s);
    if (b < 0) break;  // h, if any, is dropped
    int pushed;
    if (h == 0) {
      if (b <= 0x7F) {
        pushed = pending_push(s, 0, b);  // ESC, SO, '=' ... are held as text, not acted on
      } else {
        if (b <= 0x9F) settle_sjis(s);
        else if (b <= 0xDF) settle_euc(s);
        h = b;
        continue;
      }
    } else {
      if (!s.code_settled && b <= 0xA0) {
        if (b >= 0x40) settle_sjis(s);
        else h = 0;  // broken first byte dropped; b is held as a single byte
      }
      pushed = pending_push(s, h, b);
    }
    if (pushed < 0 || s.code_settled) break;
    h = 0;
  }
  // Straight to the input converter, also while the input is in JIS X 0208.
  for (int i = 0; i < s.pending_len; i += 2) {
    s.input_converter(s, s.pending_pairs[i], s.pending_pairs[i + 1]);
  }
  s.first_byte = 0;
}

}  // namespace

int pending_push(ConvState &s, int hi, int lo) {
  if (s.pending_len >= static_cast<int>(kPendingBytes)) return -1;
  s.pending_pairs[s.pending_len] = static_cast<unsigned char>(hi);
  s.pending_pairs[s.pending_len + 1] = static_cast<unsigned char>(lo);
  s.pending_len += 2;
  return s.pending_len == static_cast<int>(kPendingBytes) ? -1 : s.pending_len;
}

void eight_bit_first(ConvState &s, int c) {
  if (!s.code_settled && !s.iso8859_flag) {
    if (c <= 0x9F) settle_sjis(s);
    else if (c <= 0xDF) settle_euc(s);
    // 0xE0-0xFF: the second byte decides
    s.first_byte = c;
    return;
  }
  if (s.iso8859_flag) { dispatch_pair(s, c); return; }  // one ISO-8859-1 character
  bool sjis = sjis_input(s);
  if (c >= 0xA0 && c <= 0xDF && sjis) { kana_sjis_entry(s, c); return; }
  if (c == kSs2) {
    if (sjis) s.first_byte = c;
    else kana_ss2_entry(s);
    return;
  }
  // A Shift_JIS-only first byte turns decided EUC-JP input into Shift_JIS.
  if (c <= 0x9F) s.input_converter = sjis_input_pair;
  s.first_byte = c;
}

void eight_bit_second(ConvState &s, int c) {
  if (s.code_settled) {
    if (c <= 0x3F) s.first_byte = 0;  // broken character: both bytes dropped
    else dispatch_pair(s, c);
    return;
  }
  // Undecided: the first byte is 0xE0-0xFF.
  if (c >= 0xA1) { hold_loop(s, s.first_byte, c); return; }
  if (c <= 0x3F) { s.first_byte = 0; return; }  // both dropped, still undecided
  settle_sjis(s);
  dispatch_pair(s, c);
}

void restart_detection(ConvState &s) { s.code_settled = 0; }

int sjis_input_pair(ConvState &s, int hi, int lo) {
  if (hi == 0 || hi == -1) return s.output_converter(s, hi, lo);
  s.output_converter(s, zum_codec::jis_row_of(hi, lo), zum_codec::jis_cell_of(lo));
  return 0;
}
