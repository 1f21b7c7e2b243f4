// The direct runs from the byte codes into UTF-8, 32 source bytes a step,
// ASCII and pairs mixed in any order. Built with AVX-512 F, BW, VBMI and
// VBMI2; run only when the CPU has them (isa/isa.cpp chooses).
//
// The first block starts at the start of a character. The first bytes of pairs are
// found from the bytes that may start one (a 128-entry look-up): in a run of
// such bytes they alternate with second bytes from the run's start, which a
// carry over the mask finds for all runs at once. The pairs' entries come
// from one gather, are spread back to the places of their first bytes beside
// the ASCII bytes (one 32-bit slot a source byte, holding its UTF-8 and its
// length), and the valid bytes of the slots are packed by one compress.
#if defined(__x86_64__) && !defined(ZUM_NO_SIMD)
// GCC 12's unmasked AVX-512 intrinsics pass an undefined vector as the
// merge operand on purpose, which its flow analysis then reports.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "utf8_kernels.h"

namespace zum_transcode {
namespace {

constexpr uint64_t kEvenPlaces = 0x5555555555555555ull;

// The first bytes of pairs in a block that starts at the start of a
// character, given the bytes that may start one.
inline uint64_t first_bytes(uint64_t may_start) {
  const uint64_t starts = may_start & ~(may_start << 1);
  const uint64_t even_runs = may_start & ~(may_start + (starts & kEvenPlaces));
  return (even_runs & kEvenPlaces) | (may_start & ~even_runs & ~kEvenPlaces);
}

// Sixteen slots to their valid bytes, packed; the count in *len.
inline __m512i pack(__m512i slots, unsigned *len) {
  const __m512i length_byte = _mm512_set_epi8(15, 15, 15, 15, 11, 11, 11, 11, 7, 7, 7, 7, 3, 3, 3, 3,  //
                                              15, 15, 15, 15, 11, 11, 11, 11, 7, 7, 7, 7, 3, 3, 3, 3,  //
                                              15, 15, 15, 15, 11, 11, 11, 11, 7, 7, 7, 7, 3, 3, 3, 3,  //
                                              15, 15, 15, 15, 11, 11, 11, 11, 7, 7, 7, 7, 3, 3, 3, 3);
  const __m512i lengths = _mm512_and_si512(_mm512_shuffle_epi8(slots, length_byte), _mm512_set1_epi8(3));
  const __mmask64 valid = _mm512_cmplt_epu8_mask(_mm512_set1_epi32(0x03020100), lengths);
  *len = static_cast<unsigned>(__builtin_popcountll(valid));
  return _mm512_maskz_compress_epi8(valid, slots);
}

}  // namespace

size_t pairs_to_utf8_avx512(const unsigned char *s, size_t n, const uint32_t *table, unsigned char *out,
                            size_t *written) {
  const unsigned char *starts = reinterpret_cast<const unsigned char *>(table + kPairEntries);
  const __m512i starts_lo = _mm512_loadu_si512(starts), starts_hi = _mm512_loadu_si512(starts + 64);
  const __m512i ascii_length = _mm512_set1_epi32(1 << 24);
  const __m512i next_lanes = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  unsigned char *o = out;
  size_t i = 0;
  // 1 when the block's first byte is the second of a pair already written.
  // The blocks lie 32 bytes apart whatever they hold, so that only this bit,
  // not the place of the next block, waits for a block's masks.
  uint64_t carry = 0;
  for (; n - i >= 64; i += 32) {
    const __m512i v = _mm512_loadu_si512(s + i);
    const uint64_t high = _mm512_movepi8_mask(v);
    if ((static_cast<uint32_t>(high) | carry) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), _mm512_castsi512_si256(v));
      o += 32;
      continue;
    }
    const __m512i start_flags = _mm512_permutex2var_epi8(starts_lo, v, starts_hi);
    const uint64_t may_start = _mm512_test_epi8_mask(start_flags, start_flags) & high & ~carry;
    const uint64_t first = first_bytes(may_start) & 0xFFFFFFFFull;
    const uint64_t second = first << 1;
    const uint64_t ascii = ~high & ~second & ~carry & 0xFFFFFFFFull;
    if (static_cast<uint32_t>(ascii | first | second | carry) != 0xFFFFFFFFu) break;  // a byte that is neither

    const __m512i b0 = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(_mm512_maskz_compress_epi8(first, v)));
    const __m512i b1 = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(_mm512_maskz_compress_epi8(second, v)));
    const __m512i keys = _mm512_or_si512(_mm512_slli_epi32(_mm512_sub_epi32(b0, _mm512_set1_epi32(0x80)), 8), b1);
    const unsigned pairs = static_cast<unsigned>(__builtin_popcountll(first));
    const __mmask16 taken = static_cast<__mmask16>((1u << pairs) - 1);
    const __m512i entries = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), taken, keys, table, 4);
    const __mmask16 two_bytes = _mm512_mask_cmpeq_epi32_mask(
        taken, _mm512_and_si512(entries, _mm512_set1_epi32(0x30000000)), _mm512_set1_epi32(0x20000000));
    if (two_bytes != taken) break;  // a pair the plain step reads

    const __mmask16 first_lo = static_cast<__mmask16>(first), first_hi = static_cast<__mmask16>(first >> 16);
    const __m512i rest = _mm512_permutexvar_epi32(
        _mm512_add_epi32(next_lanes, _mm512_set1_epi32(__builtin_popcount(first_lo))), entries);
    const __m512i ascii_lo = _mm512_or_si512(_mm512_cvtepu8_epi32(_mm512_castsi512_si128(v)), ascii_length);
    const __m512i ascii_hi = _mm512_or_si512(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(v, 1)), ascii_length);
    const __m512i slots_lo = _mm512_mask_mov_epi32(_mm512_maskz_expand_epi32(first_lo, entries),
                                                   static_cast<__mmask16>(ascii), ascii_lo);
    const __m512i slots_hi = _mm512_mask_mov_epi32(_mm512_maskz_expand_epi32(first_hi, rest),
                                                   static_cast<__mmask16>(ascii >> 16), ascii_hi);
    unsigned len;
    _mm512_storeu_si512(o, pack(slots_lo, &len));
    o += len;
    _mm512_storeu_si512(o, pack(slots_hi, &len));
    o += len;
    carry = first >> 31;
  }
  *written = static_cast<size_t>(o - out);
  return i + carry;
}

}  // namespace zum_transcode
#endif
