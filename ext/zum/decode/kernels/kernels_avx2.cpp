// AVX2 block kernels, 32 bytes a step. Built with -mavx2; run only when the
// CPU has it. The same method as kernels_avx512.cpp (read that first), with
// the masks moved between vector and bits by movemask and a bit spread, and
// the first bytes computed instead of looked up (AVX2 has no 128-entry byte
// look-up).
//
// The JIS kernels take a segment (the bytes between two escapes, all of
// one set) per load, as kernels_avx512.cpp does. A form that took a whole
// block however often the set changed in it, loading each segment again
// from its own start (AVX2 cannot move bytes across the vector by a
// variable amount), ran slower here: with a switch every 22 bytes or so
// the work of finding every segment of a 32-byte block cost more than the
// branches it saved.
#if defined(__x86_64__) && !defined(ZUM_NO_SIMD)
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "block_kernels.h"
#include "euc_jp.h"
#include "shift_jis.h"

namespace {

constexpr size_t kBlock = 32;
constexpr uint32_t kEvenPlaces = 0x55555555u;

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

using L = zum_codec::Avx2Lanes;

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

inline uint32_t below(size_t len) { return len >= kBlock ? ~uint32_t{0} : (uint32_t{1} << len) - 1; }

// The kernels without a map: every pair they can convert is carried.
struct NoCheck {
  static constexpr bool kChecks = false;
  uint32_t missing(__m256i, const unsigned char *, uint32_t) const { return 0; }
  int escape(const unsigned char *in, size_t n) const { return kernel_jis_escape(in, n); }
};

// The kernels with a map (PairMap): the range of second bytes of each first
// byte's row looked up for all 32 places at once, in the 16-entry shuffles
// of the groups of rows that hold first bytes (rows 0x10 * g .. + 0x0F: 21-7E
// for EUC-JP and JIS, 01-1F and 60-6F for Shift_JIS), one chosen per byte by
// blends on bits 4-6 of the row; only the pairs outside their range are
// looked up in the map's bits.
template <bool kSjisRows>
class MapCheck {
 public:
  static constexpr bool kChecks = true;

  explicit MapCheck(const PairMap &m) : map_(m) {
    for (int g = 0; g < 8; ++g) {
      lo_[g] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(m.row_lo + 16 * g)));
      hi_[g] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(m.row_hi + 16 * g)));
    }
  }

  // Of the pairs whose first bytes `firsts` marks in v (at `block`), the
  // lowest the map lacks, as a one-bit mask; 0 when it holds them all.
  uint32_t missing(__m256i v, const unsigned char *block, uint32_t firsts) const {
    // The byte one place on: the second byte of the pair at each place.
    const __m256i second = _mm256_alignr_epi8(_mm256_permute2x128_si256(v, v, 0x81), v, 1);
    const Row row(v);
    const __m256i lo = row.entry(lo_), hi = row.entry(hi_);
    const __m256i in_row = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(second, lo), second),
                                            _mm256_cmpeq_epi8(_mm256_min_epu8(second, hi), second));
    const uint32_t outside = firsts & ~bits(in_row);
    return outside ? static_cast<uint32_t>(first_missing(map_, block, outside)) : 0;
  }

  int escape(const unsigned char *in, size_t n) const { return checked_jis_escape(in, n, map_); }

 private:
  // The low nibble of each byte, and its bits 4, 5 and 6 at bit 7 (where
  // blendv reads them).
  struct Row {
    explicit Row(__m256i v)
        : low(_mm256_and_si256(v, splat(0x0F))),
          bit4(_mm256_slli_epi16(v, 3)),
          bit5(_mm256_slli_epi16(v, 2)),
          bit6(_mm256_slli_epi16(v, 1)) {}

    __m256i at(const __m256i (&t)[8], int g) const { return _mm256_shuffle_epi8(t[g], low); }
    __m256i pick(__m256i clear, __m256i set, __m256i bit) const { return _mm256_blendv_epi8(clear, set, bit); }

    __m256i entry(const __m256i (&t)[8]) const {
      if (kSjisRows) return pick(pick(at(t, 0), at(t, 1), bit4), at(t, 6), bit6);
      const __m256i upper = pick(pick(at(t, 4), at(t, 5), bit4), pick(at(t, 6), at(t, 7), bit4), bit5);
      return pick(pick(at(t, 2), at(t, 3), bit4), upper, bit6);
    }

    __m256i low, bit4, bit5, bit6;
  };

  const PairMap &map_;
  __m256i lo_[8], hi_[8];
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

// After a block of mixed(): true, with `done` moved on by a constant, when
// the block was taken whole (stop 0) or but for a pair cut by its end (only
// the last bit set; the pair goes on in the next block). Branches, not the
// count of the bytes taken: predicted, they let the next block's load start
// before this block's masks are known, which a count would make it wait for
// (on ASCII-heavy text that wait made this kernel slower than SSE2).
inline bool next_block(uint32_t stop, size_t &done) {
  if (__builtin_expect(stop == 0, 1)) {
    __asm__("");  // keeps it a branch (no conditional move)
    done += kBlock;
    return true;
  }
  if (stop == uint32_t{1} << (kBlock - 1)) {
    __asm__("");
    done += kBlock - 1;
    return true;
  }
  return false;
}

template <bool kInSjis, bool kOutSjis, class Check>
size_t mixed_run(const unsigned char *in, size_t n, unsigned char *out, size_t room, const StopBytes &stop_bytes,
                 const Check &check) {
  if (n < kBlock || room < kBlock + 3) return 0;  // before any set-up: short texts pay nothing
  const Stops stops(stop_bytes);
  const size_t limit = n < room ? n : room;
  size_t done = 0;
  while (limit - done >= kBlock) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + done));
    const uint32_t acting = stops.at(v);
    // A block of ASCII that needs no action, taken whole without the work
    // on pairs below (on ASCII-heavy text that work made this kernel slower
    // than SSE2's ASCII steps).
    if (__builtin_expect(acting == 0, 1)) {
      __asm__("");  // keeps it a branch
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + done), v);
      done += kBlock;
      continue;
    }
    uint32_t lead, trail;
    if (kInSjis) {
      lead = bits(zum_codec::sjis_lead_lanes<L>(v));
      trail = bits(zum_codec::sjis_trail_lanes<L>(v));
    } else {
      lead = trail = bits(zum_codec::euc_byte_lanes<L>(v));
    }
    const uint32_t starts = lead & ~(lead << 1);
    const uint32_t odd_runs = (lead + (starts & kEvenPlaces)) & lead;
    const uint32_t first = (lead & ~odd_runs & kEvenPlaces) | (odd_runs & ~kEvenPlaces);
    const uint32_t second = first << 1;
    // A pair the map lacks stops it too (a pair cut off is checked in the next block).
    uint32_t stop = (~(first | second) & acting) | (first & ~(trail >> 1));
    if (Check::kChecks) stop |= check.missing(v, in + done, first & ~(uint32_t{1} << 31));

    __m256i o = v;
    // The pairs sit anywhere, so the lane forms of shift_jis.h are placed
    // by the masks of first and second bytes.
    if (!kInSjis && kOutSjis) {
      // The row of a first byte is odd in bit 0 (moved to bit 7, where movemask reads it).
      const uint32_t odd_row_second = (first & bits(_mm256_slli_epi16(v, 7))) << 1;
      o = L::where(spread(first), zum_codec::sjis_lead_of_euc_row<L>(v), o);
      o = L::where(spread(second & ~odd_row_second), zum_codec::sjis_even_trail_of_euc_cell<L>(v), o);
      o = L::where(spread(odd_row_second), zum_codec::sjis_odd_trail_of_euc_cell<L>(v), o);
    } else if (kInSjis && !kOutSjis) {
      const uint32_t next_row = (bits(zum_codec::sjis_next_row_lanes<L>(v)) & second) >> 1;
      const __m256i e1 = _mm256_sub_epi8(zum_codec::euc_row_of_sjis_lead<L>(v), spread(next_row));
      o = L::where(spread(first), e1, o);
      o = L::where(spread(second), zum_codec::euc_cell_of_sjis_trail<L>(v), o);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + done), o);
    if (next_block(stop, done)) continue;
    done += static_cast<size_t>(__builtin_ctz(stop));
    break;
  }
  return done;
}

template <bool kInSjis, bool kOutSjis>
size_t mixed(const unsigned char *in, size_t n, unsigned char *out, size_t room, const StopBytes &stops) {
  return mixed_run<kInSjis, kOutSjis>(in, n, out, room, stops, NoCheck{});
}

template <bool kInSjis, bool kOutSjis>
size_t mixed_checked(const unsigned char *in, size_t n, unsigned char *out, size_t room, const StopBytes &stops,
                     const PairMap &map) {
  return mixed_run<kInSjis, kOutSjis>(in, n, out, room, stops, MapCheck<kInSjis>(map));
}

// JIS X 0208 pairs at the even places of v (the first byte low in each
// 16-bit lane) to Shift_JIS, and back.
inline __m256i sjis_of_jis_pairs(__m256i v) { return zum_codec::sjis_of_euc_pairs<L>(_mm256_or_si256(v, splat(0x80))); }
inline __m256i jis_of_sjis_pairs(__m256i v) { return _mm256_and_si256(zum_codec::euc_of_sjis_pairs<L>(v), splat(0x7F)); }

// JIS input, a segment at a time: the bytes up to the next escape, all of
// one set, from one 32-byte load; then the escape is taken and the next
// segment loaded from just after it. The set and the counts are kept in
// locals: a store through `out` may alias `run`, which would otherwise be
// written and read back at every segment.
template <bool kOutSjis, class Check>
size_t jis_in_run(const unsigned char *in, size_t n, unsigned char *out, size_t room, const StopBytes &stop_bytes,
                  const Check &check, JisRun &run) {
  if (n < kBlock || room < kBlock + 3) return 0;  // before any set-up: short texts pay nothing
  const Stops stops(stop_bytes);
  bool kanji = run.kanji;
  size_t ip = 0, op = 0, escapes = 0;
  while (n - ip >= kBlock && room - op >= kBlock) {
    const __m256i v = load(in + ip);
    size_t len;
    if (kanji) {
      const uint32_t other = ~bits(L::in_range(v, zum_codec::kJisByteRange));
      const size_t bytes = other ? static_cast<size_t>(__builtin_ctz(other)) : kBlock;
      len = bytes & ~size_t{1};  // whole pairs only
      bool ends = len != bytes;  // at a lone byte of a pair
      if (Check::kChecks) {
        const uint32_t lacked = check.missing(v, in + ip, kEvenPlaces & below(len));
        if (lacked) {
          len = static_cast<size_t>(__builtin_ctz(lacked));
          ends = true;
        }
      }
      store(out + op, kOutSjis ? sjis_of_jis_pairs(v) : _mm256_or_si256(v, splat(0x80)));
      ip += len;
      op += len;
      if (ends) break;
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
    const int escape_kanji = check.escape(in + ip, n - ip);
    if (escape_kanji < 0) break;
    kanji = escape_kanji;
    ip += 3;
    ++escapes;
  }
  run.kanji = kanji;
  run.escapes += escapes;
  run.written = op;
  return ip;
}

template <bool kOutSjis>
size_t jis_in(const unsigned char *in, size_t n, unsigned char *out, size_t room, const StopBytes &stops,
              JisRun &run) {
  return jis_in_run<kOutSjis>(in, n, out, room, stops, NoCheck{}, run);
}

template <bool kOutSjis>
size_t jis_in_checked(const unsigned char *in, size_t n, unsigned char *out, size_t room, const StopBytes &stops,
                      const PairMap &map, JisRun &run) {
  return jis_in_run<kOutSjis>(in, n, out, room, stops, MapCheck<false>(map), run);
}

// EUC-JP or Shift_JIS input to JIS, a segment at a time: the longest run of
// ASCII, or of pairs, at the start of a 32-byte load, after the escape that
// designates its set when the output has the other one (the state in
// locals, as in jis_in()).
template <bool kInSjis, class Check>
size_t to_jis_run(const unsigned char *in, size_t n, unsigned char *out, size_t room, const StopBytes &stop_bytes,
                  const Check &check, JisOut &st) {
  if (n < kBlock || room < kBlock + 3) return 0;  // before any set-up: short texts pay nothing
  const Stops stops(stop_bytes);
  const int ascii_set = st.ascii_set, kanji_set = st.kanji_set;
  // The designations as words: four bytes stored, the fourth overwritten by the segment after.
  const uint32_t esc_ascii = zum_codec::jis_escape_word(st.ascii_escape);
  const uint32_t esc_kanji = zum_codec::jis_escape_word(st.kanji_escape);
  int charset = st.charset;
  size_t ip = 0, op = 0;
  while (n - ip >= kBlock && room - op >= kBlock + 3) {
    const __m256i v = load(in + ip);
    const uint32_t not_ascii = stops.at(v);
    size_t len;
    if (!(not_ascii & 1)) {
      if (charset != ascii_set) {
        std::memcpy(out + op, &esc_ascii, 4);
        op += 3;
        charset = ascii_set;
      }
      store(out + op, v);
      // A block of ASCII moves on by a constant, in a predicted branch (as
      // next_block() does for mixed()).
      if (__builtin_expect(not_ascii == 0, 1)) {
        __asm__("");
        ip += kBlock;
        op += kBlock;
        continue;
      }
      len = static_cast<size_t>(__builtin_ctz(not_ascii));
    } else {
      // Pairs from the start of the load: a first byte at each even place.
      uint32_t pairs;
      if (kInSjis) {
        pairs = bits(zum_codec::sjis_lead_lanes<L>(v)) & (bits(zum_codec::sjis_trail_lanes<L>(v)) >> 1);
      } else {
        const uint32_t h = bits(zum_codec::euc_byte_lanes<L>(v));
        pairs = h & (h >> 1);
      }
      const uint32_t end_of_pairs = ~pairs & kEvenPlaces;
      len = end_of_pairs ? static_cast<size_t>(__builtin_ctz(end_of_pairs)) : kBlock;
      // A pair the map lacks ends the segment; the next load starts on it and stops.
      if (Check::kChecks) {
        const uint32_t lacked = check.missing(v, in + ip, kEvenPlaces & below(len));
        if (lacked) len = static_cast<size_t>(__builtin_ctz(lacked));
      }
      if (len == 0) break;
      if (charset != kanji_set) {
        std::memcpy(out + op, &esc_kanji, 4);
        op += 3;
        charset = kanji_set;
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

template <bool kInSjis>
size_t to_jis(const unsigned char *in, size_t n, unsigned char *out, size_t room, const StopBytes &stops,
              JisOut &st) {
  return to_jis_run<kInSjis>(in, n, out, room, stops, NoCheck{}, st);
}

template <bool kInSjis>
size_t to_jis_checked(const unsigned char *in, size_t n, unsigned char *out, size_t room, const StopBytes &stops,
                      const PairMap &map, JisOut &st) {
  return to_jis_run<kInSjis>(in, n, out, room, stops, MapCheck<kInSjis>(map), st);
}

}  // namespace

extern const BlockKernels kAvx2Kernels = {
    true, ascii, {{mixed<false, false>, mixed<false, true>}, {mixed<true, false>, mixed<true, true>}},
    {jis_in<false>, jis_in<true>}, {to_jis<false>, to_jis<true>},
    {{{mixed_checked<false, false>, mixed_checked<false, true>}, {mixed_checked<true, false>, mixed_checked<true, true>}},
     {jis_in_checked<false>, jis_in_checked<true>},
     {to_jis_checked<false>, to_jis_checked<true>}}};
#endif
