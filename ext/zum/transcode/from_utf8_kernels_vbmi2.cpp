// AVX-512 kernel of the direct runs out of UTF-8 into EUC-JP and Shift_JIS
// for CPUs with VBMI2: ASCII and three-byte characters mixed in any order,
// 48 source bytes a step. Real text switches between the two every twenty
// bytes or so, and the kernel of from_utf8_kernels_avx512.cpp, which takes
// one kind a step, then spends a gather on a few characters; here one gather
// serves every three-byte character of the step. Built with -mavx512f
// -mavx512bw -mavx512vbmi -mavx512vbmi2; run only when the CPU has them.
//
// A step: the characters that start in the first 48 bytes (and end in the
// 64 loaded), cut before the first byte that is neither ASCII nor part of a
// three-byte character (at most 16 fit). Their bytes are compressed to
// lanes, looked up (from_utf8_lanes_avx512.h), and the pairs expanded back
// to the places of each character's first two bytes; one compress of the
// ASCII bytes and those places writes the step.
#if defined(__x86_64__) && !defined(ZUM_NO_SIMD)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "from_utf8_kernels.h"
#include "from_utf8_lanes_avx512.h"
#include "jis_escape.h"

namespace zum_transcode {
namespace {

constexpr size_t kStep = 48;  // at most 16 three-byte characters start in it

inline uint64_t below(size_t n) { return n >= 64 ? ~0ull : (1ull << n) - 1; }

// JIS: sixteen 32-bit slots for the sixteen source bytes from `first` on,
// each holding the escape sequence that a change of set puts before the
// byte's output (bytes 0-2) and that output (byte 3), packed to the bytes
// that are written; the count in *len.
inline __m512i jis_slots(__m512i placed, unsigned first, uint64_t to_kanji, uint64_t changes, uint64_t written,
                         unsigned *len) {
  using zum_codec::JisSet;
  const __m512i to_ascii_word = _mm512_set1_epi32(static_cast<int>(zum_codec::jis_escape_word(JisSet::kAscii)));
  const __m512i to_kanji_word = _mm512_set1_epi32(static_cast<int>(zum_codec::jis_escape_word(JisSet::kKanji1983)));
  __m128i quarter;
  switch (first) {
    case 0: quarter = _mm512_extracti32x4_epi32(placed, 0); break;
    case 16: quarter = _mm512_extracti32x4_epi32(placed, 1); break;
    default: quarter = _mm512_extracti32x4_epi32(placed, 2); break;
  }
  const __m512i escapes = _mm512_mask_mov_epi32(to_ascii_word, static_cast<__mmask16>(to_kanji >> first), to_kanji_word);
  const __m512i slots = _mm512_or_si512(_mm512_slli_epi32(_mm512_cvtepu8_epi32(quarter), 24), escapes);
  const __m512i all = _mm512_set1_epi32(-1);
  const uint64_t escape_bytes =
      _mm512_movepi8_mask(_mm512_maskz_mov_epi32(static_cast<__mmask16>(changes >> first), all)) & 0x7777777777777777ull;
  const uint64_t own_bytes =
      _mm512_movepi8_mask(_mm512_maskz_mov_epi32(static_cast<__mmask16>(written >> first), all)) & 0x8888888888888888ull;
  const uint64_t valid = escape_bytes | own_bytes;
  *len = static_cast<unsigned>(__builtin_popcountll(valid));
  return _mm512_maskz_compress_epi8(valid, slots);
}

template <Form F, bool Family>
void mixed(const unsigned char *s, size_t avail, size_t limit, unsigned char *out, const Utf8PairRun &run,
           Utf8RunState &st) {
  const __m512i tags = _mm512_set1_epi32(static_cast<int>(run.tags));
  size_t in = 0, o = 0;
  int set = st.set;  // JIS: as the writer counts the sets (0 ASCII, 1 kanji, 2 kana)
  while (avail - in >= 64 && limit - in >= kStep) {
    const __m512i v = _mm512_loadu_si512(s + in);
    const uint64_t high = _mm512_movepi8_mask(v);
    // In JIS the bytes of its escapes and shifts are left to the steps.
    const uint64_t jis_stops =
        F == kFormJis ? _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(zum_codec::kEsc)) |
                            _mm512_cmpeq_epi8_mask(_mm512_or_si512(v, _mm512_set1_epi8(1)),
                                                   _mm512_set1_epi8(zum_codec::kShiftIn))
                      : 0;
    if ((high | jis_stops) == 0) {
      if (F == kFormJis && set != 0) {
        zum_codec::put_jis_designation<zum_codec::JisSet::kAscii>(out, o);
        o += 3;
        set = 0;
      }
      const size_t a = limit - in < 64 ? kStep : 64;
      _mm512_mask_storeu_epi8(out + o, below(a), v);
      in += a;
      o += a;
      continue;
    }
    const uint64_t lead = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, _mm512_set1_epi8(static_cast<char>(0xF0))),
                                                 _mm512_set1_epi8(static_cast<char>(0xE0)));
    const uint64_t cont = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, _mm512_set1_epi8(static_cast<char>(0xC0))),
                                                 _mm512_set1_epi8(static_cast<char>(0x80)));
    // A byte out of place, and the character whose bytes it breaks; in JIS
    // the step also ends before a character whose pair would lie past the
    // first 48 bytes, the slots it is written from.
    const uint64_t bad = (high ^ (lead | lead << 1 | lead << 2)) | (cont ^ (lead << 1 | lead << 2)) | jis_stops;
    const uint64_t cut = bad | ((bad >> 1) & lead) | ((bad >> 2) & lead) | (1ull << kStep) |
                         (F == kFormJis ? lead & (3ull << (kStep - 2)) : 0);
    size_t w = static_cast<size_t>(__builtin_ctzll(cut));
    uint64_t leads = lead & below(w);
    const __m512i l0 = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(_mm512_maskz_compress_epi8(leads, v)));
    const __m512i l1 = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(_mm512_maskz_compress_epi8(leads << 1, v)));
    const __m512i l2 = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(_mm512_maskz_compress_epi8(leads << 2, v)));
    __mmask16 ok;
    const __m256i words = utf8_lanes::pairs_of<F, Family>(utf8_lanes::scalars_of(l0, l1, l2), run, tags, &ok);
    const unsigned k = static_cast<unsigned>(__builtin_popcountll(leads));
    if (const unsigned other = ~static_cast<unsigned>(ok) & ((1u << k) - 1); __builtin_expect(other != 0, 0)) {
      // The step ends before the first character the run does not take.
      uint64_t rest = leads;
      for (unsigned j = static_cast<unsigned>(__builtin_ctz(other)); j > 0; --j) rest &= rest - 1;
      w = static_cast<size_t>(__builtin_ctzll(rest));
      leads &= below(w);
    }
    if (w == 0) break;
    const uint64_t ascii = ~high & below(w);
    const uint64_t pair_places = leads | leads << 1;
    const __m512i placed = _mm512_mask_expand_epi8(v, pair_places, _mm512_castsi256_si512(words));
    const uint64_t keep = ascii | pair_places;
    if constexpr (F == kFormJis) {
      // A change of set before a character whose set differs from that of
      // the one before it (the last byte before it: ASCII, or the third of
      // a kanji), or from the set in force for the step's first.
      const uint64_t to_kanji = (leads & ascii << 1) | (set != 1 ? leads & 1 : 0);
      const uint64_t to_ascii = (ascii & leads << 3) | (set != 0 ? ascii & 1 : 0);
      const uint64_t changes = to_kanji | to_ascii;
      for (unsigned first = 0; first < kStep; first += 16) {
        unsigned len;
        const __m512i packed = jis_slots(placed, first, to_kanji, changes, keep, &len);
        _mm512_mask_storeu_epi8(out + o, below(len), packed);
        o += len;
      }
      set = (leads >> (63 - __builtin_clzll(ascii | leads))) & 1;
    } else {
      const size_t len = static_cast<size_t>(__builtin_popcountll(keep));
      _mm512_mask_storeu_epi8(out + o, below(len), _mm512_maskz_compress_epi8(keep, placed));
      o += len;
    }
    // The last character may end past the step's 48 bytes.
    const uint64_t taken = ascii | pair_places | leads << 2;
    in += 64 - static_cast<size_t>(__builtin_clzll(taken));
  }
  st.in = in;
  st.out = o;
  st.set = set;
}

}  // namespace

void utf8_run_avx512_vbmi2(const unsigned char *s, size_t avail, size_t limit, unsigned char *out, size_t room,
                           const Utf8PairRun &run, Utf8RunState &st) {
  if (run.ascii) {
    switch (run.form) {
      case kFormEuc:
        run.family ? mixed<kFormEuc, true>(s, avail, limit, out, run, st)
                   : mixed<kFormEuc, false>(s, avail, limit, out, run, st);
        break;
      case kFormSjis:
        run.family ? mixed<kFormSjis, true>(s, avail, limit, out, run, st)
                   : mixed<kFormSjis, false>(s, avail, limit, out, run, st);
        break;
      default:
        run.family ? mixed<kFormJis, true>(s, avail, limit, out, run, st)
                   : mixed<kFormJis, false>(s, avail, limit, out, run, st);
        break;
    }
  }
  // What is left, and the characters the steps above stop at that are still
  // taken a kind at a time (a run at the end of the limit, a two-byte
  // character), in the kernel of one kind a step.
  const size_t in = st.in, o = st.out;
  if (in >= limit) return;
  Utf8RunState rest{0, 0, st.set};
  utf8_run_avx512(s + in, avail - in, limit - in, out + o, room - o, run, rest);
  st.in = in + rest.in;
  st.out = o + rest.out;
  st.set = rest.set;
}

}  // namespace zum_transcode
#endif
