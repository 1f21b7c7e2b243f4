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
//
// Where a whole step is regular, the next one begins exactly 48 bytes on,
// whatever the bytes: the one or two continuation bytes of a character that
// ends past the step are carried as a mask. So the next load waits for no
// mask and no look-up of the step before. Regular steps go two at a time,
// both gathers issued before either's entries are used: one after the other
// they left the core waiting on each gather (kanji-heavy text 2.9 against
// 3.7 GB/s). Only a step with something irregular in it (or a character the
// run does not take) goes the careful way, which is cut at the first such
// character and moves on by what it took.
#if defined(__x86_64__) && !defined(ZUM_NO_SIMD)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "from_utf8_kernels.h"
#include "from_utf8_lanes_avx512.h"

namespace zum_transcode {
namespace {

constexpr size_t kStep = 48;  // at most 16 three-byte characters start in it
constexpr uint64_t kStepBytes = (1ull << kStep) - 1;

inline uint64_t below(size_t n) { return n >= 64 ? ~0ull : (1ull << n) - 1; }

// A regular step's window: its bytes, the first bytes of its characters,
// the continuation bytes it expects (those carried in included), and the
// bytes that are out of place (none in a regular step).
struct Window {
  __m512i v;
  uint64_t high, leads, follow, bad;
};

inline Window window(__m512i v, uint64_t high, uint64_t carried) {
  const uint64_t lead = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, _mm512_set1_epi8(static_cast<char>(0xF0))),
                                               _mm512_set1_epi8(static_cast<char>(0xE0)));
  const uint64_t cont = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, _mm512_set1_epi8(static_cast<char>(0xC0))),
                                               _mm512_set1_epi8(static_cast<char>(0x80)));
  const uint64_t leads = lead & kStepBytes;
  const uint64_t follow = leads << 1 | leads << 2 | carried;
  return {v, high, leads, follow, ((high ^ (leads | follow)) | (cont ^ follow)) & (kStepBytes | follow)};
}

// The scalars of a window's characters, one a lane.
inline __m512i scalars(const Window &w, const utf8_lanes::Constants &c) {
  const __m512i l0 = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(_mm512_maskz_compress_epi8(w.leads, w.v)));
  const __m512i l1 = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(_mm512_maskz_compress_epi8(w.leads << 1, w.v)));
  const __m512i l2 = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(_mm512_maskz_compress_epi8(w.leads << 2, w.v)));
  return utf8_lanes::scalars_of(l0, l1, l2, c);
}

// Whether the run takes every character of the window, given ok.
inline bool all_taken(const Window &w, __mmask16 ok) {
  return (~static_cast<unsigned>(ok) & ((1u << __builtin_popcountll(w.leads)) - 1)) == 0;
}

// Writes a regular window whose pairs are `words` at out; returns the bytes written.
inline size_t put_window(const Window &w, __m256i words, unsigned char *out) {
  const uint64_t pair_places = w.leads | w.leads << 1;
  const __m512i placed = _mm512_mask_expand_epi8(w.v, pair_places, _mm512_castsi256_si512(words));
  const uint64_t keep = (~w.high & kStepBytes) | pair_places;
  const size_t len = static_cast<size_t>(__builtin_popcountll(keep));
  _mm512_mask_storeu_epi8(out, below(len), _mm512_maskz_compress_epi8(keep, placed));
  return len;
}

template <Form F, bool Family>
void mixed(const unsigned char *s, size_t avail, size_t limit, unsigned char *out, const Utf8PairRun &run,
           Utf8RunState &st) {
  const __m512i tags = _mm512_set1_epi32(static_cast<int>(run.tags));
  const utf8_lanes::Constants c;
  // The run's fields in locals: the stores below could alias them.
  const Utf8PairRun r = run;
  size_t in = 0, o = 0;
  uint64_t carried = 0;  // the bytes at in that the last regular step's last character took
  while (avail - in >= 64 && limit - in >= kStep) {
    const __m512i v = _mm512_loadu_si512(s + in);
    const uint64_t high = _mm512_movepi8_mask(v);
    // A run of ASCII at the start long enough to pay for its own store (in
    // ASCII-heavy text nearly every step) goes by itself; carried bytes are
    // not ASCII.
    if ((high & 0xFFFF) == 0) {
      size_t a = high ? static_cast<size_t>(__builtin_ctzll(high)) : 64;
      if (a > limit - in) a = limit - in;
      _mm512_mask_storeu_epi8(out + o, below(a), v);
      in += a;
      o += a;
      continue;
    }
    const Window a = window(v, high, carried);
    if (__builtin_expect(a.bad == 0, 1)) {
      if (avail - in >= kStep + 64 && limit - in >= 2 * kStep) {
        // Two regular steps, the second's gather issued before the first's
        // entries are used, so that the two overlap.
        const __m512i v1 = _mm512_loadu_si512(s + in + kStep);
        const Window b = window(v1, _mm512_movepi8_mask(v1), a.follow >> kStep);
        if (__builtin_expect(b.bad == 0, 1)) {
          const __m512i ua = scalars(a, c), ub = scalars(b, c);
          const __m512i da = utf8_lanes::entries_of(ua, r), db = utf8_lanes::entries_of(ub, r);
          __mmask16 oka, okb;
          const __m256i wa = utf8_lanes::pairs_from<F, Family>(ua, da, r, tags, &oka, c);
          const __m256i wb = utf8_lanes::pairs_from<F, Family>(ub, db, r, tags, &okb, c);
          if (__builtin_expect(all_taken(a, oka) && all_taken(b, okb), 1)) {
            o += put_window(a, wa, out + o);
            o += put_window(b, wb, out + o);
            carried = b.follow >> kStep;
            in += 2 * kStep;
            continue;
          }
        }
      }
      __mmask16 ok;
      const __m512i u = scalars(a, c);
      const __m256i words = utf8_lanes::pairs_of<F, Family>(u, r, tags, &ok, c);
      if (__builtin_expect(all_taken(a, ok), 1)) {
        o += put_window(a, words, out + o);
        carried = a.follow >> kStep;
        in += kStep;
        continue;
      }
    }
    if (carried != 0) {
      // The careful step starts where the last character ends.
      in += static_cast<size_t>(__builtin_popcountll(carried));
      carried = 0;
      continue;
    }
    const uint64_t lead = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, _mm512_set1_epi8(static_cast<char>(0xF0))),
                                                 _mm512_set1_epi8(static_cast<char>(0xE0)));
    const uint64_t cont = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, _mm512_set1_epi8(static_cast<char>(0xC0))),
                                                 _mm512_set1_epi8(static_cast<char>(0x80)));
    // A byte out of place, and the character whose bytes it breaks.
    const uint64_t bad = (high ^ (lead | lead << 1 | lead << 2)) | (cont ^ (lead << 1 | lead << 2));
    const uint64_t cut = bad | ((bad >> 1) & lead) | ((bad >> 2) & lead) | (1ull << kStep);
    size_t w = static_cast<size_t>(__builtin_ctzll(cut));
    uint64_t leads = lead & below(w);
    const __m512i l0 = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(_mm512_maskz_compress_epi8(leads, v)));
    const __m512i l1 = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(_mm512_maskz_compress_epi8(leads << 1, v)));
    const __m512i l2 = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(_mm512_maskz_compress_epi8(leads << 2, v)));
    __mmask16 ok;
    const __m256i words = utf8_lanes::pairs_of<F, Family>(utf8_lanes::scalars_of(l0, l1, l2, c), r, tags, &ok, c);
    const unsigned k = static_cast<unsigned>(__builtin_popcountll(leads));
    if (const unsigned other = ~static_cast<unsigned>(ok) & ((1u << k) - 1); __builtin_expect(other != 0, 0)) {
      // The step ends before the first character the run does not take.
      uint64_t rest = leads;
      for (unsigned j = static_cast<unsigned>(__builtin_ctz(other)); j > 0; --j) rest &= rest - 1;
      w = static_cast<size_t>(__builtin_ctzll(rest));
      leads &= below(w);
    }
    if (w == 0) break;
    const uint64_t pair_places = leads | leads << 1;
    const __m512i placed = _mm512_mask_expand_epi8(v, pair_places, _mm512_castsi256_si512(words));
    const uint64_t keep = (~high & below(w)) | pair_places;
    const size_t len = static_cast<size_t>(__builtin_popcountll(keep));
    _mm512_mask_storeu_epi8(out + o, below(len), _mm512_maskz_compress_epi8(keep, placed));
    // The last character may end past the step's 48 bytes.
    const uint64_t taken = (~high & below(w)) | pair_places | leads << 2;
    in += 64 - static_cast<size_t>(__builtin_clzll(taken));
    o += len;
  }
  in += static_cast<size_t>(__builtin_popcountll(carried));  // to the end of the last character
  st.in = in;
  st.out = o;
}

}  // namespace

void utf8_run_avx512_vbmi2(const unsigned char *s, size_t avail, size_t limit, unsigned char *out, size_t room,
                           const Utf8PairRun &run, Utf8RunState &st) {
  if (run.ascii && run.form != kFormJis) {
    if (run.form == kFormEuc) {
      run.family ? mixed<kFormEuc, true>(s, avail, limit, out, run, st)
                 : mixed<kFormEuc, false>(s, avail, limit, out, run, st);
    } else {
      run.family ? mixed<kFormSjis, true>(s, avail, limit, out, run, st)
                 : mixed<kFormSjis, false>(s, avail, limit, out, run, st);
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
