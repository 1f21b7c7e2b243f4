// The ASCII runs of the transcoder, 32 bytes a step. Built with -mavx2; run
// only when the CPU has it (isa/isa.cpp chooses).
#if defined(__x86_64__) && !defined(ZUM_NO_SIMD)
#include <immintrin.h>

#include <cstdint>

#include "ascii_kernels.h"

namespace zum_transcode {
namespace {

// Returns the index of the first byte at or above 0x80, or n if there is none. The movemask puts
// each byte's top bit at that byte's position, so the lowest set bit is the first stop: for 0x61
// 0x62 0xC3 the mask has bit 2 lowest and the result is i + 2.
size_t span(const unsigned char *s, size_t n) {
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i));
    if (const unsigned m = static_cast<unsigned>(_mm256_movemask_epi8(v))) return i + static_cast<size_t>(__builtin_ctz(m));
  }
  // Fewer than 32 bytes are left here, so one 16-byte step is enough and the byte loop gets at
  // most 15.
  if (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
    if (const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(v))) return i + static_cast<size_t>(__builtin_ctz(m));
    i += 16;
  }
  while (i < n && s[i] < 0x80) ++i;
  return i;
}

// Each vector is stored before it is tested, so up to 31 bytes past the returned count may be
// overwritten, though none past out + n. The caller needs n writable bytes and must count only the
// returned ones as copied.
size_t copy(const unsigned char *s, size_t n, unsigned char *out) {
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), v);
    if (const unsigned m = static_cast<unsigned>(_mm256_movemask_epi8(v))) return i + static_cast<size_t>(__builtin_ctz(m));
  }
  if (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), v);
    if (const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(v))) return i + static_cast<size_t>(__builtin_ctz(m));
    i += 16;
  }
  for (; i < n && s[i] < 0x80; ++i) out[i] = s[i];
  return i;
}

inline unsigned text_stops(__m128i v) {
  const __m128i esc = _mm_cmpeq_epi8(v, _mm_set1_epi8(0x1B));
  // Clearing the low bit lets one comparison catch both 0x0E and 0x0F.
  const __m128i shift = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xFE))), _mm_set1_epi8(0x0E));
  // The matches are 0xFF, so OR-ing them into v sets their top bits while bytes from 0x80 up keep
  // their own.
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(v, _mm_or_si128(esc, shift))));
}

inline unsigned text_stops(__m256i v) {
  const __m256i esc = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x1B));
  const __m256i shift =
      _mm256_cmpeq_epi8(_mm256_and_si256(v, _mm256_set1_epi8(static_cast<char>(0xFE))), _mm256_set1_epi8(0x0E));
  return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(v, _mm256_or_si256(esc, shift))));
}

size_t copy_text(const unsigned char *s, size_t n, unsigned char *out) {
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), v);
    if (const unsigned m = text_stops(v)) return i + static_cast<size_t>(__builtin_ctz(m));
  }
  if (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), v);
    if (const unsigned m = text_stops(v)) return i + static_cast<size_t>(__builtin_ctz(m));
    i += 16;
  }
  // This test must agree with text_stops, or the stopping point would depend on where in the run a
  // byte falls.
  for (; i < n && s[i] < 0x80 && s[i] != 0x1B && (s[i] & 0xFE) != 0x0E; ++i) out[i] = s[i];
  return i;
}

}  // namespace

// The order matters: copy and copy_text share a signature, so swapping them would still compile.
extern const AsciiKernels kAsciiAvx2 = {true, span, copy, copy_text};

}  // namespace zum_transcode
#endif
