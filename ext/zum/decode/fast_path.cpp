// Fast paths. The byte-at-a-time loop hands every character to a converter
// through a function pointer and every output byte through sink_put; for the
// runs that make up most real text the outcome of all that is fixed:
//
//   - an ASCII byte other than ESC, SO, SI, "=?" (when encoded-words are
//     recognised), CR under -d and LF under -c, outside the JIS X 0208 set,
//     is written as it is, after ESC ( F when JIS output has another set
//     designated;
//   - a pair A1-FE A1-FE of decided EUC-JP input, a pair of decided
//     Shift_JIS input with first byte 81-9F or E0-EF and second byte 40-7E or
//     80-FC, and a pair 21-7E 21-7E in the JIS X 0208 set are one JIS X 0208
//     character, always in range, written in the output code (after ESC $ F
//     when JIS output has another set designated);
//   - in the JIS X 0208 set a control byte other than those, a space or DEL,
//     with nothing held, is written as a single byte;
//   - ESC $ B, ESC $ @ (and their long forms ESC $ ( B, ESC $ ( @), ESC ( B,
//     ESC ( J and ESC ( H designate their set and write nothing.
//
// Here those runs are converted in one loop with the writers inlined: ASCII
// 32 or 16 bytes a step, EUC-JP and JIS X 0208 pairs 16 bytes a step and
// Shift_JIS pairs 8 a step (SSE2), the rest a character a step, with one
// capacity check per step. Where the CPU has wider vectors, block kernels
// (kernels/) take whole 64- or 32-byte blocks of the mixed runs of real text:
// ASCII and EUC-JP or Shift_JIS pairs together, JIS segments with the escapes
// between them. Anything else ends the run and goes to the plain loop, which
// also tests the results of this file byte for byte at every level
// (ConvState::fast_paths_enabled = false).
#include "fast_path.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "conv_state.h"
#include "eight_bit.h"
#include "euc_jp.h"
#include "isa.h"
#include "jis_escape.h"
#include "kernels/block_kernels.h"
#include "mime_word.h"
#include "shift_jis.h"
#include "simd.h"

namespace {

// The output codes the fast paths write, each in its own instance of the
// templates below. Any other code (a writer added later) has no fast path:
// fast_path_applies is false for it and fast_run converts nothing.
constexpr bool fast_path_writes(OutputCode code) {
  return code == OutputCode::kJis || code == OutputCode::kEuc || code == OutputCode::kSjis;
}

enum class In { kAsciiOnly, kEuc, kSjis, kJis0208 };

// Room kept free before each step: the most a step writes without a further
// check (a 32-byte block of ASCII; a designation and a pair or a 16-byte
// block of pairs).
constexpr size_t kStepRoom = 32;

// Input left below which run() leaves the block kernels out: a line or two
// of text gains less from them than entering and leaving them costs.
constexpr size_t kWideRunBytes = 128;

// Both Shift_JIS bytes of each row/cell, indexed by row << 7 | cell (7-bit):
// one two-byte copy per character of a run.
struct SjisPairTable {
  unsigned char pair[128 * 128][2];
};

constexpr SjisPairTable make_sjis_pairs() {
  SjisPairTable t{};
  for (int c1 = 0x21; c1 <= 0x7E; ++c1) {
    for (int c2 = 0x21; c2 <= 0x7E; ++c2) {
      t.pair[c1 << 7 | c2][0] = static_cast<unsigned char>(zum_codec::sjis_lead_of(c1));
      t.pair[c1 << 7 | c2][1] = static_cast<unsigned char>(zum_codec::sjis_trail_of(c1, c2));
    }
  }
  return t;
}

constexpr SjisPairTable kSjisPairs = make_sjis_pairs();

// Shift_JIS input: the odd row a valid first byte stands for (0 for any
// other byte), and for a valid second byte its cell (0 otherwise) and whether
// it moves the character to the even row.
struct SjisInTables {
  unsigned char lead_row[256];
  unsigned char trail_cell[256];
  unsigned char trail_next_row[256];
};

constexpr SjisInTables make_sjis_in() {
  SjisInTables t{};
  for (int b = 0; b < 256; ++b) {
    if (zum_codec::sjis_lead_valid(b)) t.lead_row[b] = static_cast<unsigned char>(zum_codec::sjis_odd_row_of(b));
    if (zum_codec::sjis_trail_valid(b)) {
      t.trail_cell[b] = static_cast<unsigned char>(zum_codec::jis_cell_of(b));
      t.trail_next_row[b] = static_cast<unsigned char>(zum_codec::sjis_row_step_of(b));
    }
  }
  return t;
}

constexpr SjisInTables kSjisIn = make_sjis_in();

using zum_codec::is_euc_byte;
inline bool jis_byte(unsigned b) { return b - 0x21 < 94; }

// Bytes below 0x80 that the plain loop or the writers act on instead of
// passing them on: ESC, SO and SI always, '=' while encoded-words are
// recognised, CR under -d and LF under -c. A value of 0x100 stands for none.
struct ActingBytes {
  unsigned equals, cr, lf;

  explicit ActingBytes(const ConvState &s)
      : equals(s.mime_enabled ? '=' : 0x100),
        cr(s.strip_cr ? kCr : 0x100),
        lf(s.add_cr ? kLf : 0x100) {}

  bool acts(unsigned b) const { return b == kEsc || b == kSo || b == kSi || b == equals || b == cr || b == lf; }

  // A '=' that is not followed by '?' opens no encoded-word: the plain loop
  // passes it on as it is, also at the end of the input. b is the byte at p.
  bool lone_equals(unsigned b, const unsigned char *p, const unsigned char *end) const {
    return b == equals && !(end - p >= 2 && p[1] == '?');
  }
};

unsigned char *out_limit(const ConvState &s) {
  return s.out_cap >= kStepRoom ? s.out_ptr + (s.out_cap - kStepRoom) : nullptr;
}

size_t out_room(const ConvState &s, const unsigned char *o) {
  return s.out_cap - static_cast<size_t>(o - s.out_ptr);
}

// Grows the output until kStepRoom bytes fit at o; returns o in the new buffer.
__attribute__((noinline)) unsigned char *grow_out(ConvState &s, unsigned char *o) {
  s.out_len = static_cast<size_t>(o - s.out_ptr);
  while (s.out_cap - s.out_len < kStepRoom) sink_grow(s);
  return s.out_ptr + s.out_len;
}

template <OutputCode O>
inline unsigned char *put_designation(const ConvState &s, unsigned char *o, int &charset, int want) {
  static_assert(fast_path_writes(O), "no fast path writes this code");
  if (O != OutputCode::kJis || charset == want) return o;
  charset = want;
  return zum_codec::put_jis_designation(o, want == kSetAscii ? s.ascii_escape : s.kanji_escape);
}

// One JIS X 0208 character, row and cell 0x21-0x7E (no designation).
template <OutputCode O>
inline unsigned char *put_pair(unsigned char *o, unsigned c1, unsigned c2) {
  if constexpr (O == OutputCode::kSjis) {
    std::memcpy(o, kSjisPairs.pair[c1 << 7 | c2], 2);
  } else if constexpr (O == OutputCode::kEuc) {
    o[0] = static_cast<unsigned char>(c1 | 0x80);
    o[1] = static_cast<unsigned char>(c2 | 0x80);
  } else {
    static_assert(O == OutputCode::kJis, "no fast path writes this code");
    o[0] = static_cast<unsigned char>(c1);
    o[1] = static_cast<unsigned char>(c2);
  }
  return o + 2;
}

// Pairs of EUC-JP (bytes A1-FE) or of the JIS X 0208 set (21-7E), sixteen
// bytes at a time: the bytes that qualify are found at once, and as many
// whole pairs as they hold are converted without testing each byte again.
// Returns with p on the first pair it did not convert: one that fails, or
// one too near the end of the input or of the room for a block.
template <OutputCode O, In I>
inline void pair_blocks(const BlockKernels *kernels, const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                        const unsigned char *limit) {
#if ZUM_SSE2
  while (kernels->sse2 && end - p >= 16 && o <= limit) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i rc = I == In::kEuc ? _mm_xor_si128(v, _mm_set1_epi8(static_cast<char>(0x80))) : v;
    __m128i ok = _mm_and_si128(_mm_cmpgt_epi8(rc, _mm_set1_epi8(0x20)), _mm_cmplt_epi8(rc, _mm_set1_epi8(0x7F)));
    unsigned valid = static_cast<unsigned>(_mm_movemask_epi8(ok)) ^ 0xFFFFu;  // set bits: bytes that fail
    unsigned run = valid ? static_cast<unsigned>(__builtin_ctz(valid)) : 16;
    unsigned bytes = run & ~1u;  // whole pairs only
    if constexpr (O == OutputCode::kSjis) {
      // The Shift_JIS arithmetic (shift_jis.h) on eight pairs, in EUC-JP form.
      const __m128i euc = _mm_or_si128(rc, _mm_set1_epi8(static_cast<char>(0x80)));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o), zum_codec::sjis_of_euc_pairs<zum_codec::Sse2Lanes>(euc));
    } else {
      static_assert(O == OutputCode::kJis || O == OutputCode::kEuc, "no fast path writes this code");
      // The block is stored whole; only its first `bytes` bytes count.
      __m128i out = O == OutputCode::kJis ? rc : _mm_or_si128(rc, _mm_set1_epi8(static_cast<char>(0x80)));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o), out);
    }
    p += bytes;
    o += bytes;
    if (run < 16) return;
  }
#endif
}

// Shift_JIS pairs, eight at a time: read as 16-bit lanes (first byte low),
// the leading lanes that hold valid pairs are converted with the lane forms
// of shift_jis.h. Returns with p on the first pair it did not convert.
template <OutputCode O>
inline void sjis_pair_blocks(const BlockKernels *kernels, const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                             const unsigned char *limit) {
#if ZUM_SSE2
  using L = zum_codec::Sse2Lanes;
  while (kernels->sse2 && end - p >= 16 && o <= limit) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    // A valid first byte at each even place, a valid second byte at each odd one.
    const __m128i ok = L::where(L::first_places(), zum_codec::sjis_lead_lanes<L>(v), zum_codec::sjis_trail_lanes<L>(v));
    unsigned invalid = static_cast<unsigned>(_mm_movemask_epi8(ok)) ^ 0xFFFFu;
    unsigned bytes = invalid ? static_cast<unsigned>(__builtin_ctz(invalid)) & ~1u : 16;
    if constexpr (O == OutputCode::kSjis) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o), v);  // valid pairs are written as they are
    } else {
      static_assert(O == OutputCode::kJis || O == OutputCode::kEuc, "no fast path writes this code");
      __m128i rc = zum_codec::euc_of_sjis_pairs<L>(v);
      if (O == OutputCode::kJis) rc = _mm_and_si128(rc, _mm_set1_epi8(0x7F));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o), rc);
    }
    p += bytes;
    o += bytes;
    if (bytes < 16) return;
  }
#endif
}

#if ZUM_SSE2
// The bytes that end a run of ASCII, as vectors to compare with: 8-bit bytes
// and those that act (ActingBytes; a byte that is off there stands as ESC).
struct AsciiStops {
  __m128i esc, shift, not_bit0, equals, cr, lf;

  explicit AsciiStops(const ActingBytes &a)
      : esc(_mm_set1_epi8(kEsc)),
        shift(_mm_set1_epi8(kSo)),  // SO and SI differ in bit 0 only
        not_bit0(_mm_set1_epi8(static_cast<char>(0xFE))),
        equals(byte_or_esc(a.equals)),
        cr(byte_or_esc(a.cr)),
        lf(byte_or_esc(a.lf)) {}

  static __m128i byte_or_esc(unsigned b) { return _mm_set1_epi8(static_cast<char>(b < 0x100 ? b : kEsc)); }

  // Bit i set when byte i of v ends the run.
  unsigned in(__m128i v) const {
    __m128i acts = _mm_or_si128(_mm_cmpeq_epi8(v, esc), _mm_cmpeq_epi8(_mm_and_si128(v, not_bit0), shift));
    acts = _mm_or_si128(acts, _mm_or_si128(_mm_cmpeq_epi8(v, equals),
                                           _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(v, acts)));
  }
};

// Copies the W bytes at p to o whole (W a multiple of the vector width, 16)
// and returns the stop bits of all of them, bit i for byte i.
template <unsigned W>
__attribute__((always_inline)) inline uint64_t ascii_block(const unsigned char *p, unsigned char *o,
                                                           const AsciiStops &stops) {
  static_assert(W % 16 == 0 && W <= 64 && W <= kStepRoom, "whole vectors, within the room kept free");
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(o), v);
  uint64_t bits = stops.in(v);
  if constexpr (W > 16) bits |= ascii_block<W - 16>(p + 16, o + 16, stops) << 16;
  return bits;
}

// Blocks of W bytes of an ASCII run while they fit the input and the room
// kept free. True when the run ended (p and o on the byte that ends it),
// false when fewer than W bytes or too little room are left.
template <unsigned W>
__attribute__((always_inline)) inline bool ascii_blocks(const unsigned char *&p, const unsigned char *end,
                                                       unsigned char *&o, const unsigned char *limit,
                                                       const AsciiStops &stops) {
  while (end - p >= static_cast<ptrdiff_t>(W) && o <= limit) {
    uint64_t stop = ascii_block<W>(p, o, stops);
    unsigned n = stop ? static_cast<unsigned>(__builtin_ctzll(stop)) : W;
    p += n;
    o += n;
    if (n < W) return true;
  }
  return false;
}
#endif

// The input set that a complete designation of ASCII (or a set read as
// ASCII) or of JIS X 0208 at p selects, and its length; set -1 for any other
// byte or sequence (those are left to the plain loop, as is an escape cut
// off by the end of the input).
struct Designation {
  int set;
  unsigned length;
};

inline Designation designation_at(const unsigned char *p, const unsigned char *end) {
  const zum_codec::JisEscape e = zum_codec::parse_jis_escape(p, static_cast<size_t>(end - p));
  const int set = input_set_of(e.set);
  return {set == kSetAscii || set == kSetX0208 ? set : -1, e.length};
}

// The bytes that end a run, made once for all the runs of one fast_run.
struct Stops {
  explicit Stops(const ConvState &s) : acting(s) {}
  explicit Stops(const ActingBytes &a) : acting(a) {}

  ActingBytes acting;
#if ZUM_SSE2
  AsciiStops ascii{acting};
#endif
  // For the block kernels: the optional acting bytes, ESC where off.
  StopBytes bytes{{static_cast<unsigned char>(acting.equals < 0x100 ? acting.equals : kEsc),
                   static_cast<unsigned char>(acting.cr < 0x100 ? acting.cr : kEsc),
                   static_cast<unsigned char>(acting.lf < 0x100 ? acting.lf : kEsc)}};
};

// Converts the longest stretch it can in input mode I. Returns true when it
// stopped at an escape that moved the input to the other set (so the caller
// goes on in the mode of that set), false when the plain loop must take over.
// Inlined into run_for_input, so that a switch of set costs no call.
template <OutputCode O, In I>
__attribute__((always_inline)) inline bool run(ConvState &s, const unsigned char *&p_io, const unsigned char *end,
                                               unsigned char *&o_io, int &charset, const Stops &stops_io) {
  const ActingBytes &acting = stops_io.acting;
#if ZUM_SSE2
  const AsciiStops &stops = stops_io.ascii;
#endif
  const StopBytes &stop_bytes = stops_io.bytes;
  const BlockKernels *const kernels = s.kernels;
  const unsigned char *p = p_io;
  unsigned char *o = o_io;
  unsigned char *limit = out_limit(s);
  // The block kernels, for a stretch long enough to repay entering them.
  const bool wide = static_cast<size_t>(end - p) >= kWideRunBytes;
  constexpr bool kEightBitIn = I == In::kEuc || I == In::kSjis;
  // ASCII and pairs together, where the output keeps every byte in place.
  const BlockKernel mixed = wide && kEightBitIn && O != OutputCode::kJis
                                ? kernels->mixed[I == In::kSjis][O == OutputCode::kSjis]
                                : nullptr;
  // EUC-JP or Shift_JIS to JIS: escapes where the set changes.
  const ToJisKernel to_jis =
      wide && kEightBitIn && O == OutputCode::kJis ? kernels->to_jis[I == In::kSjis] : nullptr;
  // JIS input: ASCII, pairs and the escapes between them.
  const JisKernel jis = wide && (I == In::kJis0208 || I == In::kAsciiOnly) && O != OutputCode::kJis &&
                                (s.input_charset == kSetAscii || s.input_charset == kSetX0208)
                            ? kernels->jis_in[O == OutputCode::kSjis]
                            : nullptr;
  bool switched = false;
  for (;;) {
    // The kernels check their own room; the steps below need kStepRoom.
    if (mixed) {
      size_t n = mixed(p, static_cast<size_t>(end - p), o, out_room(s, o), stop_bytes);
      p += n;
      o += n;
    }
    if (to_jis) {
      JisOut st{charset, kSetAscii, kSetX0208, s.ascii_escape, s.kanji_escape, 0};
      p += to_jis(p, static_cast<size_t>(end - p), o, out_room(s, o), stop_bytes, st);
      o += st.written;
      charset = st.charset;
    }
    if (jis) {
      JisRun r{I == In::kJis0208, 0, 0};
      p += jis(p, static_cast<size_t>(end - p), o, out_room(s, o), stop_bytes, r);
      o += r.written;
      if (r.escapes) {
        s.input_charset = r.kanji ? kSetX0208 : kSetAscii;
        s.so_active = kSoOff;
      }
      if (r.kanji != (I == In::kJis0208)) {
        switched = true;
        break;
      }
    }
    if (o > limit) {
      o = grow_out(s, o);
      limit = out_limit(s);
    }
    if (p >= end) break;
    unsigned b = *p;

    if (b == kEsc) {
      const Designation d = designation_at(p, end);
      if (d.set < 0) break;
      s.input_charset = d.set;
      s.so_active = kSoOff;
      p += d.length;
      if ((d.set == kSetX0208) == (I == In::kJis0208)) continue;
      switched = true;
      break;
    }

    if (I == In::kJis0208) {
      if (jis_byte(b)) {
        // A run of JIS X 0208 pairs.
        if (end - p < 2 || !jis_byte(p[1])) break;
        o = put_designation<O>(s, o, charset, kSetX0208);
        pair_blocks<O, I>(kernels, p, end, o, limit);
        if (o > limit || end - p < 2 || !jis_byte(p[0]) || !jis_byte(p[1])) continue;
        do {
          o = put_pair<O>(o, p[0], p[1]);
          p += 2;
        } while (o <= limit && end - p >= 2 && jis_byte(p[0]) && jis_byte(p[1]));
        continue;
      }
      if (b >= 0x80 || acting.acts(b)) break;
      // A control byte, space or DEL with nothing held: one single byte.
      o = put_designation<O>(s, o, charset, kSetAscii);
      *o++ = static_cast<unsigned char>(b);
      ++p;
      continue;
    }

    if (b < 0x80) {
      // A run of ASCII that needs no action.
      if (acting.acts(b)) {
        if (!acting.lone_equals(b, p, end)) break;
        o = put_designation<O>(s, o, charset, kSetAscii);
        *o++ = '=';
        ++p;
        continue;
      }
      o = put_designation<O>(s, o, charset, kSetAscii);
#if ZUM_SSE2
      if (kernels->sse2) {
        // A run longer than one 32-byte step goes on in the wide kernel,
        // where there is one (for short runs entering it costs more than it
        // gains).
        if (kernels->ascii && end - p >= 32 && o <= limit) {
          const uint64_t stop = ascii_block<32>(p, o, stops);
          const size_t n = stop ? static_cast<size_t>(__builtin_ctzll(stop)) : 32;
          p += n;
          o += n;
          if (stop) continue;
          const size_t wide_n = kernels->ascii(p, static_cast<size_t>(end - p), o, out_room(s, o), stop_bytes);
          p += wide_n;
          o += wide_n;
        }
        // 32 bytes a step (kStepRoom), then 16, then one.
        if (ascii_blocks<32>(p, end, o, limit, stops) || ascii_blocks<16>(p, end, o, limit, stops)) continue;
      }
#endif
      while (p < end && o <= limit) {
        b = *p;
        if (b >= 0x80 || acting.acts(b)) break;
        *o++ = static_cast<unsigned char>(b);
        ++p;
      }
      continue;
    }

    if (end - p < 2) break;
    if (I == In::kEuc) {
      // A run of EUC-JP pairs.
      if (!is_euc_byte(b) || !is_euc_byte(p[1])) break;
      o = put_designation<O>(s, o, charset, kSetX0208);
      pair_blocks<O, I>(kernels, p, end, o, limit);
      if (o > limit || end - p < 2 || !is_euc_byte(p[0]) || !is_euc_byte(p[1])) continue;
      if (O == OutputCode::kEuc) {
        do {
          o[0] = p[0];
          o[1] = p[1];
          o += 2;
          p += 2;
        } while (o <= limit && end - p >= 2 && is_euc_byte(p[0]) && is_euc_byte(p[1]));
        continue;
      }
      do {
        o = put_pair<O>(o, p[0] & 0x7F, p[1] & 0x7F);
        p += 2;
      } while (o <= limit && end - p >= 2 && is_euc_byte(p[0]) && is_euc_byte(p[1]));
      continue;
    }
    if (I == In::kSjis) {
      // A run of Shift_JIS pairs.
      if (!kSjisIn.lead_row[b] || !kSjisIn.trail_cell[p[1]]) break;
      o = put_designation<O>(s, o, charset, kSetX0208);
      sjis_pair_blocks<O>(kernels, p, end, o, limit);
      if (o > limit || end - p < 2 || !kSjisIn.lead_row[p[0]] || !kSjisIn.trail_cell[p[1]]) continue;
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
  return switched;
}

template <OutputCode O>
void run_for_input(ConvState &s, const unsigned char *&p, const unsigned char *end, unsigned char *&o, int &charset) {
  const Stops stops(s);
  bool switched;
  do {
    if (s.input_charset == kSetX0208) switched = run<O, In::kJis0208>(s, p, end, o, charset, stops);
    else if (!s.code_settled || s.iso8859_flag) switched = run<O, In::kAsciiOnly>(s, p, end, o, charset, stops);
    else if (sjis_input(s)) switched = run<O, In::kSjis>(s, p, end, o, charset, stops);
    else switched = run<O, In::kEuc>(s, p, end, o, charset, stops);
  } while (switched);
}

}  // namespace

bool fast_path_applies(const ConvState &s) {
  return s.fast_paths_enabled && fast_path_writes(s.output_code) && !s.rot_enabled && !s.narrow_flags &&
         !s.fold_enabled && !s.repair_flags && s.mime_pinned != kMimePinned;
}

void fast_run(ConvState &s) {
  const unsigned char *p = s.in_ptr + s.in_pos;
  // A run stops at a block's end (ConvPause), which comes after a LF.
  const unsigned char *end = s.in_ptr + (s.block_end < s.in_len ? s.block_end : s.in_len);
  unsigned char *o = s.out_ptr + s.out_len;
  int charset = s.output_charset;
  s.kernels = isa_kernels().block;
  switch (s.output_code) {
    case OutputCode::kJis: run_for_input<OutputCode::kJis>(s, p, end, o, charset); break;
    case OutputCode::kEuc: run_for_input<OutputCode::kEuc>(s, p, end, o, charset); break;
    case OutputCode::kSjis: run_for_input<OutputCode::kSjis>(s, p, end, o, charset); break;
    default: return;  // no fast path writes this code: nothing converted
  }
  s.out_len = static_cast<size_t>(o - s.out_ptr);
  s.in_pos = static_cast<size_t>(p - s.in_ptr);
  s.output_charset = charset;
}

namespace {

// The scan of unchanged_prefix_length goes through the same ASCII steps as
// run(), which copy what they test; they copy into this much of the stack,
// again and again, so the copies stay in the first-level cache.
constexpr size_t kScanChunk = 8192;

// The length of the ASCII run at p (at most up to end) that run() copies as
// it is, found with run()'s own steps: the block kernel, the SSE2 blocks,
// then a byte at a time.
size_t plain_ascii_run(const ConvState &s, const unsigned char *p, const unsigned char *end, const Stops &stops) {
  const BlockKernels *const kernels = s.kernels;
  alignas(64) unsigned char copy[kScanChunk];
  const unsigned char *q = p;
  while (q < end) {
    const size_t chunk = static_cast<size_t>(end - q) < kScanChunk ? static_cast<size_t>(end - q) : kScanChunk;
    const unsigned char *const chunk_end = q + chunk;
    const unsigned char *r = q;
    if (kernels->ascii) r += kernels->ascii(r, chunk, copy, kScanChunk, stops.bytes);
#if ZUM_SSE2
    if (kernels->sse2) {
      unsigned char *o = copy;
      const unsigned char *const limit = copy + kScanChunk - kStepRoom;
      if (ascii_blocks<32>(r, chunk_end, o, limit, stops.ascii) || ascii_blocks<16>(r, chunk_end, o, limit, stops.ascii)) {
        return static_cast<size_t>(r - p);
      }
    }
#endif
    while (r < chunk_end && *r < 0x80 && !stops.acting.acts(*r)) ++r;
    if (r < chunk_end) return static_cast<size_t>(r - p);
    q = r;
  }
  return static_cast<size_t>(q - p);
}

}  // namespace

size_t unchanged_prefix_length(ConvState &s) {
  // ASCII is passed on as it is only from the state a call starts in: ASCII
  // designated on both sides, nothing held or shifted, no MIME decoding.
  if (!fast_path_applies(s) || s.in_pos != 0 || s.input_charset != kSetAscii || s.so_active != kSoOff ||
      s.first_byte != 0 || s.mime_state != kMimeOff || s.output_charset != kSetAscii || s.pending_len != 0) {
    return 0;
  }
  s.kernels = isa_kernels().block;
  const ActingBytes acting(s);
  // A '=' matters only with a '?' after it (read_preamble), and text holds
  // far fewer '?' than '=': the scan stops at '?' instead, and looks back.
  const bool mime = acting.equals == '=';
  ActingBytes scan_acting = acting;
  if (mime) scan_acting.equals = '?';
  const Stops stops(scan_acting);
  const unsigned char *const start = s.in_ptr;
  const unsigned char *const end = s.in_ptr + s.in_len;
  const unsigned char *p = start;
  for (;;) {
    p += plain_ascii_run(s, p, end, stops);
    if (p == end || !mime || *p != '?') break;
    if (p == start || p[-1] != '=') {
      ++p;
      continue;
    }
    // "=?" that opens no encoded-word: the loop passes the bytes it read on
    // as text, one by one, and goes on with the byte that showed it is none.
    // (The '=' is no byte passed on by an earlier attempt: those pass on no
    // '=' but their first.) Anything else ends the stretch before the '='.
    const Preamble preamble = read_preamble(p - 1, end);
    if (preamble.word) return static_cast<size_t>(p - 1 - start);
    for (size_t i = 1; i < preamble.length; ++i) {
      if (p[i - 1] >= 0x80 || acting.acts(p[i - 1])) return static_cast<size_t>(p - 1 - start);
    }
    p += preamble.length - 1;
  }
  return static_cast<size_t>(p - start);
}
