// The character filter: 7-bit row/cell form, ROT13 on single-byte letters,
// ROT47 on both bytes of a two-byte character, and narrowing of full-width
// ASCII look-alikes (row 0x23 letters and digits, the row 0x21 symbols of fv,
// the ideographic space) to single bytes. Rotation comes before narrowing.
#include "char_filter.h"

#include "conv_state.h"

// The ASCII stand-in for each cell 0x20-0x7F of row 0x21, or 0 where there is
// none (the ideographic comma and full stop, the middle dot, the sound marks...).
// clang-format off
extern "C" ZUM_EXPORT const unsigned char fv[96] = {
  0x00, 0x00, 0x00, 0x00, ',',  '.',  0x00, ':',  ';',  '?',  '!',  0x00, 0x00, '\'', '`',  0x00,  // 0x20
  '^',  0x00, '_',  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, '-',  0x00, '/',   // 0x30
  '\\', 0x00, 0x00, '|',  0x00, 0x00, '`',  '\'', '"',  '"',  '(',  ')',  0x00, 0x00, '[',  ']',   // 0x40
  '{',  '}',  '<',  '>',  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, '+',  '-',  0x00, 0x00,  // 0x50
  0x00, '=',  0x00, '<',  '>',  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0x60
  '$',  0x00, 0x00, '%',  '#',  '&',  '*',  '@',  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0x70
};
// clang-format on

static_assert(sizeof(fv) == 96, "one byte per cell 0x20-0x7F");

namespace {

constexpr int kNarrowSpaceToOne = 2;  // -Z1: ideographic space -> one space
constexpr int kNarrowSpaceToTwo = 4;  // -Z2: ideographic space -> two spaces

int rot13(int c) {
  if ((c >= 'A' && c <= 'M') || (c >= 'a' && c <= 'm')) return c + 13;
  if ((c >= 'N' && c <= 'Z') || (c >= 'n' && c <= 'z')) return c - 13;
  return c;
}

int rot47(int c) {
  if (c >= 0x21 && c <= 0x4F) return c + 0x2F;
  if (c >= 0x50 && c <= 0x7E) return c - 0x2F;
  return c;
}

}  // namespace

int char_filter(ConvState &s, int lo, int hi) {
  if (hi != 0) lo &= 0x7F;
  s.filter_low = lo;
  if (hi == -1) return kFilteredEnd;
  int h = hi & 0x7F;

  if (s.rot_enabled) {
    if (h == 0) {
      lo = rot13(lo);
    } else {
      lo = rot47(lo);
      h = rot47(h);
    }
    s.filter_low = lo;
  }

  if (s.narrow_flags) {
    if (h == 0x23) return kFilteredSingle;  // the cell is the ASCII code itself
    if (h == 0x21 && lo == 0x21) {
      if (s.narrow_flags & kNarrowSpaceToOne) { s.filter_low = 0x20; return kFilteredSingle; }
      if (s.narrow_flags & kNarrowSpaceToTwo) { s.filter_low = 0x20; return kFilteredTwoSpaces; }
      return h;
    }
    if (h == 0x21 && lo >= 0x22 && lo <= 0x7E && fv[lo - 0x20] != 0) {
      s.filter_low = fv[lo - 0x20];
      return kFilteredSingle;
    }
  }
  return h;
}
