// AVX-512 (F, BW, VBMI) kernel of the direct runs out of UTF-8: up to 64
// bytes of ASCII or sixteen three-byte characters a step. Built with -mavx512f -mavx512bw -mavx512vbmi;
// run only when the CPU has all three. It includes no header with inline
// code that other units share but the lanes of the AVX-512 units
// (from_utf8_lanes_avx512.h, all static), so that no wide instruction leaks
// into them.
#if defined(__x86_64__) && !defined(ZUM_NO_SIMD)
// GCC 12 warns inside its own AVX-512 intrinsics (their self-initialised
// "undefined" vectors) once they are inlined here; nothing of ours is meant.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "from_utf8_kernels.h"
#include "from_utf8_lanes_avx512.h"
#include "jis_escape.h"

namespace zum_transcode {
namespace {

// Byte 4j + b of the spread vector is byte 3j + b of the source (b < 3);
// byte 4j + 3 is masked off.
struct SpreadIndex {
  alignas(64) unsigned char at[64];
  constexpr SpreadIndex() : at{} {
    for (int j = 0; j < 16; ++j) {
      for (int b = 0; b < 4; ++b) at[4 * j + b] = static_cast<unsigned char>(3 * j + (b < 3 ? b : 2));
    }
  }
};
constexpr SpreadIndex kSpread;

// Bits 3j (j < 16) of 48: where the first bytes of sixteen three-byte
// characters stand; the other 32 of the 48 are their continuation bytes.
constexpr uint64_t kLeads = 0x249249249249ull;
constexpr uint64_t kFollowers = 0xFFFFFFFFFFFFull & ~kLeads;

template <Form F, bool Family>
void runs(const unsigned char *s, size_t avail, size_t limit, unsigned char *out, size_t room, const Utf8PairRun &run,
          Utf8RunState &st) {
  const __m512i idx = _mm512_load_si512(kSpread.at);
  const __m512i tags = _mm512_set1_epi32(static_cast<int>(run.tags));
  const utf8_lanes::Constants c;
  size_t in = 0, o = 0;
  int set = st.set;
  while (in < limit && avail - in >= 64) {
    const __m512i v = _mm512_loadu_si512(s + in);
    const uint64_t high = _mm512_movepi8_mask(v);
    if (!(high & 1)) {
      // ASCII up to the next other byte, in JIS up to the next escape or shift.
      if (!run.ascii) break;
      uint64_t stop = high;
      if (F == kFormJis) {
        stop |= _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(0x1B)) |
                _mm512_cmpeq_epi8_mask(_mm512_or_si512(v, _mm512_set1_epi8(1)), _mm512_set1_epi8(0x0F));
      }
      size_t a = stop ? static_cast<size_t>(__builtin_ctzll(stop)) : 64;
      if (a > limit - in) a = limit - in;
      if (a == 0) break;
      if (F == kFormJis && set != 0) {
        zum_codec::put_jis_designation<zum_codec::JisSet::kAscii>(out, o);
        o += 3;
        set = 0;
      }
      _mm512_mask_storeu_epi8(out + o, a == 64 ? ~0ull : (1ull << a) - 1, v);
      in += a;
      o += a;
      continue;
    }
    // How many characters the step takes follows from two byte masks alone,
    // so that the next step need not wait for the decoding and the look-ups;
    // what is rare (an overlong form, a surrogate, a kana to compose, an
    // entry that is no pair) is checked after and ends the run by a branch.
    const uint64_t leads = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, _mm512_set1_epi8(static_cast<char>(0xF0))),
                                                  _mm512_set1_epi8(static_cast<char>(0xE0)));
    const uint64_t followers = _mm512_cmpeq_epi8_mask(
        _mm512_and_si512(v, _mm512_set1_epi8(static_cast<char>(0xC0))), _mm512_set1_epi8(static_cast<char>(0x80)));
    const uint64_t wrong = (leads ^ kLeads) | (followers ^ kFollowers) | (1ull << 48);
    size_t k = static_cast<size_t>(__builtin_ctzll(wrong)) / 3;  // at most 16
    const size_t most = (limit - in + 2) / 3;
    if (k > most) k = most;
    if (k == 0) break;

    const __m512i x = _mm512_permutexvar_epi8(idx, v);
    const __m512i u = utf8_lanes::scalars_of(x, _mm512_srli_epi32(x, 8), _mm512_srli_epi32(x, 16), c);
    __mmask16 ok;
    const __m512i words = _mm512_zextsi256_si512(utf8_lanes::pairs_of<F, Family>(u, run, tags, &ok, c));
    // A branch, not a select, for the same reason.
    if (const unsigned other = ~static_cast<unsigned>(ok) & ((1u << k) - 1); __builtin_expect(other != 0, 0)) {
      k = static_cast<unsigned>(__builtin_ctz(other));
      if (k == 0) break;
    }
    if (F == kFormJis && set != 1) {
      zum_codec::put_jis_designation<zum_codec::JisSet::kKanji1983>(out, o);
      o += 3;
      set = 1;
    }
    _mm512_mask_storeu_epi16(out + o, static_cast<__mmask32>((1u << k) - 1), words);
    in += 3 * k;
    o += 2 * k;
  }
  (void)room;  // every store is masked to what it writes
  st.in = in;
  st.out = o;
  st.set = set;
}

}  // namespace

void utf8_run_avx512(const unsigned char *s, size_t avail, size_t limit, unsigned char *out, size_t room,
                     const Utf8PairRun &run, Utf8RunState &st) {
  switch (run.form) {
    case kFormEuc: return run.family ? runs<kFormEuc, true>(s, avail, limit, out, room, run, st)
                                     : runs<kFormEuc, false>(s, avail, limit, out, room, run, st);
    case kFormSjis: return run.family ? runs<kFormSjis, true>(s, avail, limit, out, room, run, st)
                                      : runs<kFormSjis, false>(s, avail, limit, out, room, run, st);
    default: return run.family ? runs<kFormJis, true>(s, avail, limit, out, room, run, st)
                               : runs<kFormJis, false>(s, avail, limit, out, room, run, st);
  }
}

}  // namespace zum_transcode
#endif
