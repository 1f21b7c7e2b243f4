// The ASCII runs of the transcoder, 64 bytes a step, the last part of a run
// under a mask (masked loads do not fault past the mask). Built with
// -mavx512f -mavx512bw; run only when the CPU has them (isa/isa.cpp chooses).
#if defined(__x86_64__) && !defined(ZUM_NO_SIMD)
#include <immintrin.h>

#include <cstdint>

#include "ascii_kernels.h"

namespace zum_transcode {
namespace {

inline __mmask64 first_bytes(size_t k) { return k >= 64 ? ~__mmask64{0} : (__mmask64{1} << k) - 1; }

// Whole vectors while 64 bytes are left, unmasked: the masked forms cost
// more a step, and with them every step here ran slower than AVX2's. The
// last part of the run goes under a mask.
size_t span(const unsigned char *s, size_t n) {
  size_t i = 0;
  for (; n - i >= 64; i += 64) {
    const __m512i v = _mm512_loadu_si512(s + i);
    if (const uint64_t m = _mm512_movepi8_mask(v)) return i + static_cast<size_t>(__builtin_ctzll(m));
  }
  if (i == n) return n;
  const __mmask64 in = first_bytes(n - i);
  const uint64_t m = _mm512_movepi8_mask(_mm512_maskz_loadu_epi8(in, s + i)) & in;
  return m ? i + static_cast<size_t>(__builtin_ctzll(m)) : n;
}

size_t copy(const unsigned char *s, size_t n, unsigned char *out) {
  size_t i = 0;
  for (; n - i >= 64; i += 64) {
    const __m512i v = _mm512_loadu_si512(s + i);
    _mm512_storeu_si512(out + i, v);
    if (const uint64_t m = _mm512_movepi8_mask(v)) return i + static_cast<size_t>(__builtin_ctzll(m));
  }
  if (i == n) return n;
  const __mmask64 in = first_bytes(n - i);
  const __m512i v = _mm512_maskz_loadu_epi8(in, s + i);
  _mm512_mask_storeu_epi8(out + i, in, v);
  const uint64_t m = _mm512_movepi8_mask(v) & in;
  return m ? i + static_cast<size_t>(__builtin_ctzll(m)) : n;
}

size_t copy_text(const unsigned char *s, size_t n, unsigned char *out) {
  const __m512i esc = _mm512_set1_epi8(0x1B), shift = _mm512_set1_epi8(0x0E), not_low = _mm512_set1_epi8(static_cast<char>(0xFE));
  auto stops = [&](__m512i v) {
    return _mm512_movepi8_mask(v) | _mm512_cmpeq_epi8_mask(v, esc) |
           _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, not_low), shift);
  };
  size_t i = 0;
  for (; n - i >= 64; i += 64) {
    const __m512i v = _mm512_loadu_si512(s + i);
    _mm512_storeu_si512(out + i, v);
    if (const uint64_t m = stops(v)) return i + static_cast<size_t>(__builtin_ctzll(m));
  }
  if (i == n) return n;
  const __mmask64 in = first_bytes(n - i);
  const __m512i v = _mm512_maskz_loadu_epi8(in, s + i);
  _mm512_mask_storeu_epi8(out + i, in, v);
  const uint64_t m = stops(v) & in;
  return m ? i + static_cast<size_t>(__builtin_ctzll(m)) : n;
}

}  // namespace

extern const AsciiKernels kAsciiAvx512 = {true, span, copy, copy_text};

}  // namespace zum_transcode
#endif
