// The check of the map of regular pairs in the form common code may hold
// (isa/isa.cpp gives it to the levels below AVX2, which have no block
// kernels and so never reach it, and the wide forms finish with it).
#include "regular_check.h"

#include <cstring>


namespace zum_transcode {

namespace {

inline unsigned pair_index(const unsigned char *p) { return static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8; }
inline bool holds(const RegularCells &m, unsigned index) { return (m.bits[index >> 6] >> (index & 63)) & 1; }

// 64 bytes a step: their high bits gathered into one word, the first byte of
// each pair found from the runs of high bytes (a run starts on a character
// boundary, so its pairs start at its even places), and each pair looked up
// without a branch; a window with a pair the map lacks is looked at again.
}  // namespace

size_t regular_prefix_words(const unsigned char *buf, size_t m, const RegularCells &map) {
  constexpr uint64_t kEven = 0x5555555555555555ull;
  size_t i = 0;
  while (m - i >= 65) {  // a pair that starts at the 64th byte ends inside
    uint64_t high = 0;
    for (int k = 0; k < 8; ++k) {
      uint64_t w;
      std::memcpy(&w, buf + i + 8 * k, 8);
      high |= (((w & 0x8080808080808080ull) >> 7) * 0x0102040810204080ull >> 56) << (8 * k);
    }
    if (high == 0) {
      i += 64;
      continue;
    }
    const uint64_t starts = high & ~(high << 1);
    const uint64_t even_runs = high & ~(high + (starts & kEven));
    const uint64_t firsts = (even_runs & kEven) | (high & ~even_runs & ~kEven);
    uint64_t missing = 0;
    for (uint64_t f = firsts; f != 0; f &= f - 1) {
      const unsigned index = pair_index(buf + i + static_cast<size_t>(__builtin_ctzll(f)));
      missing |= ~(map.bits[index >> 6] >> (index & 63)) & 1;
    }
    if (missing) {
      for (uint64_t f = firsts; f != 0; f &= f - 1) {
        const size_t at = i + static_cast<size_t>(__builtin_ctzll(f));
        if (!holds(map, pair_index(buf + at))) return at;
      }
    }
    i += 64 + (firsts >> 63);
  }
  while (i < m) {
    if (buf[i] < 0x80) { ++i; continue; }
    if (m - i < 2 || !holds(map, pair_index(buf + i))) return i;
    i += 2;
  }
  return i;
}

size_t escape_h_bytes(const unsigned char *s, size_t n) {
  for (size_t i = 0; i + 3 <= n; ++i) {
    if (s[i] == 0x1B && s[i + 1] == '(' && s[i + 2] == 'H') return i;
  }
  return n;
}

extern const RegularCheck kRegularCheckWords = {regular_prefix_words, escape_h_bytes};

}  // namespace zum_transcode
