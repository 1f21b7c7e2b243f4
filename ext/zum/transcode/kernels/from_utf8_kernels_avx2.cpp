// AVX2 kernel of the direct runs out of UTF-8: up to 32 bytes of ASCII or
// eight three-byte characters a step. Built with -mavx2; run only when the CPU has it. It includes no
// header with inline code that other units share, so that no wide
// instruction leaks into them.
#if defined(__x86_64__) && !defined(ZUM_NO_SIMD)
#include <immintrin.h>

#include <cstring>

#include "from_utf8_kernels.h"
#include "jis_escape.h"

namespace zum_transcode {
namespace {

__m256i set1(int v) { return _mm256_set1_epi32(v); }

// The first n bytes of x at out, where room bytes can be written.
template <class V>
void store_part(unsigned char *out, size_t room, V x, size_t n) {
  if (room >= sizeof x) {
    std::memcpy(out, &x, sizeof x);  // past n, within the room
    return;
  }
  std::memcpy(out, &x, n);
}

// Bits 3j (j < 8) of 24: where the first bytes of eight three-byte
// characters stand; the other 16 of the 24 are their continuation bytes.
constexpr unsigned kLeads = 0x249249u;
constexpr unsigned kFollowers = 0xFFFFFFu & ~kLeads;

template <Form F, bool Family>
void runs(const unsigned char *s, size_t avail, size_t limit, unsigned char *out, size_t room, const Utf8PairRun &run,
          Utf8RunState &st) {
  // Each 128-bit half holds four characters (twelve bytes) spread to one a
  // 32-bit lane; the fourth byte of a lane is zero.
  const __m256i idx = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                       0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i tags = set1(static_cast<int>(run.tags));
  size_t in = 0, o = 0;
  int set = st.set;
  while (in < limit && avail - in >= 32) {
    const unsigned char *p = s + in;
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const unsigned high = static_cast<unsigned>(_mm256_movemask_epi8(bytes));
    if (!(high & 1)) {
      // ASCII up to the next other byte, in JIS up to the next escape or shift.
      if (!run.ascii) break;
      unsigned stop = high;
      if (F == kFormJis) {
        const __m256i esc = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(0x1B));
        const __m256i shift = _mm256_cmpeq_epi8(_mm256_or_si256(bytes, _mm256_set1_epi8(1)), _mm256_set1_epi8(0x0F));
        stop |= static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(esc, shift)));
      }
      size_t a = stop ? static_cast<size_t>(__builtin_ctz(stop)) : 32;
      if (a > limit - in) a = limit - in;
      if (a == 0) break;
      if (F == kFormJis && set != 0) {
        zum_codec::put_jis_designation<zum_codec::JisSet::kAscii>(out, o);
        o += 3;
        set = 0;
      }
      store_part(out + o, room - o, bytes, a);
      in += a;
      o += a;
      continue;
    }
    // How many characters the step takes follows from two byte masks alone,
    // so that the next step need not wait for the decoding and the look-ups;
    // what is rare (an overlong form, a surrogate, a kana to compose, an
    // entry that is no pair) is checked after and ends the run by a branch.
    const unsigned leads = static_cast<unsigned>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_and_si256(bytes, _mm256_set1_epi8(static_cast<char>(0xF0))),
                          _mm256_set1_epi8(static_cast<char>(0xE0)))));
    const unsigned followers = static_cast<unsigned>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_and_si256(bytes, _mm256_set1_epi8(static_cast<char>(0xC0))),
                          _mm256_set1_epi8(static_cast<char>(0x80)))));
    const unsigned wrong = ((leads ^ kLeads) | (followers ^ kFollowers) | (1u << 24)) & 0x1FFFFFFu;
    size_t k = static_cast<unsigned>(__builtin_ctz(wrong)) / 3;  // at most 8
    const size_t most = (limit - in + 2) / 3;
    if (k > most) k = most;
    if (k == 0) break;

    const __m256i v = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 12)), 1);
    const __m256i x = _mm256_shuffle_epi8(v, idx);
    const __m256i u = _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(x, set1(0x0F)), 12),
                        _mm256_and_si256(_mm256_srli_epi32(x, 2), set1(0xFC0))),
        _mm256_and_si256(_mm256_srli_epi32(x, 16), set1(0x3F)));
    // u is below 0x10000: the signed comparisons are exact, and every u is
    // inside the table.
    __m256i ok = _mm256_cmpgt_epi32(u, set1(0x7FF));
    ok = _mm256_andnot_si256(_mm256_cmpeq_epi32(_mm256_and_si256(u, set1(0xF800)), set1(0xD800)), ok);
    if (run.compose) {
      ok = _mm256_andnot_si256(_mm256_and_si256(_mm256_cmpgt_epi32(u, set1(0xFF60)), _mm256_cmpgt_epi32(set1(0xFFA0), u)),
                               ok);
    }
    const __m256i d = _mm256_i32gather_epi32(reinterpret_cast<const int *>(run.table), u, 4);
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi32(d, 8), set1(0xFF));
    if (F == kFormEuc) {
      ok = _mm256_and_si256(ok, _mm256_cmpgt_epi32(hi, set1(0x7E)));
    } else {
      ok = _mm256_andnot_si256(_mm256_cmpeq_epi32(hi, _mm256_setzero_si256()), ok);
      if (F == kFormJis) ok = _mm256_andnot_si256(_mm256_cmpeq_epi32(hi, set1(0x8E)), ok);
    }
    if (Family) {
      const __m256i member = _mm256_and_si256(_mm256_srli_epi32(d, 24), set1(7));
      ok = _mm256_and_si256(ok, _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_srlv_epi32(tags, member), set1(1)), set1(1)));
      ok = _mm256_and_si256(ok, _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_srli_epi32(d, 16), tags), tags));
    }
    __m256i w = _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(d, set1(0xFF)), 8), hi);
    if (F == kFormJis) w = _mm256_and_si256(w, set1(0x7F7F));
    // Words 0-3 and 4-7 end up in the low and high quarters of the pack.
    const __m128i words = _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(w, w), 0x08));
    // A branch, not a select, for the same reason.
    const unsigned other = ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(ok))) & ((1u << k) - 1);
    if (__builtin_expect(other != 0, 0)) {
      k = static_cast<unsigned>(__builtin_ctz(other));
      if (k == 0) break;
    }
    if (F == kFormJis && set != 1) {
      zum_codec::put_jis_designation<zum_codec::JisSet::kKanji1983>(out, o);
      o += 3;
      set = 1;
    }
    store_part(out + o, room - o, words, 2 * k);
    in += 3 * k;
    o += 2 * k;
  }
  st.in = in;
  st.out = o;
  st.set = set;
}

}  // namespace

void utf8_run_avx2(const unsigned char *s, size_t avail, size_t limit, unsigned char *out, size_t room,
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
