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
// Functions have internal linkage for the reason given in jis_escape.h.
#pragma once

#include "byte_range.h"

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

static_assert(sjis_lead_of(0x30) == 0x88 && sjis_trail_of(0x30, 0x21) == 0x9F, "the worked pair");
static_assert(jis_row_of(0x88, 0x9F) == 0x30 && jis_cell_of(0x9F) == 0x21, "the worked pair back");
static_assert(sjis_lead_of(0x21) == 0x81 && sjis_trail_of(0x21, 0x21) == 0x40, "first corner");
static_assert(sjis_lead_of(0x7E) == 0xEF && sjis_trail_of(0x7E, 0x7E) == 0xFC, "last corner");
static_assert(sjis_trail_of(0x21, 0x60) == 0x80, "an odd row skips 0x7F");

}  // namespace zum_codec
