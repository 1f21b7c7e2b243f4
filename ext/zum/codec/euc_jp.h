// The byte layout of EUC-JP, as far as more than one reader needs it: the
// bytes of its two-byte characters (a JIS X 0208 row/cell with bit 0x80 set
// in each byte) and its single shifts.
#pragma once

#include "byte_lanes.h"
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

// The bytes of a JIS X 0208 pair in the 7-bit codes: 21-7E.
constexpr ByteRange kJisByteRange = {0x21, 0x7E};

// The lane form of is_euc_byte, over the operations L (byte_lanes.h).
template <class L>
static inline typename L::M euc_byte_lanes(typename L::V v) {
  return L::in_range(v, kEucByteRange);
}

}  // namespace zum_codec
