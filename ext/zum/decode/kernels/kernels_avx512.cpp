// AVX-512 (BW, VBMI) block kernels, 64 bytes a step. Built with
// -mavx512f -mavx512bw -mavx512vbmi; run only when the CPU has all three.
//
// The mixed kernels take a block of ASCII and pairs as a whole, whatever the
// order: EUC-JP and Shift_JIS pairs are both two bytes, so every output byte
// stays at the place of its input byte. First bytes of pairs are found from
// the mask of bytes that can start a pair: in each run of such bytes the
// first bytes are those an even distance from the start of the run. A carry
// over the mask tells the runs that start at odd places from the others; the
// byte after a run of Shift_JIS first-byte candidates may be a second byte
// that is no candidate. A block always starts at a character boundary; a
// pair cut by its end ends the step before it, and the next block starts on
// it. The arithmetic of the pairs is the lane forms of codec/shift_jis.h,
// but for the Shift_JIS first byte of a row, which comes from a 128-entry
// table looked up with vpermi2b.
#if defined(__x86_64__) && !defined(ZUM_NO_SIMD)
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "block_kernels.h"
#include "euc_jp.h"
#include "shift_jis.h"

namespace {

constexpr size_t kBlock = 64;
constexpr uint64_t kEvenPlaces = 0x5555555555555555ull;

// By the low seven bits of an EUC-JP first byte, the Shift_JIS first byte
// of its row: one look-up (vpermi2b) where the lane form of shift_jis.h takes
// six steps.
struct FirstByteTable {
  alignas(64) unsigned char sjis_of_euc[128];
};

constexpr FirstByteTable make_first_byte_table() {
  FirstByteTable t{};
  for (int row = 0x21; row <= 0x7E; ++row) t.sjis_of_euc[row] = static_cast<unsigned char>(zum_codec::sjis_lead_of(row));
  return t;
}

constexpr FirstByteTable kFirstBytes = make_first_byte_table();

using L = zum_codec::Avx512Lanes;

inline __m512i splat(int b) { return _mm512_set1_epi8(static_cast<char>(b)); }

// The bytes that end a run: 8-bit ones, and those that act. The ones below
// 0x40 that act are marked in a 64-byte table indexed by the byte (made from
// a bit mask, so no table is stored).
class Stops {
 public:
  explicit Stops(const StopBytes &s) : equals_acts_(s.extra[0] == '=') {
    uint64_t acts = uint64_t{1} << 0x1B | uint64_t{1} << 0x0E | uint64_t{1} << 0x0F;  // ESC, SO, SI
    for (unsigned char b : s.extra) acts |= b < 0x40 ? uint64_t{1} << b : 0;
    table_ = _mm512_movm_epi8(acts);
  }

  // Bytes that act, and 8-bit bytes.
  __mmask64 at(__m512i v) const { return acting_below_0x80(v) | _mm512_movepi8_mask(v); }

  // at(v) (`acting`) less the '=' that no '?' follows, where '=' acts
  // (`after`: the bytes from one place on, 64 of them readable): such a '='
  // opens no encoded-word and the plain loop passes it on as it is, so a
  // block may too. ASCII-heavy text holds one every few hundred bytes, and
  // each would end the kernel.
  __mmask64 without_lone_equals(__mmask64 acting, __m512i v, const unsigned char *after) const {
    if (!equals_acts_) return acting;
    return acting & ~(_mm512_cmpeq_epi8_mask(v, splat('=')) &
                      ~_mm512_cmpeq_epi8_mask(_mm512_loadu_si512(after), splat('?')));
  }

 private:
  __mmask64 acting_below_0x80(__m512i v) const {
    const __mmask64 low = _mm512_cmplt_epu8_mask(v, splat(0x40));
    const __m512i marks = _mm512_permutex2var_epi8(table_, v, table_);
    return _mm512_mask_test_epi8_mask(low, marks, marks);
  }

  __m512i table_;
  bool equals_acts_;
};

// Byte i of a vector at place i, for moving a vector down by a variable count.
struct Places {
  alignas(64) unsigned char at[64];
};

constexpr Places make_places() {
  Places t{};
  for (int i = 0; i < 64; ++i) t.at[i] = static_cast<unsigned char>(i);
  return t;
}

constexpr Places kPlaces = make_places();

inline uint64_t below(size_t len) { return len >= kBlock ? ~uint64_t{0} : (uint64_t{1} << len) - 1; }

// The kernels without a map: every pair they can convert is carried.
struct NoCheck {
  static constexpr bool kChecks = false;
  uint64_t missing(__m512i, __m512i, const unsigned char *, uint64_t) const { return 0; }
  int escape(const unsigned char *in, size_t n) const { return kernel_jis_escape(in, n); }
};

// The kernels with a map (PairMap): the range of second bytes of each
// first byte's row looked up for all 64 places at once (a 128-entry byte
// permutation by the first byte's low seven bits), only the pairs outside
// their range looked up in the map's bits.
class MapCheck {
 public:
  static constexpr bool kChecks = true;

  explicit MapCheck(const PairMap &m)
      : map_(m),
        lo_a_(_mm512_loadu_si512(m.row_lo)),
        lo_b_(_mm512_loadu_si512(m.row_lo + 64)),
        hi_a_(_mm512_loadu_si512(m.row_hi)),
        hi_b_(_mm512_loadu_si512(m.row_hi + 64)) {}

  // Of the pairs whose first bytes `firsts` marks in v (at `block`, with
  // `second` the bytes one place on), the lowest the map lacks, as a one-bit
  // mask; 0 when it holds them all.
  uint64_t missing(__m512i v, __m512i second, const unsigned char *block, uint64_t firsts) const {
    const __m512i lo = _mm512_permutex2var_epi8(lo_a_, v, lo_b_);
    const __m512i hi = _mm512_permutex2var_epi8(hi_a_, v, hi_b_);
    const uint64_t in_row = _mm512_cmpge_epu8_mask(second, lo) & _mm512_cmple_epu8_mask(second, hi);
    const uint64_t outside = firsts & ~in_row;
    return outside ? first_missing(map_, block, outside) : 0;
  }

  int escape(const unsigned char *in, size_t n) const { return checked_jis_escape(in, n, map_); }

 private:
  const PairMap &map_;
  __m512i lo_a_, lo_b_, hi_a_, hi_b_;
};

// v moved down one place (the last place reads byte 0): the second byte of
// the pair at each place, within the block.
inline __m512i one_place_on(__m512i v) {
  // (the masked form: GCC 12 warns of the plain one's unset source)
  return _mm512_maskz_permutexvar_epi8(~uint64_t{0}, _mm512_add_epi8(_mm512_load_si512(kPlaces.at), splat(1)), v);
}

// EUC-JP pairs (first bytes marked in `first`) to Shift_JIS, other bytes
// as they are; the tables are kFirstBytes.sjis_of_euc.
inline __m512i sjis_of_euc(__m512i v, uint64_t first, __m512i table_lo, __m512i table_hi) {
  const uint64_t second = first << 1;
  const __m512i s1 = _mm512_permutex2var_epi8(table_lo, v, table_hi);
  const uint64_t odd_row_second = (first & L::odd(v)) << 1;
  __m512i o = L::where(first, s1, v);
  o = L::where(second & ~odd_row_second, zum_codec::sjis_even_trail_of_euc_cell<L>(v), o);
  return L::where(odd_row_second, zum_codec::sjis_odd_trail_of_euc_cell<L>(v), o);
}

// Shift_JIS pairs (first bytes marked in `first`, second bytes in `second`)
// to EUC-JP, other bytes as they are; `next_row` marks the first bytes whose
// second byte moves them to the even row.
inline __m512i euc_of_sjis(__m512i v, uint64_t first, uint64_t second, uint64_t next_row) {
  const __m512i e1 = L::add_where(next_row, zum_codec::euc_row_of_sjis_lead<L>(v), 1);
  return L::where(second, zum_codec::euc_cell_of_sjis_trail<L>(v), L::where(first, e1, v));
}

// The first bytes of `first` whose second byte (one place on) moves them to the even row.
inline uint64_t next_row_firsts(__m512i v, uint64_t first) {
  return (zum_codec::sjis_next_row_lanes<L>(v) & first << 1) >> 1;
}

size_t ascii(const unsigned char *in, size_t n, unsigned char *out, size_t room, const StopBytes &stop_bytes) {
  if (n < kBlock || room < kBlock + 3) return 0;  // before any set-up: short texts pay nothing
  const Stops stops(stop_bytes);
  const size_t limit = n < room ? n : room;
  size_t done = 0;
  while (limit - done >= kBlock) {
    const __m512i v = _mm512_loadu_si512(in + done);
    const uint64_t stop = stops.at(v);
    _mm512_storeu_si512(out + done, v);
    if (stop) return done + static_cast<size_t>(__builtin_ctzll(stop));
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
inline bool next_block(uint64_t stop, size_t &done) {
  if (__builtin_expect(stop == 0, 1)) {
    __asm__("");  // keeps it a branch (no conditional move)
    done += kBlock;
    return true;
  }
  if (stop == uint64_t{1} << (kBlock - 1)) {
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
  const __m512i table_lo = _mm512_load_si512(kFirstBytes.sjis_of_euc);
  const __m512i table_hi = _mm512_load_si512(kFirstBytes.sjis_of_euc + 64);
  const size_t limit = n < room ? n : room;
  size_t done = 0;
  while (limit - done >= kBlock) {
    const __m512i v = _mm512_loadu_si512(in + done);
    uint64_t acting = stops.at(v);
    // The first byte that acts is below 0x80: a '=' that opens no
    // encoded-word is passed on (Stops::without_lone_equals), where the
    // byte after the block is there to read.
    if ((acting & (0 - acting) & ~static_cast<uint64_t>(_mm512_movepi8_mask(v))) && n - done > kBlock) {
      acting = stops.without_lone_equals(acting, v, in + done + 1);
    }
    // A block of ASCII that needs no action, taken whole without the work
    // on pairs below.
    if (__builtin_expect(acting == 0, 1)) {
      __asm__("");  // keeps it a branch
      _mm512_storeu_si512(out + done, v);
      done += kBlock;
      continue;
    }
    uint64_t lead, trail;
    if (kInSjis) {
      lead = zum_codec::sjis_lead_lanes<L>(v);
      trail = zum_codec::sjis_trail_lanes<L>(v);
    } else {
      lead = trail = zum_codec::euc_byte_lanes<L>(v);
    }
    const uint64_t starts = lead & ~(lead << 1);
    const uint64_t odd_runs = (lead + (starts & kEvenPlaces)) & lead;
    const uint64_t first = (lead & ~odd_runs & kEvenPlaces) | (odd_runs & ~kEvenPlaces);
    const uint64_t second = first << 1;
    // A byte outside the pairs that is 8-bit or acts; a first byte whose
    // second is no second byte (or is cut off by the end of the block); a
    // pair the map lacks (a pair cut off is checked in the next block).
    uint64_t stop = (~(first | second) & acting) | (first & ~(trail >> 1));
    if (Check::kChecks) stop |= check.missing(v, one_place_on(v), in + done, first & ~(uint64_t{1} << 63));

    __m512i o = v;
    if (!kInSjis && kOutSjis) {
      o = sjis_of_euc(v, first, table_lo, table_hi);
    } else if (kInSjis && !kOutSjis) {
      o = euc_of_sjis(v, first, second, next_row_firsts(v, first));
    }
    _mm512_storeu_si512(out + done, o);
    if (next_block(stop, done)) continue;
    done += static_cast<size_t>(__builtin_ctzll(stop));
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
  return mixed_run<kInSjis, kOutSjis>(in, n, out, room, stops, MapCheck(map));
}

// JIS input, a segment at a time: the bytes up to the next escape are all
// of one set (ASCII that needs no action, or JIS X 0208 pairs, which start
// at the segment's start), converted from one 64-byte load; then the escape
// is taken and the next segment loaded from just after it.
template <bool kOutSjis, class Check>
size_t jis_in_run(const unsigned char *in, size_t n, unsigned char *out, size_t room, const StopBytes &stop_bytes,
                  const Check &check, JisRun &run) {
  if (n < kBlock || room < kBlock + 3) return 0;  // before any set-up: short texts pay nothing
  const Stops stops(stop_bytes);
  const __m512i table_lo = _mm512_load_si512(kFirstBytes.sjis_of_euc);
  const __m512i table_hi = _mm512_load_si512(kFirstBytes.sjis_of_euc + 64);
  size_t ip = 0, op = 0;
  while (n - ip >= kBlock && room - op >= kBlock) {
    const __m512i v = _mm512_loadu_si512(in + ip);
    size_t len;
    if (run.kanji) {
      const uint64_t other = ~static_cast<uint64_t>(L::in_range(v, zum_codec::kJisByteRange));
      const size_t bytes = other ? static_cast<size_t>(__builtin_ctzll(other)) : kBlock;
      len = bytes & ~size_t{1};  // whole pairs only
      bool ends = len != bytes;  // at a lone byte of a pair
      if (Check::kChecks) {
        const uint64_t lacked = check.missing(v, one_place_on(v), in + ip, kEvenPlaces & below(len));
        if (lacked) {
          len = static_cast<size_t>(__builtin_ctzll(lacked));
          ends = true;
        }
      }
      const __m512i euc = _mm512_or_si512(v, splat(0x80));
      const __m512i o = kOutSjis ? sjis_of_euc(euc, kEvenPlaces, table_lo, table_hi) : euc;
      _mm512_storeu_si512(out + op, o);
      ip += len;
      op += len;
      if (ends) break;
    } else {
      const uint64_t stop = stops.at(v);
      len = stop ? static_cast<size_t>(__builtin_ctzll(stop)) : kBlock;
      _mm512_storeu_si512(out + op, v);
      ip += len;
      op += len;
    }
    if (len == kBlock) continue;
    // The segment ends at in[ip]: an escape that switches the set, or
    // anything else, which is left to the caller.
    const int escape_kanji = check.escape(in + ip, n - ip);
    if (escape_kanji < 0) break;
    run.kanji = escape_kanji;
    ip += 3;
    ++run.escapes;
  }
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
  return jis_in_run<kOutSjis>(in, n, out, room, stops, MapCheck(map), run);
}

// The first bytes of pairs in runs of bytes that can start one: those an
// even distance from the start of the run.
inline uint64_t first_bytes(uint64_t lead) {
  const uint64_t starts = lead & ~(lead << 1);
  const uint64_t odd_runs = (lead + (starts & kEvenPlaces)) & lead;
  return (lead & ~odd_runs & kEvenPlaces) | (odd_runs & ~kEvenPlaces);
}

// EUC-JP or Shift_JIS input to JIS, a whole block at a time on a fixed grid:
// the pairs of the block are found and converted as in mixed(), the set
// changes between them mark the segments, and each segment is moved down to
// the start of a vector (vpermb) and stored after the escape that
// designates its set; a later segment overwrites what an earlier store
// wrote past its end. A pair cut by the end of the block is converted with
// the byte after the block and carried into the next block (`mid`), and
// given back if the run ends there.
template <bool kInSjis, class Check>
size_t to_jis_run(const unsigned char *in, size_t n, unsigned char *out, size_t room, const StopBytes &stop_bytes,
                  const Check &check, JisOut &st) {
  // At most one escape before each segment, and 43 segments in a block (an
  // ASCII byte and a pair by turns); a store may start 3 bytes past them.
  constexpr size_t kMaxEscapes = 43;
  constexpr size_t kRoom = kBlock + 3 * kMaxEscapes + 3 + kBlock + 8;
  if (n <= kBlock || room < kRoom) return 0;  // before any set-up: short texts pay nothing
  const Stops stops(stop_bytes);
  const __m512i places = _mm512_load_si512(kPlaces.at);
  const uint32_t esc_ascii = zum_codec::jis_escape_word(st.ascii_escape);
  const uint32_t esc_kanji = zum_codec::jis_escape_word(st.kanji_escape);
  bool kanji_set = st.charset == st.kanji_set;  // the output's set before byte 0 of the block
  // No set in force yet: the first byte taken designates one.
  uint64_t designate = !kanji_set && st.charset != st.ascii_set ? 1 : 0;
  bool mid = false;  // byte 0 is the second byte of a pair taken with the block before
  size_t ip = 0, op = 0;
  // The byte after the block is read too.
  while (n - ip > kBlock && room - op >= kRoom) {
    const unsigned char *p = in + ip;
    const __m512i v = _mm512_loadu_si512(p);
    uint64_t acting = stops.at(v);
    const uint64_t high = _mm512_movepi8_mask(v);
    const bool ascii_in_force = (designate | uint64_t{mid} | uint64_t{kanji_set}) == 0;
    // The first byte that acts is below 0x80: a '=' that opens no
    // encoded-word is passed on (Stops::without_lone_equals; the byte after
    // the block is read too).
    if (ascii_in_force && (acting & (0 - acting) & ~high)) acting = stops.without_lone_equals(acting, v, p + 1);
    // ASCII in force and ASCII up to the first byte that acts, or to the end
    // of the block: stored as it is, in a predicted branch, without the
    // segment stores below (on ASCII-heavy text those made this kernel slower
    // than SSE2).
    if (ascii_in_force && (acting & (0 - acting) & high) == 0) {
      _mm512_storeu_si512(out + op, v);
      if (__builtin_expect(acting == 0, 1)) {
        __asm__("");  // keeps it a branch
        ip += kBlock;
        op += kBlock;
        continue;
      }
      const size_t take = static_cast<size_t>(__builtin_ctzll(acting));
      ip += take;
      op += take;
      break;
    }
    const unsigned char next = p[kBlock];
    uint64_t lead, trail;
    bool next_trail;
    if (kInSjis) {
      lead = zum_codec::sjis_lead_lanes<L>(v);
      trail = zum_codec::sjis_trail_lanes<L>(v);
      next_trail = zum_codec::sjis_trail_valid(next);
    } else {
      lead = trail = zum_codec::euc_byte_lanes<L>(v);
      next_trail = zum_codec::is_euc_byte(next);
    }
    // Byte 0 of a block after a cut pair is that pair's second byte.
    const uint64_t first = first_bytes(lead & ~uint64_t{mid});
    const uint64_t second = first << 1 | uint64_t{mid};
    const uint64_t kanji = first | second;
    // A byte outside the pairs that is 8-bit or acts; a first byte whose
    // second is no second byte; a pair the map lacks.
    uint64_t stop = (~kanji & acting) | (first & ~(trail >> 1 | uint64_t{next_trail} << 63));
    if (Check::kChecks) stop |= check.missing(v, _mm512_loadu_si512(p + 1), p, first);
    const size_t take = stop ? static_cast<size_t>(__builtin_ctzll(stop)) : kBlock;
    const uint64_t taken = take == kBlock ? ~uint64_t{0} : (uint64_t{1} << take) - 1;
    uint64_t rest = ((kanji ^ (kanji << 1 | uint64_t{kanji_set})) | designate) & taken;

    __m512i jis = v;
    if (kInSjis) {
      // With the second bytes given (byte 0 after a cut pair) and the first
      // byte of a cut pair moved to the next row by the byte after the block.
      const uint64_t next_row = ((zum_codec::sjis_next_row_lanes<L>(v) & second) >> 1) |
                                uint64_t{zum_codec::sjis_row_step_of(next) && first >> 63} << 63;
      jis = euc_of_sjis(v, first, second, next_row);
    }
    jis = _mm512_and_si512(jis, splat(0x7F));

    // The bytes in force at byte 0, then each segment after its escape. Two
    // always, so that most blocks take no branch that depends on the text
    // (one without an escape is stored past everything written).
    _mm512_storeu_si512(out + op, jis);
    size_t added = 0;
    auto segment = [&] {
      const unsigned at = rest ? static_cast<unsigned>(__builtin_ctzll(rest)) : static_cast<unsigned>(kBlock);
      const uint32_t escape = at < kBlock && (kanji >> (at & 63) & 1) ? esc_kanji : esc_ascii;
      unsigned char *q = out + op + at + added;
      std::memcpy(q, &escape, 4);  // the fourth byte is overwritten by the segment
      const __m512i from = _mm512_add_epi8(places, splat(static_cast<int>(at)));
      _mm512_storeu_si512(q + 3, _mm512_maskz_permutexvar_epi8(~uint64_t{0}, from, jis));
      added += rest ? 3 : 0;
      rest &= rest - 1;
    };
    segment();
    segment();
    while (rest) segment();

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
    kanji_set = kanji >> 63;
    designate = 0;
    mid = first >> 63;
  }
  // A pair cut by the end of the last block is left to the caller.
  ip -= mid;
  op -= mid;
  if (!designate) st.charset = kanji_set ? st.kanji_set : st.ascii_set;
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
  return to_jis_run<kInSjis>(in, n, out, room, stops, MapCheck(map), st);
}

}  // namespace

extern const BlockKernels kAvx512Kernels = {
    true, ascii, {{mixed<false, false>, mixed<false, true>}, {mixed<true, false>, mixed<true, true>}},
    {jis_in<false>, jis_in<true>}, {to_jis<false>, to_jis<true>},
    {{{mixed_checked<false, false>, mixed_checked<false, true>}, {mixed_checked<true, false>, mixed_checked<true, true>}},
     {jis_in_checked<false>, jis_in_checked<true>},
     {to_jis_checked<false>, to_jis_checked<true>}}};
#endif
