// The ASCII runs of the transcoder in the forms that common code may hold
// (eight bytes a step, and SSE2 where the build has it). The AVX2 and
// AVX-512 forms live in their own units (ascii_span_avx2.cpp,
// ascii_span_avx512.cpp), built for their ISA; isa/isa.cpp holds them all.
#include "ascii_span.h"

namespace zum_transcode {

namespace {

using namespace ascii_detail;

size_t span_words(const unsigned char *s, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // Byte k of the word holds bits 8k to 8k+7, so a first high byte at k = 3 leaves bit 31 lowest
    // and 31 >> 3 gives 3.
    if (const uint64_t h = load8(s + i) & kHigh) return i + first_high(h);
  }
  while (i < n && s[i] < 0x80) ++i;
  return i;
}

size_t copy_words(const unsigned char *s, size_t n, unsigned char *out) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // Stored before the test, so bytes from the stop up to the end of the step land in out as
    // well; out needs room for n bytes, and only the returned count is valid.
    std::memcpy(out + i, s + i, 8);
    if (const uint64_t h = load8(s + i) & kHigh) return i + first_high(h);
  }
  for (; i < n && s[i] < 0x80; ++i) out[i] = s[i];
  return i;
}

size_t copy_text_words(const unsigned char *s, size_t n, unsigned char *out) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::memcpy(out + i, s + i, 8);
    // A borrow in text_stops can falsely mark bytes after a real stop, so only the lowest mark may
    // be used.
    if (const uint64_t h = text_stops(load8(s + i))) return i + first_high(h);
  }
  // Masking with 0xFE maps 0x0F to 0x0E, so one compare catches both SO and SI.
  for (; i < n && s[i] < 0x80 && s[i] != 0x1B && (s[i] & 0xFE) != 0x0E; ++i) out[i] = s[i];
  return i;
}


#if ZUM_SSE2
size_t span_sse2(const unsigned char *s, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
    // Bit k of the mask is the top bit of byte k: 0x0020 means five ASCII bytes come first.
    if (const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(v))) return i + static_cast<size_t>(__builtin_ctz(m));
  }
  return i + span_words(s + i, n - i);
}

size_t copy_sse2(const unsigned char *s, size_t n, unsigned char *out) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), v);
    if (const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(v))) return i + static_cast<size_t>(__builtin_ctz(m));
  }
  return i + copy_words(s + i, n - i, out + i);
}

size_t copy_text_sse2(const unsigned char *s, size_t n, unsigned char *out) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), v);
    if (const unsigned m = text_stops(v)) return i + static_cast<size_t>(__builtin_ctz(m));
  }
  // At most 15 bytes remain; the tail counts from its own start, hence the added i.
  return i + copy_text_words(s + i, n - i, out + i);
}

#endif

}  // namespace

// Without extern, a const at namespace scope would be local to this unit. The false flag keeps
// ascii_copy on its eight-byte first step.
extern const AsciiKernels kAsciiScalar = {false, span_words, copy_words, copy_text_words};
#if ZUM_SSE2
extern const AsciiKernels kAsciiSse2 = {true, span_sse2, copy_sse2, copy_text_sse2};
#endif

}  // namespace zum_transcode
