// The operations on every byte of a vector at once that the lane forms of
// the codec layer (shift_jis.h) are written in, one struct per instruction
// set: V a vector of bytes, M a mask of its lanes (a vector of 0x00/0xFF
// bytes below AVX-512, a mask register there). Each section is compiled only
// where the unit's own -m flags allow it, so a unit of common code sees the
// SSE2 one alone.
//
// Internal linkage (an unnamed namespace): a wide unit's copy of an
// operation, or of a lane form made from it, must never stand in for a
// common unit's at link time.
#pragma once

#include "byte_range.h"

#if defined(__x86_64__) && !defined(ZUM_NO_SIMD)
#include <immintrin.h>
#endif

namespace zum_codec {
namespace {

#if defined(__SSE2__) && !defined(ZUM_NO_SIMD)
struct Sse2Lanes {
  using V = __m128i;
  using M = __m128i;
  static V splat(int b) { return _mm_set1_epi8(static_cast<char>(b)); }
  static V add(V a, V b) { return _mm_add_epi8(a, b); }
  static V sub(V a, V b) { return _mm_sub_epi8(a, b); }
  static V or_(V a, V b) { return _mm_or_si128(a, b); }
  static V and_(V a, V b) { return _mm_and_si128(a, b); }
  static M either(M a, M b) { return _mm_or_si128(a, b); }
  static M ge(V v, int b) { return _mm_cmpeq_epi8(_mm_max_epu8(v, splat(b)), v); }
  static M le(V v, int b) { return _mm_cmpeq_epi8(_mm_min_epu8(v, splat(b)), v); }
  static M in_range(V v, ByteRange r) { return le(_mm_sub_epi8(v, splat(r.first)), r.last - r.first); }
  static M odd(V v) { return _mm_cmpeq_epi8(_mm_and_si128(v, splat(1)), splat(1)); }
  static V where(M m, V a, V b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }
  static V add_where(M m, V v, int b) { return _mm_add_epi8(v, _mm_and_si128(m, splat(b))); }
  // Each byte shifted right by one.
  static V half(V v) { return _mm_and_si128(_mm_srli_epi16(v, 1), splat(0x7F)); }
  // Pairs on the grid of 16-bit lanes, first byte low: the first byte of
  // each pair at its second byte's place, and the other way round; the
  // first bytes' places.
  static V first_to_second(V v) { return _mm_slli_epi16(v, 8); }
  static V second_to_first(V v) { return _mm_srli_epi16(v, 8); }
  static M first_places() { return _mm_set1_epi16(0x00FF); }
};
#endif

#if defined(__AVX2__) && !defined(ZUM_NO_SIMD)
struct Avx2Lanes {
  using V = __m256i;
  using M = __m256i;
  static V splat(int b) { return _mm256_set1_epi8(static_cast<char>(b)); }
  static V add(V a, V b) { return _mm256_add_epi8(a, b); }
  static V sub(V a, V b) { return _mm256_sub_epi8(a, b); }
  static V or_(V a, V b) { return _mm256_or_si256(a, b); }
  static V and_(V a, V b) { return _mm256_and_si256(a, b); }
  static M either(M a, M b) { return _mm256_or_si256(a, b); }
  static M ge(V v, int b) { return _mm256_cmpeq_epi8(_mm256_max_epu8(v, splat(b)), v); }
  static M le(V v, int b) { return _mm256_cmpeq_epi8(_mm256_min_epu8(v, splat(b)), v); }
  static M in_range(V v, ByteRange r) { return le(_mm256_sub_epi8(v, splat(r.first)), r.last - r.first); }
  static M odd(V v) { return _mm256_cmpeq_epi8(_mm256_and_si256(v, splat(1)), splat(1)); }
  static V where(M m, V a, V b) { return _mm256_blendv_epi8(b, a, m); }
  static V add_where(M m, V v, int b) { return _mm256_add_epi8(v, _mm256_and_si256(m, splat(b))); }
  static V half(V v) { return _mm256_and_si256(_mm256_srli_epi16(v, 1), splat(0x7F)); }
  static V first_to_second(V v) { return _mm256_slli_epi16(v, 8); }
  static V second_to_first(V v) { return _mm256_srli_epi16(v, 8); }
  static M first_places() { return _mm256_set1_epi16(0x00FF); }
};
#endif

#if defined(__AVX512BW__) && !defined(ZUM_NO_SIMD)
struct Avx512Lanes {
  using V = __m512i;
  using M = __mmask64;
  static V splat(int b) { return _mm512_set1_epi8(static_cast<char>(b)); }
  static V add(V a, V b) { return _mm512_add_epi8(a, b); }
  static V sub(V a, V b) { return _mm512_sub_epi8(a, b); }
  static V or_(V a, V b) { return _mm512_or_si512(a, b); }
  static V and_(V a, V b) { return _mm512_and_si512(a, b); }
  static M either(M a, M b) { return a | b; }
  static M ge(V v, int b) { return _mm512_cmpge_epu8_mask(v, splat(b)); }
  static M le(V v, int b) { return _mm512_cmple_epu8_mask(v, splat(b)); }
  static M in_range(V v, ByteRange r) { return le(_mm512_sub_epi8(v, splat(r.first)), r.last - r.first); }
  static M odd(V v) { return _mm512_test_epi8_mask(v, splat(1)); }
  static V where(M m, V a, V b) { return _mm512_mask_mov_epi8(b, m, a); }
  static V add_where(M m, V v, int b) { return _mm512_mask_add_epi8(v, m, v, splat(b)); }
  static V half(V v) { return _mm512_and_si512(_mm512_srli_epi16(v, 1), splat(0x7F)); }
  static V first_to_second(V v) { return _mm512_slli_epi16(v, 8); }
  static V second_to_first(V v) { return _mm512_srli_epi16(v, 8); }
  static M first_places() { return 0x5555555555555555ull; }
};
#endif

}  // namespace
}  // namespace zum_codec
