// AVX2 block kernels, 32 bytes a step. Built with -mavx2; run only when the
// CPU has it. The same method as kernels_avx512.cpp (read that first), with
// the masks moved between vector and bits by movemask and a bit spread, and
// the first bytes computed instead of looked up (AVX2 has no 128-entry byte
// look-up).
#if defined(__x86_64__) && !defined(ZUM_NO_SIMD)
#include <immintrin.h>

#include <cstdint>

#include "block_kernels.h"

namespace {

constexpr size_t kBlock = 32;
constexpr uint32_t kEvenPlaces = 0x55555555u;

inline __m256i splat(int b) { return _mm256_set1_epi8(static_cast<char>(b)); }

inline uint32_t bits(__m256i mask) { return static_cast<uint32_t>(_mm256_movemask_epi8(mask)); }

// 0xFF in the bytes whose bit is set in m.
inline __m256i spread(uint32_t m) {
  const __m256i byte_of_bit = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                               2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
  const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
  const __m256i x = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(m)), byte_of_bit);
  return _mm256_cmpeq_epi8(_mm256_and_si256(x, bit), bit);
}

inline __m256i ge(__m256i v, int b) { return _mm256_cmpeq_epi8(_mm256_max_epu8(v, splat(b)), v); }
inline __m256i le(__m256i v, int b) { return _mm256_cmpeq_epi8(_mm256_min_epu8(v, splat(b)), v); }

inline __m256i in_range(__m256i v, int lo, int hi) { return le(_mm256_sub_epi8(v, splat(lo)), hi - lo); }

// The bytes that end a run: 8-bit ones, and those that act.
class Stops {
 public:
  explicit Stops(const StopBytes &s)
      : e0_(splat(s.extra[0])), e1_(splat(s.extra[1])), e2_(splat(s.extra[2])) {}

  uint32_t at(__m256i v) const {
    __m256i acts = _mm256_or_si256(_mm256_cmpeq_epi8(v, splat(0x1B)),
                                   _mm256_cmpeq_epi8(_mm256_and_si256(v, splat(0xFE)), splat(0x0E)));
    acts = _mm256_or_si256(acts, _mm256_or_si256(_mm256_cmpeq_epi8(v, e0_),
                                                 _mm256_or_si256(_mm256_cmpeq_epi8(v, e1_), _mm256_cmpeq_epi8(v, e2_))));
    return bits(_mm256_or_si256(v, acts));
  }

 private:
  __m256i e0_, e1_, e2_;
};

size_t ascii(const unsigned char *in, size_t n, unsigned char *out, size_t room, const StopBytes &stop_bytes) {
  if (n < kBlock || room < kBlock + 3) return 0;  // before any set-up: short texts pay nothing
  const Stops stops(stop_bytes);
  const size_t limit = n < room ? n : room;
  size_t done = 0;
  while (limit - done >= kBlock) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + done));
    const uint32_t stop = stops.at(v);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + done), v);
    if (stop) return done + static_cast<size_t>(__builtin_ctz(stop));
    done += kBlock;
  }
  return done;
}

template <bool kInSjis, bool kOutSjis>
size_t mixed(const unsigned char *in, size_t n, unsigned char *out, size_t room, const StopBytes &stop_bytes) {
  if (n < kBlock || room < kBlock + 3) return 0;  // before any set-up: short texts pay nothing
  const Stops stops(stop_bytes);
  const size_t limit = n < room ? n : room;
  size_t done = 0;
  while (limit - done >= kBlock) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + done));
    uint32_t lead, trail;
    if (kInSjis) {
      lead = bits(_mm256_or_si256(in_range(v, 0x81, 0x9F), in_range(v, 0xE0, 0xEF)));
      trail = bits(_mm256_or_si256(in_range(v, 0x40, 0x7E), in_range(v, 0x80, 0xFC)));
    } else {
      lead = trail = bits(in_range(v, 0xA1, 0xFE));
    }
    const uint32_t starts = lead & ~(lead << 1);
    const uint32_t odd_runs = (lead + (starts & kEvenPlaces)) & lead;
    const uint32_t first = (lead & ~odd_runs & kEvenPlaces) | (odd_runs & ~kEvenPlaces);
    const uint32_t second = first << 1;
    const uint32_t stop = (~(first | second) & stops.at(v)) | (first & ~(trail >> 1));
    const size_t len = stop ? static_cast<size_t>(__builtin_ctz(stop)) : kBlock;

    __m256i o = v;
    if (!kInSjis && kOutSjis) {
      // First byte: ((row - 1) >> 1) + 0x71 up to row 0x5E, + 0xB1 after.
      const __m256i half = _mm256_and_si256(_mm256_srli_epi16(_mm256_sub_epi8(v, splat(0x81)), 1), splat(0x7F));
      const __m256i s1 = _mm256_add_epi8(half, _mm256_blendv_epi8(splat(0xB1), splat(0x71), le(v, 0xDE)));
      const uint32_t odd_row_second = (first & bits(_mm256_slli_epi16(v, 7))) << 1;
      const __m256i s2_even = _mm256_sub_epi8(v, splat(2));
      const __m256i s2_odd = _mm256_sub_epi8(_mm256_sub_epi8(v, splat(0x61)), ge(v, 0xE0));
      o = _mm256_blendv_epi8(o, s1, spread(first));
      o = _mm256_blendv_epi8(o, s2_even, spread(second & ~odd_row_second));
      o = _mm256_blendv_epi8(o, s2_odd, spread(odd_row_second));
    } else if (kInSjis && !kOutSjis) {
      // First byte: 2 * s1 - 0xE1 (or - 0x161 from E0 on), one more when the
      // second byte is 9F or more, with bit 7 set (mod 256: + 0x9F or + 0x1F).
      __m256i e1 = _mm256_add_epi8(_mm256_add_epi8(v, v), _mm256_blendv_epi8(splat(0x1F), splat(0x9F), le(v, 0x9F)));
      const uint32_t next_row = (bits(ge(v, 0x9F)) & second) >> 1;
      e1 = _mm256_sub_epi8(e1, spread(next_row));
      __m256i e2 = _mm256_add_epi8(_mm256_add_epi8(v, splat(0x61)), ge(v, 0x80));
      e2 = _mm256_sub_epi8(e2, _mm256_and_si256(ge(v, 0x9F), splat(0x5E)));
      o = _mm256_blendv_epi8(o, e1, spread(first));
      o = _mm256_blendv_epi8(o, e2, spread(second));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + done), o);
    done += len;
    if (len < kBlock - 1) break;  // a cut pair (len 31) goes on in the next block
  }
  return done;
}

}  // namespace

extern const BlockKernels kAvx2Kernels = {
    true, ascii, {{mixed<false, false>, mixed<false, true>}, {mixed<true, false>, mixed<true, true>}}, {nullptr, nullptr},
    {nullptr, nullptr}};
#endif
