// The check of the map of regular pairs, 64 bytes a step: the range of
// second bytes of each first byte's row looked up for all 64 places at once
// (a 128-entry byte permutation, VBMI), only the pairs outside their range
// looked up in the map. Built with -mavx512f -mavx512bw -mavx512vbmi; run
// only when the CPU has them (regular_check.cpp chooses).
#if defined(__x86_64__) && !defined(ZUM_NO_SIMD)
#include <immintrin.h>

#include <cstdint>

#include "regular_check.h"

namespace zum_transcode {
namespace {

size_t prefix(const unsigned char *buf, size_t m, const RegularCells &map) {
  constexpr uint64_t kEven = 0x5555555555555555ull;
  const __m512i lo_a = _mm512_loadu_si512(map.row_lo), lo_b = _mm512_loadu_si512(map.row_lo + 64);
  const __m512i hi_a = _mm512_loadu_si512(map.row_hi), hi_b = _mm512_loadu_si512(map.row_hi + 64);
  size_t i = 0;
  while (m - i >= 65) {  // a pair that starts at the 64th byte ends inside
    const __m512i v = _mm512_loadu_si512(buf + i);
    const uint64_t high = _mm512_movepi8_mask(v);
    if (high == 0) {
      i += 64;
      continue;
    }
    const uint64_t starts = high & ~(high << 1);
    const uint64_t even_runs = high & ~(high + (starts & kEven));
    const uint64_t firsts = (even_runs & kEven) | (high & ~even_runs & ~kEven);
    const __m512i second = _mm512_loadu_si512(buf + i + 1);
    const __m512i lo = _mm512_permutex2var_epi8(lo_a, v, lo_b);  // by the low seven bits of each byte
    const __m512i hi = _mm512_permutex2var_epi8(hi_a, v, hi_b);
    const uint64_t in_range = _mm512_cmpge_epu8_mask(second, lo) & _mm512_cmple_epu8_mask(second, hi);
    for (uint64_t f = firsts & ~in_range; f != 0; f &= f - 1) {
      const size_t at = i + static_cast<size_t>(__builtin_ctzll(f));
      const unsigned index = static_cast<unsigned>(buf[at]) | static_cast<unsigned>(buf[at + 1]) << 8;
      if (!((map.bits[index >> 6] >> (index & 63)) & 1)) return at;
    }
    i += 64 + (firsts >> 63);
  }
  return i + regular_prefix_words(buf + i, m - i, map);
}

size_t escape_h(const unsigned char *s, size_t n) {
  size_t i = 0;
  for (; n - i >= 66; i += 64) {
    const uint64_t at = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(s + i), _mm512_set1_epi8(0x1B)) &
                        _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(s + i + 1), _mm512_set1_epi8('(')) &
                        _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(s + i + 2), _mm512_set1_epi8('H'));
    if (at) return i + static_cast<size_t>(__builtin_ctzll(at));
  }
  return i + escape_h_bytes(s + i, n - i);
}

}  // namespace

extern const RegularCheck kRegularCheckAvx512 = {prefix, escape_h};

}  // namespace zum_transcode
#endif
