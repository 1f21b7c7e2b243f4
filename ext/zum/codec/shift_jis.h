// The byte layout of Shift_JIS: which bytes lead and trail a pair, which
// stand alone, and the arithmetic between a pair and the JIS X 0208 row/cell
// it stands for, both directions, for every reader and writer of the code
// (the core's input converter and writer, the tables of its fast paths and
// block kernels, code guessing). Worked pair:
//   JIS row/cell 30 21 = Shift_JIS 88 9F = EUC-JP B0 A1
// (row 0x30 is even: s1 = (0x2F >> 1) + 0x71 = 0x88, s2 = 0x21 + 0x7E = 0x9F;
// back: c1 = 2 * 0x88 - 0xE1 + 1 = 0x30 since 0x9F starts an even row,
// c2 = 0x9F - 0x7E = 0x21). The corners: 21 21 = 81 40, 7E 7E = EF FC.
//
// Two JIS rows share one Shift_JIS first byte: the odd row takes second bytes
// 40-7E and 80-9E (0x7F is skipped), the even row 9F-FC.
//
// Functions have internal linkage for the reason given in jis_escape.h. The
// lane forms at the end do the same arithmetic on every byte of a vector,
// for the fast paths and block kernels of every instruction set.
#pragma once

#include "byte_range.h"
#include "byte_lanes.h"

namespace zum_codec {

// First bytes: 81-9F and E0-EF (rows 21-5E and 5F-7E); second bytes: 40-7E
// and 80-FC; one-byte half-width kana: A1-DF. The lane forms of the block
// kernels test the same ranges.
constexpr ByteRange kSjisLeadRanges[2] = {{0x81, 0x9F}, {0xE0, 0xEF}};
constexpr ByteRange kSjisTrailRanges[2] = {{0x40, 0x7E}, {0x80, 0xFC}};
constexpr ByteRange kSjisKanaRange = {0xA1, 0xDF};

static constexpr bool in_ranges(int b, const ByteRange (&r)[2]) { return in_range(b, r[0]) || in_range(b, r[1]); }

static constexpr bool sjis_lead_valid(int s1) { return in_ranges(s1, kSjisLeadRanges); }
static constexpr bool sjis_trail_valid(int s2) { return in_ranges(s2, kSjisTrailRanges); }
static constexpr bool sjis_kana_byte(int b) { return in_range(b, kSjisKanaRange); }

// JIS X 0208 row/cell (c1, c2), 0x21-0x7E each, to Shift_JIS (s1, s2).
static constexpr int sjis_lead_of(int c1) { return ((c1 - 1) >> 1) + (c1 <= 0x5E ? 0x71 : 0xB1); }

static constexpr int sjis_trail_of(int c1, int c2) {
  if ((c1 & 1) == 0) return c2 + 0x7E;
  return c2 <= 0x5F ? c2 + 0x1F : c2 + 0x20;
}

// Shift_JIS (s1, s2) to JIS row/cell. Valid pairs have s1 and s2 as above;
// others are computed by the same formulas, and the writers test the range
// of what comes out.
constexpr int kSjisEvenRowTrail = 0x9F;  // the first second byte of an even row

// The odd row a first byte stands for.
static constexpr int sjis_odd_row_of(int s1) { return s1 <= 0x9F ? 2 * s1 - 0xE1 : 2 * s1 - 0x161; }

// 1 when the second byte moves the character to the even row.
static constexpr int sjis_row_step_of(int s2) { return s2 >= kSjisEvenRowTrail ? 1 : 0; }

static constexpr int jis_row_of(int s1, int s2) { return sjis_odd_row_of(s1) + sjis_row_step_of(s2); }

static constexpr int jis_cell_of(int s2) {
  if (s2 >= kSjisEvenRowTrail) return s2 - 0x7E;
  return s2 >= 0x80 ? s2 - 0x20 : s2 - 0x1F;
}

// Lane forms, over the operations L of one instruction set (byte_lanes.h).
// The vector kernels keep bytes in EUC-JP form (row and cell with bit 0x80
// set), in which the arithmetic above takes these shapes; the constants are
// those of the scalar functions, checked below.
//
// The EUC-JP row of the odd row a first byte stands for: 2 * s1 plus a bias
// that differs between the two ranges of first bytes (mod 256).
constexpr int kLowLeadRowBias = (sjis_odd_row_of(0x81) + 0x80 - 2 * 0x81) & 0xFF;
constexpr int kHighLeadRowBias = (sjis_odd_row_of(0xE0) + 0x80 - 2 * 0xE0) & 0xFF;
// The EUC-JP cell of a second byte: s2 plus a bias, one less from 0x80 on
// (0x7F is skipped), and kEvenRowCellDrop less again in an even row.
constexpr int kTrailCellBias = jis_cell_of(0x40) + 0x80 - 0x40;
constexpr int kEvenRowCellDrop = (kSjisEvenRowTrail + kTrailCellBias - 1) - (jis_cell_of(kSjisEvenRowTrail) | 0x80);
// The Shift_JIS first byte of EUC-JP row e: ((e - 0x81) >> 1) plus a bias
// that changes after row 0x5E.
constexpr int kLowRowLeadBias = sjis_lead_of(0x21) - ((0xA1 - 0x81) >> 1), kHighRowLeadBias = sjis_lead_of(0x5F) - ((0xDF - 0x81) >> 1);
constexpr int kLastLowRow = 0x5E | 0x80;
// The second byte of EUC-JP cell e: e - 2 in an even row; in an odd one
// e - 0x61, one more from cell 0x60 on.
constexpr int kEvenRowTrailBias = sjis_trail_of(0x22, 0x21) - 0xA1;
constexpr int kOddRowTrailBias = sjis_trail_of(0x21, 0x21) - 0xA1;
constexpr int kFirstSkippingCell = 0x60 | 0x80;

static_assert(((2 * 0x9F + kLowLeadRowBias) & 0xFF) == (sjis_odd_row_of(0x9F) | 0x80), "low leads");
static_assert(((2 * 0xEF + kHighLeadRowBias) & 0xFF) == (sjis_odd_row_of(0xEF) | 0x80), "high leads");
static_assert(0x7E + kTrailCellBias == (jis_cell_of(0x7E) | 0x80) && 0x80 + kTrailCellBias - 1 == (jis_cell_of(0x80) | 0x80) &&
                  0xFC + kTrailCellBias - 1 - kEvenRowCellDrop == (jis_cell_of(0xFC) | 0x80),
              "second bytes");
static_assert(((0xDE - 0x81) >> 1) + kLowRowLeadBias == sjis_lead_of(0x5E) &&
                  ((0xFE - 0x81) >> 1) + kHighRowLeadBias == sjis_lead_of(0x7E),
              "first bytes of rows");
static_assert(0xFE + kEvenRowTrailBias == sjis_trail_of(0x22, 0x7E) && 0xDF + kOddRowTrailBias == sjis_trail_of(0x21, 0x5F) &&
                  0xE0 + kOddRowTrailBias + 1 == sjis_trail_of(0x21, 0x60),
              "second bytes of cells");

template <class L>
static inline typename L::M sjis_lead_lanes(typename L::V v) {
  return L::either(L::in_range(v, kSjisLeadRanges[0]), L::in_range(v, kSjisLeadRanges[1]));
}

template <class L>
static inline typename L::M sjis_trail_lanes(typename L::V v) {
  return L::either(L::in_range(v, kSjisTrailRanges[0]), L::in_range(v, kSjisTrailRanges[1]));
}

// The lanes of second bytes that move the character to the even row.
template <class L>
static inline typename L::M sjis_next_row_lanes(typename L::V v) {
  return L::ge(v, kSjisEvenRowTrail);
}

// Each lane a first byte: the EUC-JP row of its odd row.
template <class L>
static inline typename L::V euc_row_of_sjis_lead(typename L::V v) {
  const typename L::M low = L::le(v, kSjisLeadRanges[0].last);
  return L::add(L::add(v, v), L::where(low, L::splat(kLowLeadRowBias), L::splat(kHighLeadRowBias)));
}

// Each lane a second byte: its EUC-JP cell.
template <class L>
static inline typename L::V euc_cell_of_sjis_trail(typename L::V v) {
  typename L::V e = L::add(v, L::splat(kTrailCellBias));
  e = L::add_where(L::ge(v, 0x80), e, -1);
  return L::add_where(sjis_next_row_lanes<L>(v), e, -kEvenRowCellDrop);
}

// Each lane an EUC-JP row: the Shift_JIS first byte.
template <class L>
static inline typename L::V sjis_lead_of_euc_row(typename L::V v) {
  const typename L::V half = L::half(L::sub(v, L::splat(0x81)));
  return L::add(half, L::where(L::le(v, kLastLowRow), L::splat(kLowRowLeadBias), L::splat(kHighRowLeadBias)));
}

// Each lane an EUC-JP cell: the Shift_JIS second byte in an even row, and
// in an odd one.
template <class L>
static inline typename L::V sjis_even_trail_of_euc_cell(typename L::V v) {
  return L::add(v, L::splat(kEvenRowTrailBias));
}

template <class L>
static inline typename L::V sjis_odd_trail_of_euc_cell(typename L::V v) {
  return L::add_where(L::ge(v, kFirstSkippingCell), L::add(v, L::splat(kOddRowTrailBias)), 1);
}

// Pairs on the grid of 16-bit lanes (first byte low): EUC-JP pairs to
// Shift_JIS, and Shift_JIS pairs to EUC-JP. Lanes that hold no valid pair
// come out as some value, which the callers do not count.
template <class L>
static inline typename L::V sjis_of_euc_pairs(typename L::V v) {
  const typename L::M odd_row = L::odd(L::first_to_second(v));
  const typename L::V s2 = L::where(odd_row, sjis_odd_trail_of_euc_cell<L>(v), sjis_even_trail_of_euc_cell<L>(v));
  return L::where(L::first_places(), sjis_lead_of_euc_row<L>(v), s2);
}

template <class L>
static inline typename L::V euc_of_sjis_pairs(typename L::V v) {
  const typename L::M next_row = sjis_next_row_lanes<L>(L::second_to_first(v));
  const typename L::V e1 = L::add_where(next_row, euc_row_of_sjis_lead<L>(v), 1);
  return L::where(L::first_places(), e1, euc_cell_of_sjis_trail<L>(v));
}

static_assert(sjis_lead_of(0x30) == 0x88 && sjis_trail_of(0x30, 0x21) == 0x9F, "the worked pair");
static_assert(jis_row_of(0x88, 0x9F) == 0x30 && jis_cell_of(0x9F) == 0x21, "the worked pair back");
static_assert(sjis_lead_of(0x21) == 0x81 && sjis_trail_of(0x21, 0x21) == 0x40, "first corner");
static_assert(sjis_lead_of(0x7E) == 0xEF && sjis_trail_of(0x7E, 0x7E) == 0xFC, "last corner");
static_assert(sjis_trail_of(0x21, 0x60) == 0x80, "an odd row skips 0x7F");

}  // namespace zum_codec
