// AVX-512 (F, BW, VBMI) kernel of the direct runs out of UTF-8: sixteen
// three-byte characters a step. Built with -mavx512f -mavx512bw -mavx512vbmi;
// run only when the CPU has all three. It includes no header with inline
// code that other units share, so that no wide instruction leaks into them.
#if defined(__x86_64__) && !defined(ZUM_NO_SIMD)
// GCC 12 warns inside its own AVX-512 intrinsics (their self-initialised
// "undefined" vectors) once they are inlined here; nothing of ours is meant.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "utf8_kernels.h"

namespace zum_transcode {
namespace {

// Byte 4j + b of the spread vector is byte 3j + b of the source (b < 3);
// byte 4j + 3 is masked off.
struct SpreadIndex {
  alignas(64) unsigned char at[64];
  constexpr SpreadIndex() : at{} {
    for (int j = 0; j < 16; ++j) {
      for (int b = 0; b < 4; ++b) at[4 * j + b] = static_cast<unsigned char>(3 * j + (b < 3 ? b : 2));
    }
  }
};
constexpr SpreadIndex kSpread;

// Bits 3j (j < 16) of 48: where the first bytes of sixteen three-byte
// characters stand; the other 32 of the 48 are their continuation bytes.
constexpr uint64_t kLeads = 0x249249249249ull;
constexpr uint64_t kFollowers = 0xFFFFFFFFFFFFull & ~kLeads;

template <Form F, bool Family>
size_t pairs(const unsigned char *s, size_t avail, size_t most, unsigned char *out, const Utf8PairRun &run) {
  const __m512i idx = _mm512_load_si512(kSpread.at);
  const __m512i tags = _mm512_set1_epi32(static_cast<int>(run.tags));
  size_t done = 0;
  while (avail >= 3 * done + 64 && done < most) {
    const __m512i v = _mm512_loadu_si512(s + 3 * done);
    // How many characters the step takes follows from two byte masks alone,
    // so that the next step need not wait for the decoding and the look-ups;
    // what is rare (an overlong form, a surrogate, a kana to compose, an
    // entry that is no pair) is checked after and ends the run by a branch.
    const uint64_t leads = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, _mm512_set1_epi8(static_cast<char>(0xF0))),
                                                  _mm512_set1_epi8(static_cast<char>(0xE0)));
    const uint64_t followers = _mm512_cmpeq_epi8_mask(
        _mm512_and_si512(v, _mm512_set1_epi8(static_cast<char>(0xC0))), _mm512_set1_epi8(static_cast<char>(0x80)));
    const uint64_t wrong = (leads ^ kLeads) | (followers ^ kFollowers) | (1ull << 48);
    size_t k = static_cast<size_t>(__builtin_ctzll(wrong)) / 3;  // at most 16
    if (k > most - done) k = most - done;

    const __m512i x = _mm512_permutexvar_epi8(idx, v);
    const __m512i u = _mm512_or_si512(
        _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(x, _mm512_set1_epi32(0x0F)), 12),
                        _mm512_and_si512(_mm512_srli_epi32(x, 2), _mm512_set1_epi32(0xFC0))),
        _mm512_and_si512(_mm512_srli_epi32(x, 16), _mm512_set1_epi32(0x3F)));
    __mmask16 ok = _mm512_cmpge_epu32_mask(u, _mm512_set1_epi32(0x800));
    ok &= _mm512_cmpge_epu32_mask(_mm512_sub_epi32(u, _mm512_set1_epi32(0xD800)), _mm512_set1_epi32(0x800));
    if (run.compose) {
      ok &= _mm512_cmpgt_epu32_mask(_mm512_sub_epi32(u, _mm512_set1_epi32(0xFF61)), _mm512_set1_epi32(0x3E));
    }
    const __m512i d = _mm512_i32gather_epi32(u, run.table, 4);  // u is below 0x10000: inside the table
    const __m512i hi = _mm512_and_si512(_mm512_srli_epi32(d, 8), _mm512_set1_epi32(0xFF));
    if (F == kFormEuc) {
      ok &= _mm512_cmpgt_epu32_mask(hi, _mm512_set1_epi32(0x7E));
    } else {
      ok &= _mm512_test_epi32_mask(hi, hi);
      if (F == kFormJis) ok &= _mm512_cmpneq_epi32_mask(hi, _mm512_set1_epi32(0x8E));
    }
    if (Family) {
      const __m512i member = _mm512_and_si512(_mm512_srli_epi32(d, 24), _mm512_set1_epi32(7));
      ok &= _mm512_test_epi32_mask(_mm512_srlv_epi32(tags, member), _mm512_set1_epi32(1));
      ok &= _mm512_cmpeq_epi32_mask(_mm512_and_si512(_mm512_srli_epi32(d, 16), tags), tags);
    }
    __m512i w = _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(d, _mm512_set1_epi32(0xFF)), 8), hi);
    if (F == kFormJis) w = _mm512_and_si512(w, _mm512_set1_epi32(0x7F7F));
    const __m512i words = _mm512_zextsi256_si512(_mm512_cvtepi32_epi16(w));
    // A branch, not a select, for the same reason.
    if (const unsigned other = ~static_cast<unsigned>(ok) & ((1u << k) - 1); __builtin_expect(other != 0, 0)) {
      k = static_cast<unsigned>(__builtin_ctz(other));
      _mm512_mask_storeu_epi16(out + 2 * done, static_cast<__mmask32>((1u << k) - 1), words);
      return done + k;
    }
    _mm512_mask_storeu_epi16(out + 2 * done, static_cast<__mmask32>((1u << k) - 1), words);
    done += k;
    if (k < 16) break;
  }
  return done;
}

size_t pairs_avx512(const unsigned char *s, size_t avail, size_t most, unsigned char *out, const Utf8PairRun &run) {
  switch (run.form) {
    case kFormEuc: return run.family ? pairs<kFormEuc, true>(s, avail, most, out, run)
                                     : pairs<kFormEuc, false>(s, avail, most, out, run);
    case kFormSjis: return run.family ? pairs<kFormSjis, true>(s, avail, most, out, run)
                                      : pairs<kFormSjis, false>(s, avail, most, out, run);
    default: return run.family ? pairs<kFormJis, true>(s, avail, most, out, run)
                               : pairs<kFormJis, false>(s, avail, most, out, run);
  }
}

}  // namespace

const Utf8PairKernel kUtf8PairAvx512 = pairs_avx512;

}  // namespace zum_transcode
#endif
