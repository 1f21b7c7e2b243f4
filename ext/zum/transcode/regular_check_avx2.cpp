// The check of the map of regular pairs, 32 bytes a step: the range of
// second bytes of each first byte's row looked up for all 32 places at once
// (the rows 21-7E in six 16-entry shuffles, by the high half of the first
// byte's low seven bits), only the pairs outside their range looked up in
// the map. Built with -mavx2; run only when the CPU has it
// (regular_check.cpp chooses).
#if defined(__x86_64__) && !defined(ZUM_NO_SIMD)
#include <immintrin.h>

#include <cstdint>

#include "regular_check.h"

namespace zum_transcode {
namespace {

// The entries of table t for the rows 0x20-0x7F, sixteen at a time.
struct RowTables {
  __m256i part[6];

  RowTables(const unsigned char *t) {
    for (int k = 0; k < 6; ++k) {
      part[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t + 0x20 + 16 * k)));
    }
  }

  // The entry of each byte's row (its low seven bits; rows below 0x20 read 0).
  __m256i at(__m256i v, __m256i group) const {
    const __m256i low = _mm256_and_si256(v, _mm256_set1_epi8(0x0F));
    __m256i r = _mm256_setzero_si256();
    for (int k = 0; k < 6; ++k) {
      const __m256i mine = _mm256_cmpeq_epi8(group, _mm256_set1_epi8(static_cast<char>(k + 2)));
      r = _mm256_or_si256(r, _mm256_and_si256(mine, _mm256_shuffle_epi8(part[k], low)));
    }
    return r;
  }
};

inline __m256i le(__m256i a, __m256i b) { return _mm256_cmpeq_epi8(_mm256_min_epu8(a, b), a); }

size_t prefix(const unsigned char *buf, size_t m, const RegularCells &map) {
  constexpr uint32_t kEven = 0x55555555u;
  const RowTables lo_t(map.row_lo), hi_t(map.row_hi);
  size_t i = 0;
  while (m - i >= 33) {  // a pair that starts at the 32nd byte ends inside
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(buf + i));
    const uint32_t high = static_cast<uint32_t>(_mm256_movemask_epi8(v));
    if (high == 0) {
      i += 32;
      continue;
    }
    const uint32_t starts = high & ~(high << 1);
    const uint32_t even_runs = high & ~(high + (starts & kEven));
    const uint32_t firsts = (even_runs & kEven) | (high & ~even_runs & ~kEven);
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(buf + i + 1));
    const __m256i group = _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x07));
    const __m256i lo = lo_t.at(v, group), hi = hi_t.at(v, group);
    const uint32_t in_range = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(le(lo, second), le(second, hi))));
    for (uint32_t f = firsts & ~in_range; f != 0; f &= f - 1) {
      const size_t at = i + static_cast<size_t>(__builtin_ctz(f));
      const unsigned index = static_cast<unsigned>(buf[at]) | static_cast<unsigned>(buf[at + 1]) << 8;
      if (!((map.bits[index >> 6] >> (index & 63)) & 1)) return at;
    }
    i += 32 + (firsts >> 31);
  }
  return i + regular_prefix_words(buf + i, m - i, map);
}

inline uint32_t equal_bits(const unsigned char *p, char b) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(b))));
}

size_t escape_h(const unsigned char *s, size_t n) {
  size_t i = 0;
  for (; n - i >= 34; i += 32) {
    const uint32_t at = equal_bits(s + i, 0x1B) & equal_bits(s + i + 1, '(') & equal_bits(s + i + 2, 'H');
    if (at) return i + static_cast<size_t>(__builtin_ctz(at));
  }
  return i + escape_h_bytes(s + i, n - i);
}

}  // namespace

extern const RegularCheck kRegularCheckAvx2 = {prefix, escape_h};

}  // namespace zum_transcode
#endif
