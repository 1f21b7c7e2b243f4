// The lanes of the AVX-512 kernels out of UTF-8 (from_utf8_kernels_avx512.cpp
// and from_utf8_kernels_vbmi2.cpp): sixteen scalars of three-byte characters
// to the pairs of the writer's flat table, and which of them a run takes.
// Included only by units built for AVX-512; its functions have internal
// linkage (static), so that none of them can stand in for another unit's.
#pragma once

#include <immintrin.h>

#include "from_utf8_kernels.h"
#include "kept_in_register.h"

namespace zum_transcode {
namespace utf8_lanes {

// The constants of the lanes, made once before a kernel's loop and kept in
// registers (kept_in_register.h).
struct Constants {
  __m512i low4, low6, two_byte_end, minus_surrogates, surrogate_count, minus_half_kana, half_kana_last, low8, member,
      one, jis_bytes;
  static __m512i kept(__m512i v) { return kept_in_register(v); }
  Constants()
      : low4(kept(_mm512_set1_epi32(0x0F))),
        low6(kept(_mm512_set1_epi32(0x3F))),
        two_byte_end(kept(_mm512_set1_epi32(0x800))),
        minus_surrogates(kept(_mm512_set1_epi32(-0xD800))),
        surrogate_count(two_byte_end),
        minus_half_kana(kept(_mm512_set1_epi32(-0xFF61))),
        half_kana_last(kept(_mm512_set1_epi32(0x3E))),
        low8(kept(_mm512_set1_epi32(0xFF))),
        member(kept(_mm512_set1_epi32(7))),
        one(kept(_mm512_set1_epi32(1))),
        jis_bytes(kept(_mm512_set1_epi32(0x7F7F))) {}
};

// The scalars of sixteen three-byte characters, from their lead bytes and
// their continuation bytes, one a 32-bit lane each.
static inline __m512i scalars_of(__m512i lead, __m512i cont1, __m512i cont2, const Constants &c) {
  return _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(lead, c.low4), 12),
                                         _mm512_slli_epi32(_mm512_and_si512(cont1, c.low6), 6)),
                         _mm512_and_si512(cont2, c.low6));
}

// The pairs the writer's flat table holds for u (each below 0x10000), as
// sixteen 16-bit words that hold the two bytes in memory order; *ok gets
// the lanes the run takes (see Utf8PairRun): no overlong form, no
// surrogate, no half-width kana while they are composed, an entry of two
// bytes in the form, and for a family one that keeps the tags.
// The entries of the writer's flat table for u (each below 0x10000).
static inline __m512i entries_of(__m512i u, const Utf8PairRun &run) {
  return _mm512_i32gather_epi32(u, run.table, 4);  // u is below 0x10000: inside the table
}

// pairs_of, given the entries d of u.
template <Form F, bool Family>
static inline __m256i pairs_from(__m512i u, __m512i d, const Utf8PairRun &run, __m512i tags, __mmask16 *ok,
                                 const Constants &c) {
  __mmask16 taken = _mm512_cmpge_epu32_mask(u, c.two_byte_end);
  taken &= _mm512_cmpge_epu32_mask(_mm512_add_epi32(u, c.minus_surrogates), c.surrogate_count);
  if (run.compose) {
    taken &= _mm512_cmpgt_epu32_mask(_mm512_add_epi32(u, c.minus_half_kana), c.half_kana_last);
  }
  const __m512i hi = _mm512_and_si512(_mm512_srli_epi32(d, 8), c.low8);
  if (F == kFormEuc) {
    taken &= _mm512_cmpgt_epu32_mask(hi, _mm512_set1_epi32(0x7E));
  } else {
    taken &= _mm512_test_epi32_mask(hi, hi);
    if (F == kFormJis) taken &= _mm512_cmpneq_epi32_mask(hi, _mm512_set1_epi32(0x8E));
  }
  if (Family) {
    const __m512i member = _mm512_and_si512(_mm512_srli_epi32(d, 24), c.member);
    taken &= _mm512_test_epi32_mask(_mm512_srlv_epi32(tags, member), c.one);
    taken &= _mm512_cmpeq_epi32_mask(_mm512_and_si512(_mm512_srli_epi32(d, 16), tags), tags);
  }
  *ok = taken;
  __m512i w = _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(d, c.low8), 8), hi);
  if (F == kFormJis) w = _mm512_and_si512(w, c.jis_bytes);
  return _mm512_cvtepi32_epi16(w);
}

template <Form F, bool Family>
static inline __m256i pairs_of(__m512i u, const Utf8PairRun &run, __m512i tags, __mmask16 *ok, const Constants &c) {
  return pairs_from<F, Family>(u, entries_of(u, run), run, tags, ok, c);
}

}  // namespace utf8_lanes
}  // namespace zum_transcode
