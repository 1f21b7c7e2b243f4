// The byte layout of EUC-JP, as far as more than one reader needs it: the
// bytes of its two-byte characters (a JIS X 0208 row/cell with bit 0x80 set
// in each byte) and its single shifts.
#pragma once

namespace zum_codec {

constexpr int kEucSs2 = 0x8E;  // before a half-width kana byte A1-DF
constexpr int kEucSs3 = 0x8F;  // before a JIS X 0212 pair

// A byte of a two-byte character: A1-FE.
static constexpr bool is_euc_byte(unsigned b) { return b - 0xA1 < 94; }

}  // namespace zum_codec
