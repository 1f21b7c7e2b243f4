// Fast paths. The byte-at-a-time loop hands every character to a converter
// through a function pointer and every output byte through sink_put; for the
// runs that make up most real text the outcome of all that is fixed:
//
//   - an ASCII byte other than ESC, SO, SI and '=' (when encoded-words are
//     recognised), outside the JIS X 0208 set, is written as it is, after
//     ESC ( F when JIS output has another set designated;
//   - a pair A1-FE A1-FE of decided EUC-JP input, a pair of decided
//     Shift_JIS input with first byte 81-9F or E0-EF and second byte 40-7E or
//     80-FC, and a pair 21-7E 21-7E in the JIS X 0208 set are one JIS X 0208
//     character, always in range, written in the output code (after ESC $ F
//     when JIS output has another set designated);
//   - in the JIS X 0208 set a control byte other than ESC, SO and SI, a space
//     or DEL, with nothing held, is written as a single byte.
//
// Here those runs are converted in one loop with the writers inlined and one
// capacity check per character (per 16 bytes for ASCII). Anything else ends
// the run and goes to the plain loop, which also tests the results of this
// file byte for byte (fast_paths_enabled = false).
#include "fast_path.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "conv_state.h"
#include "eight_bit.h"
#include "writers.h"

bool fast_paths_enabled = true;

namespace {

enum class Out { kJis, kEuc, kSjis };
enum class In { kAsciiOnly, kEuc, kSjis, kJis0208 };

// Room kept free before each step: the longest a step writes without a
// further check (ESC $ F plus a pair, or 16 bytes of ASCII plus ESC ( F).
constexpr size_t kStepRoom = 32;

struct Cursor {
  const unsigned char *p;
  const unsigned char *end;
  unsigned char *o;
  unsigned char *limit;  // o may advance kStepRoom bytes while o <= limit
  int charset;           // output_charset of JIS output
};

void sync_out(Cursor &k) {
  conv_state.out_len = static_cast<size_t>(k.o - conv_state.out_ptr);
}

void reload_out(Cursor &k) {
  ConvState &s = conv_state;
  k.o = s.out_ptr + s.out_len;
  k.limit = s.out_cap >= kStepRoom ? s.out_ptr + (s.out_cap - kStepRoom) : s.out_ptr;
}

// Makes sure kStepRoom bytes can be written at k.o.
inline void reserve(Cursor &k) {
  if (k.o <= k.limit && conv_state.out_cap >= kStepRoom) return;
  sync_out(k);
  while (conv_state.out_cap - conv_state.out_len < kStepRoom) sink_grow();
  reload_out(k);
}

template <Out O>
inline void put_designation(Cursor &k, int charset) {
  if (O != Out::kJis || k.charset == charset) return;
  const ConvState &s = conv_state;
  k.o[0] = kEsc;
  if (charset == kSetAscii) {
    k.o[1] = '(';
    k.o[2] = s.ascii_final;
  } else {
    k.o[1] = '$';
    k.o[2] = s.kanji_final;
  }
  k.o += 3;
  k.charset = charset;
}

// One JIS X 0208 character, row and cell 0x21-0x7E.
template <Out O>
inline void put_pair(Cursor &k, int c1, int c2) {
  if (O == Out::kJis) {
    put_designation<O>(k, kSetX0208);
    k.o[0] = static_cast<unsigned char>(c1);
    k.o[1] = static_cast<unsigned char>(c2);
  } else if (O == Out::kEuc) {
    k.o[0] = static_cast<unsigned char>(c1 | 0x80);
    k.o[1] = static_cast<unsigned char>(c2 | 0x80);
  } else {
    k.o[0] = static_cast<unsigned char>(((c1 - 1) >> 1) + (c1 <= 0x5E ? 0x71 : 0xB1));
    k.o[1] = static_cast<unsigned char>((c1 & 1) == 0 ? c2 + 0x7E : (c2 <= 0x5F ? c2 + 0x1F : c2 + 0x20));
  }
  k.o += 2;
}

template <Out O>
inline void put_single(Cursor &k, int b) {
  put_designation<O>(k, kSetAscii);
  *k.o++ = static_cast<unsigned char>(b);
}

// Bytes below 0x80 that the loop acts on instead of passing them on.
inline bool ascii_acts(int b, int equals) { return b == kEsc || b == kSo || b == kSi || b == equals; }

// Copies ASCII bytes that need no action, as many as it can; returns with k.p
// on the first byte that is 8-bit or acts, or at the end, or when room runs low.
template <Out O>
inline void copy_ascii(Cursor &k, int equals) {
  put_designation<O>(k, kSetAscii);
#if defined(__SSE2__)
  const __m128i esc = _mm_set1_epi8(kEsc);
  const __m128i so = _mm_set1_epi8(kSo);
  const __m128i si = _mm_set1_epi8(kSi);
  const __m128i eq = _mm_set1_epi8(static_cast<char>(equals < 0 ? kEsc : equals));
  while (k.end - k.p >= 16 && k.o <= k.limit) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(k.p));
    __m128i acts = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, esc), _mm_cmpeq_epi8(v, so)),
                                _mm_or_si128(_mm_cmpeq_epi8(v, si), _mm_cmpeq_epi8(v, eq)));
    unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(v) | _mm_movemask_epi8(acts));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(k.o), v);
    if (stop) {
      unsigned n = static_cast<unsigned>(__builtin_ctz(stop));
      k.o += n;
      k.p += n;
      return;
    }
    k.o += 16;
    k.p += 16;
  }
#endif
  while (k.p < k.end && k.o <= k.limit) {
    int b = *k.p;
    if (b >= 0x80 || ascii_acts(b, equals)) return;
    *k.o++ = static_cast<unsigned char>(b);
    ++k.p;
  }
}

inline bool sjis_lead(int b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF); }
inline bool sjis_trail(int b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

template <Out O, In I>
void run(Cursor &k) {
  const ConvState &s = conv_state;
  const int equals = s.mime_enabled ? '=' : -1;
  for (;;) {
    reserve(k);
    if (k.p >= k.end) return;
    int b = k.p[0];

    if (I == In::kJis0208) {
      if (b >= 0x21 && b <= 0x7E) {
        if (k.end - k.p < 2) return;
        int b2 = k.p[1];
        if (b2 < 0x21 || b2 > 0x7E) return;
        put_pair<O>(k, b, b2);
        k.p += 2;
        continue;
      }
      if (b < 0x80 && !ascii_acts(b, -1)) {  // control byte, space or DEL: a single byte
        put_single<O>(k, b);
        ++k.p;
        continue;
      }
      return;
    }

    if (b < 0x80) {
      if (ascii_acts(b, equals)) return;
      copy_ascii<O>(k, equals);
      continue;
    }
    if (k.end - k.p < 2) return;
    int b2 = k.p[1];
    if (I == In::kEuc && b >= 0xA1 && b <= 0xFE && b2 >= 0xA1 && b2 <= 0xFE) {
      put_pair<O>(k, b & 0x7F, b2 & 0x7F);
      k.p += 2;
      continue;
    }
    if (I == In::kSjis && sjis_lead(b) && sjis_trail(b2)) {
      int c1 = b <= 0x9F ? 2 * b - 0xE1 : 2 * b - 0x161;
      int c2;
      if (b2 >= 0x9F) {
        c2 = b2 - 0x7E;
        ++c1;
      } else {
        c2 = b2 >= 0x80 ? b2 - 0x20 : b2 - 0x1F;
      }
      put_pair<O>(k, c1, c2);
      k.p += 2;
      continue;
    }
    return;
  }
}

template <Out O>
void run_for_input(Cursor &k) {
  const ConvState &s = conv_state;
  if (s.input_charset == kSetX0208) run<O, In::kJis0208>(k);
  else if (!s.code_settled || s.iso8859_flag) run<O, In::kAsciiOnly>(k);
  else if (s.input_converter == sjis_input_pair) run<O, In::kSjis>(k);
  else run<O, In::kEuc>(k);
}

}  // namespace

bool fast_path_applies() {
  const ConvState &s = conv_state;
  return fast_paths_enabled && !s.rot_enabled && !s.narrow_flags && !s.fold_enabled &&
         !s.strip_cr && !s.add_cr && !s.repair_flags && s.mime_pinned != kMimePinned;
}

void fast_run() {
  ConvState &s = conv_state;
  Cursor k;
  k.p = s.in_ptr + s.in_pos;
  k.end = s.in_ptr + s.in_len;
  k.charset = s.output_charset;
  reload_out(k);
  if (s.output_converter == write_jis) run_for_input<Out::kJis>(k);
  else if (s.output_converter == write_euc) run_for_input<Out::kEuc>(k);
  else run_for_input<Out::kSjis>(k);
  sync_out(k);
  s.in_pos = static_cast<size_t>(k.p - s.in_ptr);
  s.output_charset = k.charset;
}
