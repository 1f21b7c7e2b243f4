// Fast paths. The byte-at-a-time loop hands every character to a converter
// through a function pointer and every output byte through sink_put; for the
// runs that make up most real text the outcome of all that is fixed:
//
//   - an ASCII byte other than ESC, SO, SI, '=' (when encoded-words are
//     recognised), CR under -d and LF under -c, outside the JIS X 0208 set,
//     is written as it is, after
//     ESC ( F when JIS output has another set designated;
//   - a pair A1-FE A1-FE of decided EUC-JP input, a pair of decided
//     Shift_JIS input with first byte 81-9F or E0-EF and second byte 40-7E or
//     80-FC, and a pair 21-7E 21-7E in the JIS X 0208 set are one JIS X 0208
//     character, always in range, written in the output code (after ESC $ F
//     when JIS output has another set designated);
//   - in the JIS X 0208 set a control byte other than those, a space or DEL,
//     with nothing held, is written as a single byte.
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

// Shift_JIS output of JIS row/cell, as tables: the first byte by row, the
// second by the parity of the row and the cell.
struct SjisOutTables {
  unsigned char lead[128];
  unsigned char trail[2][128];
};

constexpr SjisOutTables make_sjis_out() {
  SjisOutTables t{};
  for (int c = 0x21; c <= 0x7E; ++c) {
    t.lead[c] = static_cast<unsigned char>(((c - 1) >> 1) + (c <= 0x5E ? 0x71 : 0xB1));
    t.trail[0][c] = static_cast<unsigned char>(c + 0x7E);
    t.trail[1][c] = static_cast<unsigned char>(c <= 0x5F ? c + 0x1F : c + 0x20);
  }
  return t;
}

constexpr SjisOutTables kSjisOut = make_sjis_out();

// Shift_JIS input: the row a valid first byte gives (0 for any other byte),
// and for a valid second byte its cell (0 otherwise) and whether it moves the
// character to the next row.
struct SjisInTables {
  unsigned char lead_row[256];
  unsigned char trail_cell[256];
  unsigned char trail_next_row[256];
};

constexpr SjisInTables make_sjis_in() {
  SjisInTables t{};
  for (int b = 0x81; b <= 0xEF; ++b) {
    if (b <= 0x9F) t.lead_row[b] = static_cast<unsigned char>(2 * b - 0xE1);
    else if (b >= 0xE0) t.lead_row[b] = static_cast<unsigned char>(2 * b - 0x161);
  }
  for (int b = 0x40; b <= 0xFC; ++b) {
    if (b == 0x7F) continue;
    if (b >= 0x9F) {
      t.trail_cell[b] = static_cast<unsigned char>(b - 0x7E);
      t.trail_next_row[b] = 1;
    } else {
      t.trail_cell[b] = static_cast<unsigned char>(b >= 0x80 ? b - 0x20 : b - 0x1F);
    }
  }
  return t;
}

constexpr SjisInTables kSjisIn = make_sjis_in();

inline bool euc_byte(unsigned b) { return b - 0xA1 < 94; }
inline bool jis_byte(unsigned b) { return b - 0x21 < 94; }

// Bytes below 0x80 that the plain loop or the writers act on instead of
// passing them on: ESC, SO and SI always, '=' while encoded-words are
// recognised, CR under -d and LF under -c. A value of 0x100 stands for none.
struct ActingBytes {
  unsigned equals, cr, lf;

  ActingBytes()
      : equals(conv_state.mime_enabled ? '=' : 0x100),
        cr(conv_state.strip_cr ? kCr : 0x100),
        lf(conv_state.add_cr ? kLf : 0x100) {}

  bool acts(unsigned b) const { return b == kEsc || b == kSo || b == kSi || b == equals || b == cr || b == lf; }
};

unsigned char *out_limit() {
  const ConvState &s = conv_state;
  return s.out_cap >= kStepRoom ? s.out_ptr + (s.out_cap - kStepRoom) : nullptr;
}

// Grows the output until kStepRoom bytes fit at o; returns o in the new buffer.
__attribute__((noinline)) unsigned char *grow_out(unsigned char *o) {
  ConvState &s = conv_state;
  s.out_len = static_cast<size_t>(o - s.out_ptr);
  while (s.out_cap - s.out_len < kStepRoom) sink_grow();
  return s.out_ptr + s.out_len;
}

template <Out O>
inline unsigned char *put_designation(unsigned char *o, int &charset, int want) {
  if (O != Out::kJis || charset == want) return o;
  const ConvState &s = conv_state;
  o[0] = kEsc;
  o[1] = want == kSetAscii ? '(' : '$';
  o[2] = want == kSetAscii ? s.ascii_final : s.kanji_final;
  charset = want;
  return o + 3;
}

// One JIS X 0208 character, row and cell 0x21-0x7E (no designation).
template <Out O>
inline unsigned char *put_pair(unsigned char *o, unsigned c1, unsigned c2) {
  if (O == Out::kSjis) {
    o[0] = kSjisOut.lead[c1];
    o[1] = kSjisOut.trail[c1 & 1][c2];
  } else if (O == Out::kEuc) {
    o[0] = static_cast<unsigned char>(c1 | 0x80);
    o[1] = static_cast<unsigned char>(c2 | 0x80);
  } else {
    o[0] = static_cast<unsigned char>(c1);
    o[1] = static_cast<unsigned char>(c2);
  }
  return o + 2;
}

template <Out O, In I>
void run(const unsigned char *&p_io, const unsigned char *end, unsigned char *&o_io, int &charset) {
  const ActingBytes acting;
  const unsigned char *p = p_io;
  unsigned char *o = o_io;
  unsigned char *limit = out_limit();
#if defined(__SSE2__)
  const __m128i v_esc = _mm_set1_epi8(kEsc);
  const __m128i v_so = _mm_set1_epi8(kSo);
  const __m128i v_si = _mm_set1_epi8(kSi);
  auto byte_or_esc = [](unsigned b) { return _mm_set1_epi8(static_cast<char>(b < 0x100 ? b : kEsc)); };
  const __m128i v_eq = byte_or_esc(acting.equals);
  const __m128i v_cr = byte_or_esc(acting.cr);
  const __m128i v_lf = byte_or_esc(acting.lf);
#endif
  for (;;) {
    if (o > limit) {
      o = grow_out(o);
      limit = out_limit();
    }
    if (p >= end) break;
    unsigned b = *p;

    if (I == In::kJis0208) {
      if (jis_byte(b)) {
        // A run of JIS X 0208 pairs.
        if (end - p < 2 || !jis_byte(p[1])) break;
        o = put_designation<O>(o, charset, kSetX0208);
        do {
          o = put_pair<O>(o, p[0], p[1]);
          p += 2;
        } while (o <= limit && end - p >= 2 && jis_byte(p[0]) && jis_byte(p[1]));
        continue;
      }
      if (b >= 0x80 || acting.acts(b)) break;
      // A control byte, space or DEL with nothing held: one single byte.
      o = put_designation<O>(o, charset, kSetAscii);
      *o++ = static_cast<unsigned char>(b);
      ++p;
      continue;
    }

    if (b < 0x80) {
      // A run of ASCII that needs no action.
      if (acting.acts(b)) break;
      o = put_designation<O>(o, charset, kSetAscii);
#if defined(__SSE2__)
      while (end - p >= 16 && o <= limit) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        __m128i acts = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, v_esc), _mm_cmpeq_epi8(v, v_so)),
                                    _mm_or_si128(_mm_cmpeq_epi8(v, v_si), _mm_cmpeq_epi8(v, v_eq)));
        acts = _mm_or_si128(acts, _mm_or_si128(_mm_cmpeq_epi8(v, v_cr), _mm_cmpeq_epi8(v, v_lf)));
        unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(v, acts)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), v);
        if (stop) {
          unsigned n = static_cast<unsigned>(__builtin_ctz(stop));
          o += n;
          p += n;
          goto next;
        }
        o += 16;
        p += 16;
      }
#endif
      while (p < end && o <= limit) {
        b = *p;
        if (b >= 0x80 || acting.acts(b)) break;
        *o++ = static_cast<unsigned char>(b);
        ++p;
      }
    next:
      continue;
    }

    if (end - p < 2) break;
    if (I == In::kEuc) {
      // A run of EUC-JP pairs.
      if (!euc_byte(b) || !euc_byte(p[1])) break;
      if (O == Out::kEuc) {
        do {
          o[0] = p[0];
          o[1] = p[1];
          o += 2;
          p += 2;
        } while (o <= limit && end - p >= 2 && euc_byte(p[0]) && euc_byte(p[1]));
        continue;
      }
      o = put_designation<O>(o, charset, kSetX0208);
      do {
        o = put_pair<O>(o, p[0] & 0x7F, p[1] & 0x7F);
        p += 2;
      } while (o <= limit && end - p >= 2 && euc_byte(p[0]) && euc_byte(p[1]));
      continue;
    }
    if (I == In::kSjis) {
      // A run of Shift_JIS pairs.
      if (!kSjisIn.lead_row[b] || !kSjisIn.trail_cell[p[1]]) break;
      o = put_designation<O>(o, charset, kSetX0208);
      do {
        unsigned s2 = p[1];
        o = put_pair<O>(o, kSjisIn.lead_row[p[0]] + kSjisIn.trail_next_row[s2], kSjisIn.trail_cell[s2]);
        p += 2;
      } while (o <= limit && end - p >= 2 && kSjisIn.lead_row[p[0]] && kSjisIn.trail_cell[p[1]]);
      continue;
    }
    break;
  }
  p_io = p;
  o_io = o;
}

template <Out O>
void run_for_input(const unsigned char *&p, const unsigned char *end, unsigned char *&o, int &charset) {
  const ConvState &s = conv_state;
  if (s.input_charset == kSetX0208) run<O, In::kJis0208>(p, end, o, charset);
  else if (!s.code_settled || s.iso8859_flag) run<O, In::kAsciiOnly>(p, end, o, charset);
  else if (s.input_converter == sjis_input_pair) run<O, In::kSjis>(p, end, o, charset);
  else run<O, In::kEuc>(p, end, o, charset);
}

}  // namespace

bool fast_path_applies() {
  const ConvState &s = conv_state;
  return fast_paths_enabled && !s.rot_enabled && !s.narrow_flags && !s.fold_enabled &&
         !s.repair_flags && s.mime_pinned != kMimePinned;
}

void fast_run() {
  ConvState &s = conv_state;
  const unsigned char *p = s.in_ptr + s.in_pos;
  const unsigned char *end = s.in_ptr + s.in_len;
  unsigned char *o = s.out_ptr + s.out_len;
  int charset = s.output_charset;
  if (s.output_converter == write_jis) run_for_input<Out::kJis>(p, end, o, charset);
  else if (s.output_converter == write_euc) run_for_input<Out::kEuc>(p, end, o, charset);
  else run_for_input<Out::kSjis>(p, end, o, charset);
  s.out_len = static_cast<size_t>(o - s.out_ptr);
  s.in_pos = static_cast<size_t>(p - s.in_ptr);
  s.output_charset = charset;
}
