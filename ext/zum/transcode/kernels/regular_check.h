// The map of the pairs that go across unchanged (regular_cells.h makes it)
// and the forms of its check, one per instruction-set level. Declarations
// and plain data only: the wide forms' units include this and no header
// with inline functions, so that no function compiled for a wide ISA there
// can stand in for the common one at link time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zum_transcode {

struct RegularCells {
  // One bit per pair in EUC-JP form, indexed by the two bytes as one
  // little-endian 16-bit load (first byte low). Only pairs A1-FE A1-FE
  // can be set.
  uint64_t bits[1024];
  // For each first byte, indexed by its low seven bits: the second bytes
  // row_lo..row_hi, the longest run of the row's cells that the map holds
  // (row_lo > row_hi where it holds none). The vector forms test this range
  // for all pairs at once and look up only the pairs outside it.
  unsigned char row_lo[128];
  unsigned char row_hi[128];
};

// One instruction-set level's checks of what the block kernels took.
struct RegularCheck {
  // The length of the start of buf[0, m) that is ASCII and pairs the map
  // holds, buf being EUC-JP from a character boundary.
  size_t (*prefix)(const unsigned char *buf, size_t m, const RegularCells &map);
  // Where in s[0, n) the first ESC ( H stands (the core's kernels take it
  // as ASCII, the transcoder's JIS readers do not), or n.
  size_t (*escape_h)(const unsigned char *s, size_t n);
};

// The form of common code (regular_check.cpp) and the wide forms, defined
// in their own units (x86-64 only); isa/isa.cpp gives each level its form.
// The wide forms finish what is left after their last whole vector with
// the common functions.
extern const RegularCheck kRegularCheckWords, kRegularCheckAvx2, kRegularCheckAvx512;
size_t regular_prefix_words(const unsigned char *buf, size_t m, const RegularCells &map);
size_t escape_h_bytes(const unsigned char *s, size_t n);

}  // namespace zum_transcode
