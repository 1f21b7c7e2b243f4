// AVX2 block kernels, 32 bytes a step. Built with -mavx2; run only when the
// CPU has it. The same method as kernels_avx512.cpp (read that first), with
// the masks moved between vector and bits by movemask and a bit spread, and
// the first bytes computed instead of looked up (AVX2 has no 128-entry byte
// look-up).
//
// The JIS kernels take a whole block too, however often the set changes in
// it. AVX2 cannot move bytes across the block by a variable amount, so each
// run of one set in the block (a segment) is loaded again from its own start
// in the input and stored at its place in the output, after the escape or
// past the escapes taken out; a later segment overwrites what an earlier
// store wrote past its end. Loaded from its start, a segment of pairs has its
// first bytes at the even places of the vector, so pairs convert within
// 16-bit lanes.
#if defined(__x86_64__) && !defined(ZUM_NO_SIMD)
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "block_kernels.h"

namespace {

constexpr size_t kBlock = 32;
constexpr uint32_t kEvenPlaces = 0x55555555u;

// The JIS kernels load a segment from any place in the block: 32 bytes from
// there must be input.
constexpr size_t kJisRead = 2 * kBlock;
// Escapes written for one block: at most one before each segment, and a
// block holds at most 22 (an ASCII byte and a pair by turns). The last
// segment's store may start 31 bytes into the block.
constexpr size_t kMaxEscapes = 22;
constexpr size_t kToJisRoom = kBlock - 1 + 3 * kMaxEscapes + kBlock;

inline __m256i splat(int b) { return _mm256_set1_epi8(static_cast<char>(b)); }

inline __m256i load(const unsigned char *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
inline void store(unsigned char *p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }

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

// First bytes in runs of bytes that can start a pair: those an even
// distance from the start of the run.
inline uint32_t first_bytes(uint32_t lead) {
  const uint32_t starts = lead & ~(lead << 1);
  const uint32_t odd_runs = (lead + (starts & kEvenPlaces)) & lead;
  return (lead & ~odd_runs & kEvenPlaces) | (odd_runs & ~kEvenPlaces);
}

// The pairs of a block of eight-bit input that starts at a character
// boundary, and how many of its bytes are ASCII that needs no action or
// whole pairs (31 when the last pair is cut by the end of the block).
struct Pairs {
  uint32_t first;
  size_t len;
};

template <bool kInSjis>
inline Pairs pairs_of(__m256i v, const Stops &stops) {
  uint32_t lead, trail;
  if (kInSjis) {
    lead = bits(_mm256_or_si256(in_range(v, 0x81, 0x9F), in_range(v, 0xE0, 0xEF)));
    trail = bits(_mm256_or_si256(in_range(v, 0x40, 0x7E), in_range(v, 0x80, 0xFC)));
  } else {
    lead = trail = bits(in_range(v, 0xA1, 0xFE));
  }
  const uint32_t first = first_bytes(lead);
  const uint32_t second = first << 1;
  // A byte outside the pairs that is 8-bit or acts; a first byte whose
  // second is no second byte (or is cut off by the end of the block).
  const uint32_t stop = (~(first | second) & stops.at(v)) | (first & ~(trail >> 1));
  return {first, stop ? static_cast<size_t>(__builtin_ctz(stop)) : kBlock};
}

template <bool kInSjis, bool kOutSjis>
size_t mixed(const unsigned char *in, size_t n, unsigned char *out, size_t room, const StopBytes &stop_bytes) {
  if (n < kBlock || room < kBlock + 3) return 0;  // before any set-up: short texts pay nothing
  const Stops stops(stop_bytes);
  const size_t limit = n < room ? n : room;
  size_t done = 0;
  while (limit - done >= kBlock) {
    const __m256i v = load(in + done);
    const Pairs pairs = pairs_of<kInSjis>(v, stops);
    const uint32_t first = pairs.first, second = first << 1;
    const size_t len = pairs.len;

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
    store(out + done, o);
    done += len;
    if (len < kBlock - 1) break;  // a cut pair (len 31) goes on in the next block
  }
  return done;
}

// EUC-JP pairs at the even places of v to Shift_JIS (the arithmetic of
// mixed<false, true>, with the first byte low in each 16-bit lane).
inline __m256i sjis_of_euc_pairs(__m256i v) {
  const __m256i half = _mm256_and_si256(_mm256_srli_epi16(_mm256_sub_epi8(v, splat(0x81)), 1), splat(0x7F));
  const __m256i s1 = _mm256_add_epi8(half, _mm256_blendv_epi8(splat(0xB1), splat(0x71), le(v, 0xDE)));
  const __m256i odd_row = _mm256_srai_epi16(_mm256_slli_epi16(v, 15), 15);
  const __m256i s2_even = _mm256_sub_epi8(v, splat(2));
  const __m256i s2_odd = _mm256_sub_epi8(_mm256_sub_epi8(v, splat(0x61)), ge(v, 0xE0));
  const __m256i s2 = _mm256_blendv_epi8(s2_even, s2_odd, odd_row);
  return _mm256_blendv_epi8(s2, s1, _mm256_set1_epi16(0x00FF));
}

// Shift_JIS pairs at the even places of v to EUC-JP (the arithmetic of
// mixed<true, false>).
inline __m256i euc_of_sjis_pairs(__m256i v) {
  const __m256i late = ge(v, 0x9F);
  __m256i e1 = _mm256_add_epi8(_mm256_add_epi8(v, v), _mm256_blendv_epi8(splat(0x1F), splat(0x9F), le(v, 0x9F)));
  e1 = _mm256_sub_epi8(e1, _mm256_srli_epi16(late, 8));  // the next row when the second byte is 9F or more
  __m256i e2 = _mm256_add_epi8(_mm256_add_epi8(v, splat(0x61)), ge(v, 0x80));
  e2 = _mm256_sub_epi8(e2, _mm256_and_si256(late, splat(0x5E)));
  return _mm256_blendv_epi8(e2, e1, _mm256_set1_epi16(0x00FF));
}

inline __m256i all_if(bool b) { return _mm256_set1_epi8(static_cast<char>(-static_cast<int>(b))); }

// A segment of JIS input loaded from its start: ASCII as it is, JIS X 0208
// pairs to EUC-JP or Shift_JIS.
template <bool kOutSjis>
inline __m256i from_jis(__m256i v, bool kanji) {
  const __m256i euc = _mm256_or_si256(v, _mm256_and_si256(all_if(kanji), splat(0x80)));
  return kOutSjis ? _mm256_blendv_epi8(v, sjis_of_euc_pairs(euc), all_if(kanji)) : euc;
}

// JIS input, a block at a time: the escapes that switch the set are found
// in the whole block, the set of every byte follows from them, and the
// segments between the escapes are stored one after another, each where the
// escapes before it leave it.
template <bool kOutSjis>
size_t jis_in(const unsigned char *in, size_t n, unsigned char *out, size_t room, const StopBytes &stop_bytes,
              JisRun &run) {
  if (n < kJisRead || room < kJisRead) return 0;  // before any set-up: short texts pay nothing
  const Stops stops(stop_bytes);
  size_t ip = 0, op = 0;
  while (n - ip >= kJisRead && room - op >= kJisRead) {
    const unsigned char *p = in + ip;
    const __m256i v = load(p), v1 = load(p + 1), v2 = load(p + 2);
    // Escapes that start in the first 30 bytes end inside the block; an ESC
    // in the last two is left for the next block.
    const uint32_t esc = bits(_mm256_cmpeq_epi8(v, splat(0x1B))) & 0x3FFFFFFFu;
    const __m256i final_b = _mm256_cmpeq_epi8(v2, splat('B'));
    const __m256i to_x0208 = _mm256_and_si256(_mm256_cmpeq_epi8(v1, splat('$')),
                                              _mm256_or_si256(final_b, _mm256_cmpeq_epi8(v2, splat('@'))));
    const __m256i to_roman = _mm256_and_si256(
        _mm256_cmpeq_epi8(v1, splat('(')),
        _mm256_or_si256(final_b, _mm256_or_si256(_mm256_cmpeq_epi8(v2, splat('J')), _mm256_cmpeq_epi8(v2, splat('H')))));
    const uint32_t to_kanji = esc & bits(to_x0208), to_ascii = esc & bits(to_roman);
    const uint32_t escapes = to_kanji | to_ascii;
    const uint32_t body = escapes | escapes << 1 | escapes << 2;
    // The set of each byte, one place up so that bit 0 holds the set before
    // the block: the places from an escape to the kanji set (or from bit 0)
    // up to the next escape to ASCII, by the carries of an addition.
    const uint64_t seeds = uint64_t{to_kanji} << 1 | (run.kanji ? 1 : 0);
    const uint64_t open = ~(uint64_t{to_ascii} << 1);
    const uint64_t in_kanji = seeds | (((open + seeds) ^ open ^ seeds) & open);
    const uint32_t kanji = static_cast<uint32_t>(in_kanji >> 1) & ~body;
    const uint32_t ascii = ~static_cast<uint32_t>(in_kanji >> 1) & ~body;
    // Bytes that end the block: an ASCII byte that acts or is 8-bit, a kanji
    // byte outside 21-7E, a first byte without its second.
    const uint32_t bad_kanji = kanji & ~bits(in_range(v, 0x21, 0x7E));
    const uint32_t pairs = kanji & ~bad_kanji;
    const uint32_t first = first_bytes(pairs);
    const uint32_t stop = (ascii & stops.at(v)) | bad_kanji | (first & ~(pairs >> 1));
    const size_t len = stop ? static_cast<size_t>(__builtin_ctz(stop)) : kBlock;
    if (len == 0) break;

    store(out + op, from_jis<kOutSjis>(v, run.kanji));
    uint32_t taken = escapes & (len == kBlock ? ~0u : (1u << len) - 1);
    size_t removed = 0;
    while (taken) {
      const unsigned at = static_cast<unsigned>(__builtin_ctz(taken));
      taken &= taken - 1;
      removed += 3;
      store(out + op + at + 3 - removed, from_jis<kOutSjis>(load(p + at + 3), to_kanji >> at & 1));
    }
    run.escapes += removed / 3;
    run.kanji = in_kanji >> len & 1;
    ip += len;
    op += len - removed;
    // A pair or an escape cut by the end of the block goes on in the next.
    if (len < kBlock - 2) break;
  }
  run.written = op;
  return ip;
}

// A segment of EUC-JP or Shift_JIS input loaded from its start, to JIS:
// ASCII as it is, pairs to their JIS X 0208 bytes.
template <bool kInSjis>
inline __m256i to_jis_bytes(__m256i v, bool kanji) {
  if (!kInSjis) return _mm256_and_si256(v, splat(0x7F));
  return _mm256_blendv_epi8(v, _mm256_and_si256(euc_of_sjis_pairs(v), splat(0x7F)), all_if(kanji));
}

// EUC-JP or Shift_JIS input to JIS, a block at a time: the pairs of the
// whole block are found as in mixed(), the set changes between them mark
// the segments, and each segment is stored after the escape that
// designates its set.
template <bool kInSjis>
size_t to_jis(const unsigned char *in, size_t n, unsigned char *out, size_t room, const StopBytes &stop_bytes,
              JisOut &st) {
  if (n < kJisRead || room < kToJisRoom) return 0;  // before any set-up: short texts pay nothing
  const Stops stops(stop_bytes);
  const uint32_t esc_ascii = 0x1Bu | uint32_t{'('} << 8 | uint32_t{st.ascii_final} << 16;
  const uint32_t esc_kanji = 0x1Bu | uint32_t{'$'} << 8 | uint32_t{st.kanji_final} << 16;
  size_t ip = 0, op = 0;
  while (n - ip >= kJisRead && room - op >= kToJisRoom) {
    const unsigned char *p = in + ip;
    const __m256i v = load(p);
    const Pairs pairs = pairs_of<kInSjis>(v, stops);
    const size_t len = pairs.len;
    if (len == 0) break;
    const uint32_t taken = len == kBlock ? ~0u : (1u << len) - 1;
    const uint32_t kanji = (pairs.first | pairs.first << 1) & taken;
    const bool was_kanji = st.charset == st.kanji_set;
    uint32_t changes = (kanji ^ (kanji << 1 | (was_kanji ? 1 : 0))) & taken;
    if (!was_kanji && st.charset != st.ascii_set) changes |= 1;  // no set in force: designate one

    store(out + op, to_jis_bytes<kInSjis>(v, was_kanji));
    size_t added = 0;
    while (changes) {
      const unsigned at = static_cast<unsigned>(__builtin_ctz(changes));
      changes &= changes - 1;
      const bool to_kanji = kanji >> at & 1;
      const uint32_t escape = to_kanji ? esc_kanji : esc_ascii;
      unsigned char *q = out + op + at + added;
      std::memcpy(q, &escape, 4);  // the fourth byte is overwritten by the segment
      added += 3;
      store(q + 3, to_jis_bytes<kInSjis>(load(p + at), to_kanji));
    }
    st.charset = kanji >> (len - 1) & 1 ? st.kanji_set : st.ascii_set;
    ip += len;
    op += len + added;
    if (len < kBlock - 1) break;  // a cut pair (len 31) goes on in the next block
  }
  st.written = op;
  return ip;
}

}  // namespace

extern const BlockKernels kAvx2Kernels = {
    true, ascii, {{mixed<false, false>, mixed<false, true>}, {mixed<true, false>, mixed<true, true>}},
    {jis_in<false>, jis_in<true>}, {to_jis<false>, to_jis<true>}};
#endif
