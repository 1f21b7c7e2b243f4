// The byte layout of EUC-JP, as far as more than one reader needs it: the
// bytes of its two-byte characters (a JIS X 0208 row/cell with bit 0x80 set
// in each byte) and its single shifts.
#pragma once

#include "byte_range.h"

namespace zum_codec {

constexpr int kEucSs2 = 0x8E;  // before a half-width kana byte A1-DF
constexpr int kEucSs3 = 0x8F;  // before a JIS X 0212 pair

// The bytes of a two-byte character: A1-FE.
constexpr ByteRange kEucByteRange = {0xA1, 0xFE};

static constexpr bool is_euc_byte(unsigned b) {
  constexpr unsigned kFirst = kEucByteRange.first, kSpan = kEucByteRange.last - kEucByteRange.first;
  return b - kFirst <= kSpan;  // one compare: below the range wraps round to large
}

}  // namespace zum_codec
