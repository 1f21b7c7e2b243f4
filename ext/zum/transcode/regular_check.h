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

// The length of the start of buf[0, m) that is ASCII and pairs the map
// holds, buf being EUC-JP from a character boundary.
using RegularPrefix = size_t (*)(const unsigned char *buf, size_t m, const RegularCells &map);

// The forms, defined in their own units (x86-64 only); the common one in
// regular_check.cpp, which also chooses by the level in use.
extern const RegularPrefix kRegularPrefixAvx2, kRegularPrefixAvx512;
size_t regular_prefix_words(const unsigned char *buf, size_t m, const RegularCells &map);
RegularPrefix regular_prefix();

}  // namespace zum_transcode
