// The lanes of the AVX-512 kernels out of UTF-8 (from_utf8_kernels_avx512.cpp
// and from_utf8_kernels_vbmi2.cpp): sixteen scalars of three-byte characters
// to the pairs of the writer's flat table, and which of them a run takes.
// Included only by units built for AVX-512; its functions have internal
// linkage (static), so that none of them can stand in for another unit's.
#pragma once

#include <immintrin.h>

#include "from_utf8_kernels.h"

namespace zum_transcode {
namespace utf8_lanes {

// The scalars of sixteen three-byte characters, from their lead bytes and
// their continuation bytes, one a 32-bit lane each.
static inline __m512i scalars_of(__m512i lead, __m512i cont1, __m512i cont2) {
  return _mm512_or_si512(
      _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(lead, _mm512_set1_epi32(0x0F)), 12),
                      _mm512_slli_epi32(_mm512_and_si512(cont1, _mm512_set1_epi32(0x3F)), 6)),
      _mm512_and_si512(cont2, _mm512_set1_epi32(0x3F)));
}

// The pairs the writer's flat table holds for u (each below 0x10000), as
// sixteen 16-bit words that hold the two bytes in memory order; *ok gets
// the lanes the run takes (see Utf8PairRun): no overlong form, no
// surrogate, no half-width kana while they are composed, an entry of two
// bytes in the form, and for a family one that keeps the tags.
template <Form F, bool Family>
static inline __m256i pairs_of(__m512i u, const Utf8PairRun &run, __m512i tags, __mmask16 *ok) {
  __mmask16 taken = _mm512_cmpge_epu32_mask(u, _mm512_set1_epi32(0x800));
  taken &= _mm512_cmpge_epu32_mask(_mm512_sub_epi32(u, _mm512_set1_epi32(0xD800)), _mm512_set1_epi32(0x800));
  if (run.compose) {
    taken &= _mm512_cmpgt_epu32_mask(_mm512_sub_epi32(u, _mm512_set1_epi32(0xFF61)), _mm512_set1_epi32(0x3E));
  }
  const __m512i d = _mm512_i32gather_epi32(u, run.table, 4);  // u is below 0x10000: inside the table
  const __m512i hi = _mm512_and_si512(_mm512_srli_epi32(d, 8), _mm512_set1_epi32(0xFF));
  if (F == kFormEuc) {
    taken &= _mm512_cmpgt_epu32_mask(hi, _mm512_set1_epi32(0x7E));
  } else {
    taken &= _mm512_test_epi32_mask(hi, hi);
    if (F == kFormJis) taken &= _mm512_cmpneq_epi32_mask(hi, _mm512_set1_epi32(0x8E));
  }
  if (Family) {
    const __m512i member = _mm512_and_si512(_mm512_srli_epi32(d, 24), _mm512_set1_epi32(7));
    taken &= _mm512_test_epi32_mask(_mm512_srlv_epi32(tags, member), _mm512_set1_epi32(1));
    taken &= _mm512_cmpeq_epi32_mask(_mm512_and_si512(_mm512_srli_epi32(d, 16), tags), tags);
  }
  *ok = taken;
  __m512i w = _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(d, _mm512_set1_epi32(0xFF)), 8), hi);
  if (F == kFormJis) w = _mm512_and_si512(w, _mm512_set1_epi32(0x7F7F));
  return _mm512_cvtepi32_epi16(w);
}

}  // namespace utf8_lanes
}  // namespace zum_transcode
