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

// The JIS kernels load a segment from any place in the block (or the byte
// after it): 32 bytes from there must be input.
constexpr size_t kJisRead = 2 * kBlock;
// Room for the stores of one block. JIS input: a segment's store starts at
// most 3 bytes past the block's output. JIS output: the escapes, at most one
// before each segment, and a block holds at most 22 segments (an ASCII byte
// and a pair by turns); the last store may start 3 bytes past them all.
constexpr size_t kJisInRoom = kBlock + 3 + kBlock + 5;
constexpr size_t kMaxEscapes = 22;
constexpr size_t kToJisRoom = kBlock + 3 * kMaxEscapes + 3 + kBlock + 3;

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

// JIS X 0208 pairs at the even places of v (the first byte low in each
// 16-bit lane) to Shift_JIS.
inline __m256i sjis_of_jis_pairs(__m256i v) {
  // First byte: (row + 1) / 2 + 0x70, and 0x40 more from row 5F on.
  const __m256i half = _mm256_and_si256(_mm256_srli_epi16(_mm256_add_epi8(v, splat(1)), 1), splat(0x7F));
  const __m256i s1 = _mm256_add_epi8(
      half, _mm256_add_epi8(splat(0x70), _mm256_and_si256(_mm256_cmpgt_epi8(v, splat(0x5E)), splat(0x40))));
  // Second byte: cell + 0x7E in even rows; cell + 0x1F, skipping 0x7F, in
  // odd ones (the row's low bit moved to the top of the second byte).
  const __m256i odd_add = _mm256_sub_epi8(splat(0x1F), _mm256_cmpgt_epi8(v, splat(0x5F)));
  const __m256i s2 = _mm256_add_epi8(v, _mm256_blendv_epi8(splat(0x7E), odd_add, _mm256_slli_epi16(v, 15)));
  return _mm256_blendv_epi8(s2, s1, _mm256_set1_epi16(0x00FF));
}

// Shift_JIS pairs at the even places of v to JIS X 0208 (the arithmetic of
// mixed<true, false> less 0x80).
inline __m256i jis_of_sjis_pairs(__m256i v) {
  const __m256i late = ge(v, 0x9F);
  __m256i j1 = _mm256_add_epi8(_mm256_add_epi8(v, v), _mm256_blendv_epi8(splat(0x9F), splat(0x1F), le(v, 0x9F)));
  j1 = _mm256_sub_epi8(j1, _mm256_srli_epi16(late, 8));  // the next row when the second byte is 9F or more
  __m256i j2 = _mm256_add_epi8(_mm256_sub_epi8(v, splat(0x1F)), ge(v, 0x80));
  j2 = _mm256_sub_epi8(j2, _mm256_and_si256(late, splat(0x5E)));
  return _mm256_blendv_epi8(j2, j1, _mm256_set1_epi16(0x00FF));
}

inline __m256i all_if(bool b) { return _mm256_set1_epi8(static_cast<char>(-static_cast<int>(b))); }

// First bytes in runs of bytes that can start a pair, as first_bytes(), in
// a block whose byte 0 is the second byte of a pair begun in the block
// before when `mid` is set: that first byte counts as one more place in front.
inline uint32_t first_bytes_after(uint32_t lead, bool mid) {
  constexpr uint64_t kEven = 0x5555555555555555ull;
  const uint64_t q = uint64_t{lead} << 1 | (mid ? 1 : 0);
  const uint64_t starts = q & ~(q << 1);
  const uint64_t odd_runs = (q + (starts & kEven)) & q;
  return static_cast<uint32_t>(((q & ~odd_runs & kEven) | (odd_runs & ~kEven)) >> 1);
}

// Where a segment's bytes go, the bytes, and (JIS output) the escape before them.
struct Segment {
  size_t to;
  __m256i bytes;
  uint32_t escape;
};

inline uint32_t below(size_t place) { return place >= 32 ? ~0u : (1u << place) - 1; }

// The place of the lowest bit of m, or 32 when there is none.
inline unsigned lowest(uint32_t m) { return static_cast<unsigned>(__builtin_ctzll(uint64_t{m} | uint64_t{1} << 32)); }

// A segment of JIS input loaded from its start, to EUC-JP: ASCII as it is,
// JIS X 0208 pairs with bit 7 set.
inline __m256i euc_of_jis(__m256i v, bool kanji) {
  return _mm256_or_si256(v, _mm256_and_si256(all_if(kanji), splat(0x80)));
}

// Shift_JIS pairs, either way, cost more to convert than a segment costs to
// move: the pairs of a block are converted once at each parity, and each
// segment of pairs is loaded from the copy of its parity.
template <__m256i (*kConvert)(__m256i)>
class PairsAtBothParities {
 public:
  PairsAtBothParities() { std::memset(this, 0, sizeof *this); }  // what is read past the block is defined

  // The block at p, whose byte 0 is the second byte of a pair when `mid`.
  void convert(const unsigned char *p, bool mid) {
    odd_from_ = mid ? -1 : 1;
    store(even_, kConvert(load(p)));
    store(odd_, kConvert(load(p + odd_from_)));
  }

  // The converted bytes of a segment of pairs from byte `at` of the block
  // (-1 to 32).
  const unsigned char *at(ptrdiff_t at) const { return at & 1 ? odd_ + (at - odd_from_) : even_ + at; }

 private:
  alignas(32) unsigned char even_[2 * kBlock];
  alignas(32) unsigned char odd_[2 * kBlock];
  ptrdiff_t odd_from_;
};

// JIS input, a block at a time on a fixed grid: the escapes that switch the
// set are found in the whole block, the set of every byte follows from them
// by the carries of an addition, and the segments between the escapes are
// stored one after another, each where the escapes before it leave it. A
// pair or an escape cut by the end of the block is carried into the next
// one (`mid`, `skip`), and given back if the run ends there.
template <bool kOutSjis>
size_t jis_in(const unsigned char *in, size_t n, unsigned char *out, size_t room, const StopBytes &stop_bytes,
              JisRun &run) {
  if (n < kJisRead || room < kJisInRoom) return 0;  // before any set-up: short texts pay nothing
  const Stops stops(stop_bytes);
  PairsAtBothParities<sjis_of_jis_pairs> sjis;
  // A segment from byte `at` of the block at p, in the kanji set or not.
  auto segment_at = [&sjis](const unsigned char *p, ptrdiff_t at, bool kanji) {
    if (kOutSjis) return load(kanji ? sjis.at(at) : p + at);
    return euc_of_jis(load(p + at), kanji);
  };
  bool kanji_set = run.kanji;  // the set in force at byte 0 of the block
  bool mid = false;            // byte 0 is the second byte of a pair taken with the block before
  unsigned skip = 0;           // bytes 0 to skip - 1 end an escape taken with the block before
  size_t ip = 0, op = 0, escapes_taken = 0;
  while (n - ip >= kJisRead && room - op >= kJisInRoom) {
    const unsigned char *p = in + ip;
    const __m256i v = load(p), v1 = load(p + 1), v2 = load(p + 2);
    const __m256i final_b = _mm256_cmpeq_epi8(v2, splat('B'));
    const __m256i to_x0208 = _mm256_and_si256(_mm256_cmpeq_epi8(v1, splat('$')),
                                              _mm256_or_si256(final_b, _mm256_cmpeq_epi8(v2, splat('@'))));
    const __m256i to_roman = _mm256_and_si256(
        _mm256_cmpeq_epi8(v1, splat('(')),
        _mm256_or_si256(final_b, _mm256_or_si256(_mm256_cmpeq_epi8(v2, splat('J')), _mm256_cmpeq_epi8(v2, splat('H')))));
    const uint32_t esc = bits(_mm256_cmpeq_epi8(v, splat(0x1B)));
    const uint32_t to_kanji = esc & bits(to_x0208), to_ascii = esc & bits(to_roman);
    const uint32_t escapes = to_kanji | to_ascii;
    // Whole escapes are three bytes or more apart: no carries here.
    const uint64_t body = uint64_t{escapes} * 7;
    const uint32_t data = ~static_cast<uint32_t>(body) & ~below(skip);
    // The places in the kanji set: from an escape to it up to the next
    // escape to ASCII, and before the first escape the set in force.
    const uint32_t open = ~to_ascii;
    const uint32_t after_kanji = to_kanji | (((open + to_kanji) ^ open ^ to_kanji) & open);
    const uint32_t in_kanji = after_kanji | (((escapes & (0u - escapes)) - 1) & (0u - kanji_set));
    const uint32_t kanji = in_kanji & data, ascii = ~in_kanji & data;
    // Bytes that end the run: an ASCII byte that acts or is 8-bit, a kanji
    // byte outside 21-7E, a first byte without its second.
    const uint32_t bad_kanji = kanji & ~bits(in_range(v, 0x21, 0x7E));
    const uint32_t pairs = kanji & ~bad_kanji;
    const uint32_t first = first_bytes_after(pairs, mid);
    const uint64_t seconds = uint64_t{pairs} | uint64_t{static_cast<unsigned char>(p[kBlock] - 0x21) <= 0x7E - 0x21} << 32;
    const uint32_t stop = (ascii & stops.at(v)) | bad_kanji | (first & ~static_cast<uint32_t>(seconds >> 1));
    const size_t take = stop ? static_cast<size_t>(__builtin_ctz(stop)) : kBlock;

    // The segment in force at byte 0 (from the first byte of its pair),
    // then the one after each escape. Two segments always, so that most
    // blocks take no branch that depends on the text (one without an escape
    // is stored past everything written), and both loaded before the first
    // store: a load after a store to an unknown place may wait for it.
    uint32_t rest = escapes & below(take);
    size_t removed = skip;
    auto next_segment = [&] {
      const unsigned at = lowest(rest);
      removed += rest ? 3 : 0;
      rest &= rest - 1;
      const unsigned from = at + 3 < kBlock ? at + 3 : kBlock;
      return Segment{op + at + 3 - removed, segment_at(p, from, uint64_t{to_kanji} >> at & 1), 0};
    };
    if (kOutSjis) sjis.convert(p, mid);
    const __m256i head = segment_at(p, static_cast<ptrdiff_t>(skip) - mid, kanji_set);
    const Segment s1 = next_segment(), s2 = next_segment();
    store(out + op - mid, head);
    store(out + s1.to, s1.bytes);
    store(out + s2.to, s2.bytes);
    while (rest) {
      const Segment s = next_segment();
      store(out + s.to, s.bytes);
    }

    if (stop) {
      ip += take;
      op += static_cast<size_t>(__builtin_popcount(data & below(take)));
      escapes_taken += static_cast<size_t>(__builtin_popcount(escapes & below(take)));
      kanji_set = in_kanji >> take & 1;
      mid = false;
      skip = 0;
      break;
    }
    ip += kBlock;
    op += static_cast<size_t>(__builtin_popcount(data));
    escapes_taken += static_cast<size_t>(__builtin_popcount(escapes));
    kanji_set = in_kanji >> 31;
    mid = first >> 31;
    skip = static_cast<unsigned>(__builtin_popcountll(body >> 32));
  }
  // A pair cut by the end of the last block is left to the caller; the
  // rest of a cut escape, checked with that block, is taken.
  ip = ip - mid + skip;
  op -= mid;
  run.kanji = kanji_set;
  run.escapes += escapes_taken;
  run.written = op;
  return ip;
}

// EUC-JP or Shift_JIS input to JIS, a block at a time on a fixed grid: the
// pairs of the whole block are found as in mixed(), the set changes between
// them mark the segments, and each segment is stored after the escape that
// designates its set. A pair cut by the end of the block is carried into
// the next one (`mid`), and given back if the run ends there.
template <bool kInSjis>
size_t to_jis(const unsigned char *in, size_t n, unsigned char *out, size_t room, const StopBytes &stop_bytes,
              JisOut &st) {
  if (n < kJisRead || room < kToJisRoom) return 0;  // before any set-up: short texts pay nothing
  const Stops stops(stop_bytes);
  const uint32_t esc_ascii = 0x1Bu | uint32_t{'('} << 8 | uint32_t{st.ascii_final} << 16;
  const uint32_t esc_kanji = 0x1Bu | uint32_t{'$'} << 8 | uint32_t{st.kanji_final} << 16;
  PairsAtBothParities<jis_of_sjis_pairs> jis;
  auto segment_at = [&jis](const unsigned char *p, ptrdiff_t at, bool kanji) {
    if (kInSjis) return load(kanji ? jis.at(at) : p + at);
    return _mm256_and_si256(load(p + at), splat(0x7F));
  };
  bool kanji_set = st.charset == st.kanji_set;  // the output's set before byte 0 of the block
  // No set in force yet: the first byte taken designates one.
  uint32_t designate = !kanji_set && st.charset != st.ascii_set ? 1 : 0;
  bool mid = false;  // byte 0 is the second byte of a pair taken with the block before
  size_t ip = 0, op = 0;
  while (n - ip >= kJisRead && room - op >= kToJisRoom) {
    const unsigned char *p = in + ip;
    const __m256i v = load(p);
    const unsigned char next = p[kBlock];
    uint32_t lead, trail, next_trail;
    if (kInSjis) {
      lead = bits(_mm256_or_si256(in_range(v, 0x81, 0x9F), in_range(v, 0xE0, 0xEF)));
      trail = bits(_mm256_or_si256(in_range(v, 0x40, 0x7E), in_range(v, 0x80, 0xFC)));
      next_trail = static_cast<unsigned char>(next - 0x40) <= 0x7E - 0x40 || static_cast<unsigned char>(next - 0x80) <= 0xFC - 0x80;
    } else {
      lead = trail = bits(in_range(v, 0xA1, 0xFE));
      next_trail = static_cast<unsigned char>(next - 0xA1) <= 0xFE - 0xA1;
    }
    const uint32_t first = first_bytes_after(lead, mid);
    const uint32_t kanji = first | first << 1 | (mid ? 1 : 0);
    const uint64_t seconds = uint64_t{trail} | uint64_t{next_trail} << 32;
    // A byte outside the pairs that is 8-bit or acts; a first byte whose
    // second is no second byte.
    const uint32_t stop = (~kanji & stops.at(v)) | (first & ~static_cast<uint32_t>(seconds >> 1));
    const size_t take = stop ? static_cast<size_t>(__builtin_ctz(stop)) : kBlock;
    uint32_t rest = ((kanji ^ (kanji << 1 | (kanji_set ? 1 : 0))) | designate) & below(take);

    // The segment in force at byte 0 (from the first byte of its pair),
    // then each after its escape; two always, as in jis_in().
    size_t added = 0;
    auto next_segment = [&] {
      const unsigned at = lowest(rest);
      const bool to_kanji = uint64_t{kanji} >> at & 1;
      const Segment s{op + at + added, segment_at(p, at, to_kanji), to_kanji ? esc_kanji : esc_ascii};
      added += rest ? 3 : 0;
      rest &= rest - 1;
      return s;
    };
    auto put = [&](const Segment &s) {
      std::memcpy(out + s.to, &s.escape, 4);  // the fourth byte is overwritten by the segment
      store(out + s.to + 3, s.bytes);
    };
    if (kInSjis) jis.convert(p, mid);
    const __m256i head = segment_at(p, -static_cast<ptrdiff_t>(mid), kanji_set);
    const Segment s1 = next_segment(), s2 = next_segment();
    store(out + op - mid, head);
    put(s1);
    put(s2);
    while (rest) put(next_segment());

    if (stop) {
      ip += take;
      op += take + added;
      if (take) {
        kanji_set = kanji >> (take - 1) & 1;
        designate = 0;
      }
      mid = false;
      break;
    }
    ip += kBlock;
    op += kBlock + added;
    kanji_set = kanji >> 31;
    designate = 0;
    mid = first >> 31;
  }
  // A pair cut by the end of the last block is left to the caller.
  ip -= mid;
  op -= mid;
  if (!designate) st.charset = kanji_set ? st.kanji_set : st.ascii_set;
  st.written = op;
  return ip;
}

// JIS input a segment at a time (the method of kernels_avx512.cpp): the
// bytes up to the next escape, all of one set, from one 32-byte load; then
// the escape is taken and the next segment loaded from just after it.
template <bool kOutSjis>
size_t jis_in_segments(const unsigned char *in, size_t n, unsigned char *out, size_t room,
                       const StopBytes &stop_bytes, JisRun &run) {
  if (n < kBlock || room < kBlock + 3) return 0;  // before any set-up: short texts pay nothing
  const Stops stops(stop_bytes);
  bool kanji = run.kanji;
  size_t ip = 0, op = 0, escapes = 0;
  while (n - ip >= kBlock && room - op >= kBlock) {
    const __m256i v = load(in + ip);
    size_t len;
    if (kanji) {
      const uint32_t other = ~bits(in_range(v, 0x21, 0x7E));
      const size_t bytes = other ? static_cast<size_t>(__builtin_ctz(other)) : kBlock;
      len = bytes & ~size_t{1};  // whole pairs only
      store(out + op, kOutSjis ? sjis_of_jis_pairs(v) : _mm256_or_si256(v, splat(0x80)));
      ip += len;
      op += len;
      if (len != bytes) break;  // a lone byte of a pair
    } else {
      const uint32_t stop = stops.at(v);
      len = stop ? static_cast<size_t>(__builtin_ctz(stop)) : kBlock;
      store(out + op, v);
      ip += len;
      op += len;
    }
    if (len == kBlock) continue;
    // The segment ends at in[ip]: an escape that switches the set, or
    // anything else, which is left to the caller.
    if (n - ip < 3 || in[ip] != 0x1B) break;
    const unsigned char i1 = in[ip + 1], f = in[ip + 2];
    if (i1 == '$' && (f == 'B' || f == '@')) {
      kanji = true;
    } else if (i1 == '(' && (f == 'B' || f == 'J' || f == 'H')) {
      kanji = false;
    } else {
      break;
    }
    ip += 3;
    ++escapes;
  }
  run.kanji = kanji;
  run.escapes += escapes;
  run.written = op;
  return ip;
}

// EUC-JP or Shift_JIS input to JIS a segment at a time (the method of
// kernels_avx512.cpp).
template <bool kInSjis>
size_t to_jis_segments(const unsigned char *in, size_t n, unsigned char *out, size_t room,
                       const StopBytes &stop_bytes, JisOut &st) {
  if (n < kBlock || room < kBlock + 3) return 0;  // before any set-up: short texts pay nothing
  const Stops stops(stop_bytes);
  int charset = st.charset;
  size_t ip = 0, op = 0;
  while (n - ip >= kBlock && room - op >= kBlock + 3) {
    const __m256i v = load(in + ip);
    const uint32_t not_ascii = stops.at(v);
    size_t len;
    if (!(not_ascii & 1)) {
      len = not_ascii ? static_cast<size_t>(__builtin_ctz(not_ascii)) : kBlock;
      if (charset != st.ascii_set) {
        out[op] = 0x1B;
        out[op + 1] = '(';
        out[op + 2] = st.ascii_final;
        op += 3;
        charset = st.ascii_set;
      }
      store(out + op, v);
    } else {
      // Pairs from the start of the load: a first byte at each even place.
      uint32_t pairs;
      if (kInSjis) {
        pairs = bits(_mm256_or_si256(in_range(v, 0x81, 0x9F), in_range(v, 0xE0, 0xEF))) &
                (bits(_mm256_or_si256(in_range(v, 0x40, 0x7E), in_range(v, 0x80, 0xFC))) >> 1);
      } else {
        const uint32_t h = bits(in_range(v, 0xA1, 0xFE));
        pairs = h & (h >> 1);
      }
      const uint32_t end_of_pairs = ~pairs & kEvenPlaces;
      len = end_of_pairs ? static_cast<size_t>(__builtin_ctz(end_of_pairs)) : kBlock;
      if (len == 0) break;
      if (charset != st.kanji_set) {
        out[op] = 0x1B;
        out[op + 1] = '$';
        out[op + 2] = st.kanji_final;
        op += 3;
        charset = st.kanji_set;
      }
      store(out + op, kInSjis ? jis_of_sjis_pairs(v) : _mm256_and_si256(v, splat(0x7F)));
    }
    ip += len;
    op += len;
  }
  st.charset = charset;
  st.written = op;
  return ip;
}

}  // namespace

extern const BlockKernels kAvx2Kernels = {
    true, ascii, {{mixed<false, false>, mixed<false, true>}, {mixed<true, false>, mixed<true, true>}},
    {jis_in<false>, jis_in<true>}, {to_jis<false>, to_jis<true>}};
#endif
