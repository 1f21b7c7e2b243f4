// The direct runs from the byte codes into UTF-8, 32 source bytes a step,
// ASCII and pairs mixed in any order. Built with AVX-512 F, BW, VBMI and
// VBMI2; run only when the CPU has them (isa/isa.cpp chooses).
//
// The first block starts at the start of a character. The first bytes of pairs are
// found from the bytes that may start one (a 128-entry look-up): in a run of
// such bytes they alternate with second bytes from the run's start, which a
// carry over the mask finds for all runs at once. The pairs' entries come
// from one gather, are spread back to the places of their first bytes beside
// the ASCII bytes (one 32-bit slot a source byte, holding its UTF-8 and its
// length), and the valid bytes of the slots are packed by one compress.
//
// JIS takes its kanji segments (from ESC $ B or ESC $ @ to the next escape)
// the same way, sixteen pairs a step: there every byte belongs to a pair, so
// the pairs are the 16-bit words of the segment, whose entries one gather
// fetches and one pack writes. ASCII segments are copied a vector at a time,
// and the escapes between segments are read by the one grammar
// (codec/jis_escape.h) without leaving the kernel.
#if defined(__x86_64__) && !defined(ZUM_NO_SIMD)
// GCC 12's unmasked AVX-512 intrinsics pass an undefined vector as the
// merge operand on purpose, which its flow analysis then reports.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "jis_escape.h"
#include "kept_in_register.h"
#include "utf8_kernels.h"

namespace zum_transcode {
namespace {

constexpr uint64_t kEvenPlaces = 0x5555555555555555ull;

// The first bytes of pairs in a block that starts at the start of a
// character, given the bytes that may start one.
inline uint64_t first_bytes(uint64_t may_start) {
  const uint64_t starts = may_start & ~(may_start << 1);
  const uint64_t even_runs = may_start & ~(may_start + (starts & kEvenPlaces));
  return (even_runs & kEvenPlaces) | (may_start & ~even_runs & ~kEvenPlaces);
}

// The constants of pack, kept in registers (kept_in_register.h).
struct PackConstants {
  __m512i length_byte = kept_in_register(_mm512_set_epi8(15, 15, 15, 15, 11, 11, 11, 11, 7, 7, 7, 7, 3, 3, 3, 3,  //
                                                         15, 15, 15, 15, 11, 11, 11, 11, 7, 7, 7, 7, 3, 3, 3, 3,  //
                                                         15, 15, 15, 15, 11, 11, 11, 11, 7, 7, 7, 7, 3, 3, 3, 3,  //
                                                         15, 15, 15, 15, 11, 11, 11, 11, 7, 7, 7, 7, 3, 3, 3, 3));
  __m512i length_bits = kept_in_register(_mm512_set1_epi8(3));
  __m512i byte_places = kept_in_register(_mm512_set1_epi32(0x03020100));
};

// Sixteen slots to their valid bytes, packed; the count in *len.
inline __m512i pack(__m512i slots, unsigned *len, const PackConstants &c) {
  const __m512i lengths = _mm512_and_si512(_mm512_shuffle_epi8(slots, c.length_byte), c.length_bits);
  const __mmask64 valid = _mm512_cmplt_epu8_mask(c.byte_places, lengths);
  *len = static_cast<unsigned>(__builtin_popcountll(valid));
  return _mm512_maskz_compress_epi8(valid, slots);
}

// The first `len` bytes of v at out, where `room` bytes can be written.
inline void store_part(unsigned char *out, size_t room, __m512i v, size_t len) {
  if (room >= 64) _mm512_storeu_si512(out, v);
  else _mm512_mask_storeu_epi8(out, len >= 64 ? ~0ull : (1ull << len) - 1, v);
}

// The bytes of s that can be read, of the next 64 (n left).
inline __mmask64 readable(size_t n) { return n >= 64 ? ~0ull : (1ull << n) - 1; }

// The set an escape sequence at p (n bytes left) puts in force, where the
// reader takes it (b_only: ESC ( B and ESC $ B alone); -1 where the run
// leaves it to the steps.
inline int set_after_escape(const unsigned char *p, size_t n, bool b_only) {
  using zum_codec::JisSet;
  const JisSet set = zum_codec::short_jis_escape_set(p, n);
  if (set == JisSet::kAscii) return kJisRunAscii;
  if (set == JisSet::kKanji1983) return kJisRunKanji1983;
  if (b_only) return -1;
  if (zum_codec::iso2022jp_ascii_set(set)) return kJisRunAscii;
  if (set == JisSet::kKanji1978) return kJisRunKanji1978;
  return -1;
}

}  // namespace

size_t pairs_to_utf8_avx512(const unsigned char *s, size_t n, const uint32_t *table, unsigned char *out,
                            size_t *written) {
  const unsigned char *starts = reinterpret_cast<const unsigned char *>(table + kPairEntries);
  const __m512i starts_lo = _mm512_loadu_si512(starts), starts_hi = _mm512_loadu_si512(starts + 64);
  const __m512i ascii_length = kept_in_register(_mm512_set1_epi32(1 << 24));
  const __m512i next_lanes = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const __m512i lead_base = kept_in_register(_mm512_set1_epi32(0x80));
  const __m512i length_field = kept_in_register(_mm512_set1_epi32(0x30000000));
  const __m512i two_bytes_long = kept_in_register(_mm512_set1_epi32(0x20000000));
  const PackConstants pc;
  unsigned char *o = out;
  size_t i = 0;
  // 1 when the block's first byte is the second of a pair already written.
  // The blocks lie 32 bytes apart whatever they hold, so that only this bit,
  // not the place of the next block, waits for a block's masks.
  uint64_t carry = 0;
  for (; n - i >= 64; i += 32) {
    const __m512i v = _mm512_loadu_si512(s + i);
    const uint64_t high = _mm512_movepi8_mask(v);
    if ((static_cast<uint32_t>(high) | carry) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), _mm512_castsi512_si256(v));
      o += 32;
      continue;
    }
    const __m512i start_flags = _mm512_permutex2var_epi8(starts_lo, v, starts_hi);
    const uint64_t may_start = _mm512_test_epi8_mask(start_flags, start_flags) & high & ~carry;
    const uint64_t first = first_bytes(may_start) & 0xFFFFFFFFull;
    const uint64_t second = first << 1;
    const uint64_t ascii = ~high & ~second & ~carry & 0xFFFFFFFFull;
    if (static_cast<uint32_t>(ascii | first | second | carry) != 0xFFFFFFFFu) break;  // a byte that is neither

    const __m512i b0 = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(_mm512_maskz_compress_epi8(first, v)));
    const __m512i b1 = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(_mm512_maskz_compress_epi8(second, v)));
    const __m512i keys = _mm512_or_si512(_mm512_slli_epi32(_mm512_sub_epi32(b0, lead_base), 8), b1);
    const unsigned pairs = static_cast<unsigned>(__builtin_popcountll(first));
    const __mmask16 taken = static_cast<__mmask16>((1u << pairs) - 1);
    const __m512i entries = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), taken, keys, table, 4);
    const __mmask16 two_bytes = _mm512_mask_cmpeq_epi32_mask(
        taken, _mm512_and_si512(entries, length_field), two_bytes_long);
    if (two_bytes != taken) break;  // a pair the plain step reads

    const __mmask16 first_lo = static_cast<__mmask16>(first), first_hi = static_cast<__mmask16>(first >> 16);
    const __m512i rest = _mm512_permutexvar_epi32(
        _mm512_add_epi32(next_lanes, _mm512_set1_epi32(__builtin_popcount(first_lo))), entries);
    const __m512i ascii_lo = _mm512_or_si512(_mm512_cvtepu8_epi32(_mm512_castsi512_si128(v)), ascii_length);
    const __m512i ascii_hi = _mm512_or_si512(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(v, 1)), ascii_length);
    const __m512i slots_lo = _mm512_mask_mov_epi32(_mm512_maskz_expand_epi32(first_lo, entries),
                                                   static_cast<__mmask16>(ascii), ascii_lo);
    const __m512i slots_hi = _mm512_mask_mov_epi32(_mm512_maskz_expand_epi32(first_hi, rest),
                                                   static_cast<__mmask16>(ascii >> 16), ascii_hi);
    unsigned len;
    _mm512_storeu_si512(o, pack(slots_lo, &len, pc));
    o += len;
    _mm512_storeu_si512(o, pack(slots_hi, &len, pc));
    o += len;
    carry = first >> 31;
  }
  *written = static_cast<size_t>(o - out);
  return i + carry;
}

void jis_to_utf8_avx512(const unsigned char *s, size_t avail, size_t limit, const uint32_t *const sets[2], bool ascii,
                        unsigned char *out, size_t room, JisToUtf8State &st) {
  const __m512i esc = kept_in_register(_mm512_set1_epi8(zum_codec::kEsc));
  const __m512i shift_bits = kept_in_register(_mm512_set1_epi8(static_cast<char>(0xFE)));
  const __m512i shift = kept_in_register(_mm512_set1_epi8(zum_codec::kShiftOut));  // SO and SI but for bit 0
  const __m512i low7 = kept_in_register(_mm512_set1_epi32(0x7F));
  const PackConstants pc;
  size_t i = 0, o = 0, escape = SIZE_MAX;
  int set = st.set;
  while (i < limit) {
    if (s[i] == zum_codec::kEsc) {
      const int next = set_after_escape(s + i, avail - i, st.b_only);
      if (next < 0) break;
      set = next;
      escape = i;
      i += 3;
      continue;
    }
    if (set == kJisRunAscii) {
      if (!ascii) break;
      // Up to the next byte that is no ASCII of the set: 8-bit, ESC, SO, SI.
      const __mmask64 can = readable(avail - i);
      const __m512i v = _mm512_maskz_loadu_epi8(can, s + i);
      const uint64_t stops = _mm512_movepi8_mask(v) | _mm512_cmpeq_epi8_mask(v, esc) |
                             _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, shift_bits), shift) | ~can;
      size_t a = stops ? static_cast<size_t>(__builtin_ctzll(stops)) : 64;
      if (a > limit - i) a = limit - i;
      if (a == 0) break;
      store_part(out + o, room - o, v, a);
      i += a;
      o += a;
      continue;
    }
    if (set == kJisRunOther) break;
    // Up to sixteen pairs, to the next ESC or 8-bit byte; the table tells
    // every other pair that the steps must read (a control, SO, SI).
    const uint32_t *table = sets[set == kJisRunKanji1978];
    const __mmask64 can = readable(avail - i) & 0xFFFFFFFFull;
    const __m512i v = _mm512_maskz_loadu_epi8(can, s + i);
    const uint64_t stops = _mm512_movepi8_mask(v) | _mm512_cmpeq_epi8_mask(v, esc) | (~can & 0x1FFFFFFFFull);
    size_t pairs = static_cast<size_t>(__builtin_ctzll(stops)) / 2;
    const size_t starting = (limit - i + 1) / 2;  // the pairs that start before the limit
    if (pairs > starting) pairs = starting;
    if (pairs == 0) break;
    const __m512i words = _mm512_cvtepu16_epi32(_mm512_castsi512_si256(v));  // b0 | b1 << 8, both below 0x80
    const __m512i keys = _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(words, low7), 7),
                                         _mm512_srli_epi32(words, 8));
    __mmask16 taken = static_cast<__mmask16>((1u << pairs) - 1);
    __m512i entries = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), taken, keys, table, 4);
    const __mmask16 set_entries = _mm512_mask_test_epi32_mask(taken, entries, entries);
    if (set_entries != taken) {
      pairs = static_cast<size_t>(__builtin_ctz(~static_cast<unsigned>(set_entries)));
      if (pairs == 0) break;
      taken = static_cast<__mmask16>((1u << pairs) - 1);
      entries = _mm512_maskz_mov_epi32(taken, entries);
    }
    unsigned len;
    const __m512i packed = pack(entries, &len, pc);  // sets len, which the store then takes
    store_part(out + o, room - o, packed, len);
    i += 2 * pairs;
    o += len;
  }
  st.in = i;
  st.out = o;
  st.set = set;
  st.escape = escape;
}

}  // namespace zum_transcode
#endif
