// How many bytes at the start of a text are ASCII (below 0x80): the runs
// that every reader and writer of the transcoder outside JIS passes across
// unchanged. The first sixteen bytes are looked at inline (most runs in
// Japanese text are shorter); a longer run goes on in the widest form the
// CPU runs, from the object of the level in use (isa/isa.h, which ZUM_ISA
// lowers), each wide form in a unit of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ascii_kernels.h"
#include "isa.h"
#include "simd.h"

namespace zum_transcode {

namespace ascii_detail {

constexpr uint64_t kHigh = 0x8080808080808080ull;
constexpr uint64_t kOnes = 0x0101010101010101ull;

// Bit 7 set in the bytes of w that are 0x80 or above, ESC, SO or SI (exact
// for the lowest such byte, which is all that is read of it).
inline uint64_t text_stops(uint64_t w) {
  const uint64_t esc = w ^ (kOnes * 0x1B), shift = (w & (kOnes * 0xFE)) ^ (kOnes * 0x0E);
  return (w | ((esc - kOnes) & ~esc) | ((shift - kOnes) & ~shift)) & kHigh;
}

#if ZUM_SSE2
inline unsigned text_stops(__m128i v) {
  const __m128i esc = _mm_cmpeq_epi8(v, _mm_set1_epi8(0x1B));
  const __m128i shift = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xFE))), _mm_set1_epi8(0x0E));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(v, _mm_or_si128(esc, shift))));
}
#endif

// Eight bytes, the first in the lowest place whatever the byte order, so
// that borrows run from earlier bytes to later ones.
inline uint64_t load8(const unsigned char *s) {
  uint64_t w;
  std::memcpy(&w, s, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap64(w);
#endif
  return w;
}

// The index of the lowest byte of w whose bit 7 is set; w != 0.
inline size_t first_high(uint64_t w) { return static_cast<size_t>(__builtin_ctzll(w) >> 3); }

}  // namespace ascii_detail

// The length of the longest prefix of s[0, n) whose bytes are all below 0x80.
inline size_t ascii_span(const unsigned char *s, size_t n) {
  using namespace ascii_detail;
  if (n >= 16) {
#if ZUM_SSE2
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s))));
    if (m) return static_cast<size_t>(__builtin_ctz(m));
#else
    if (const uint64_t h = load8(s) & kHigh) return first_high(h);
    if (const uint64_t h = load8(s + 8) & kHigh) return 8 + first_high(h);
#endif
    return 16 + isa_kernels().ascii->span(s + 16, n - 16);
  }
  size_t i = 0;
  if (n >= 8) {
    if (const uint64_t h = load8(s) & kHigh) return first_high(h);
    i = 8;
  }
  while (i < n && s[i] < 0x80) ++i;
  return i;
}

// ascii_span(s, n), with those bytes written to out; out[len, n) may be
// written too. k: the level's (isa_kernels().ascii), fetched once by the caller.
inline size_t ascii_copy(const AsciiKernels &k, const unsigned char *s, size_t n, unsigned char *out) {
  using namespace ascii_detail;
#if ZUM_SSE2
  if (n >= 16 && k.sse2) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v);
    if (const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(v))) return static_cast<size_t>(__builtin_ctz(m));
    return 16 + k.copy(s + 16, n - 16, out + 16);
  }
#endif
  if (n >= 8) {
    const uint64_t w = load8(s);
    std::memcpy(out, s, 8);
    if (const uint64_t h = w & kHigh) return first_high(h);
    return 8 + k.copy(s + 8, n - 8, out + 8);
  }
  size_t i = 0;
  for (; i < n && s[i] < 0x80; ++i) out[i] = s[i];
  return i;
}

// ascii_copy that also stops at ESC, SO and SI.
inline size_t ascii_copy_text(const AsciiKernels &k, const unsigned char *s, size_t n, unsigned char *out) {
  using namespace ascii_detail;
#if ZUM_SSE2
  if (n >= 16 && k.sse2) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v);
    if (const unsigned m = text_stops(v)) return static_cast<size_t>(__builtin_ctz(m));
    return 16 + k.copy_text(s + 16, n - 16, out + 16);
  }
#endif
  if (n >= 8) {
    const uint64_t w = load8(s);
    std::memcpy(out, s, 8);
    if (const uint64_t h = text_stops(w)) return first_high(h);
    return 8 + k.copy_text(s + 8, n - 8, out + 8);
  }
  size_t i = 0;
  for (; i < n && s[i] < 0x80 && s[i] != 0x1B && (s[i] & 0xFE) != 0x0E; ++i) out[i] = s[i];
  return i;
}

}  // namespace zum_transcode
