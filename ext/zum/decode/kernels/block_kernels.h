// Block kernels: the runs of the fast paths converted a whole vector at a
// time, in one form per instruction-set level (isa/isa.h holds the level in
// use, ZUM_ISA=scalar|sse2|avx2|avx512 lowers it).
//
// A kernel reads whole blocks from `in` while at least one more block fits
// both in the `n` input bytes and in the `room` output bytes, and returns how
// many bytes it converted; every kernel here writes exactly as many bytes as
// it reads (it may store a whole block past that count, always inside
// `room`). It stops before the first byte it does not take, or before the
// last block that does not fit, and the caller goes on from there.
//
// Each form lives in its own translation unit built with its own -m flags
// (kernels_<isa>.cpp); nothing but the kernels' addresses leaves those units,
// so no wide instruction runs on a CPU that lacks it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "jis_escape.h"

// Bytes below 0x80 that end a run besides ESC, SO and SI: '=' while
// encoded-words are recognised, CR under -d, LF under -c; ESC where unused.
// A kernel may take a '=' that no '?' follows (no encoded-word starts there:
// the plain loop passes it on as it is), as the AVX-512 ones do.
struct StopBytes {
  unsigned char extra[3];
};

using BlockKernel = size_t (*)(const unsigned char *in, size_t n, unsigned char *out, size_t room,
                               const StopBytes &stops);

// JIS input: ASCII and JIS X 0208 pairs between the escapes that switch the
// set, which write nothing, so the output falls behind the input. `kanji`
// holds the set in force and is updated at each escape taken (the short
// forms of jis_escape.h that designate ASCII, a set read as ASCII or JIS X
// 0208: all but ESC ( I, which shifts to kana); `written` gets the bytes written,
// `escapes` how many escapes were taken. Returns the input bytes taken.
struct JisRun {
  bool kanji;
  size_t written;
  size_t escapes;
};
using JisKernel = size_t (*)(const unsigned char *in, size_t n, unsigned char *out, size_t room,
                             const StopBytes &stops, JisRun &run);

// JIS output from EUC-JP or Shift_JIS: ASCII and pairs, with the
// designation of ascii_escape or kanji_escape written where the set changes;
// `charset` holds the output's set (ascii_set, kanji_set or any other value)
// and is updated, `written` gets the bytes written. Returns the input bytes
// taken.
struct JisOut {
  int charset;
  int ascii_set, kanji_set;
  zum_codec::JisSet ascii_escape, kanji_escape;
  size_t written;
};

using ToJisKernel = size_t (*)(const unsigned char *in, size_t n, unsigned char *out, size_t room,
                               const StopBytes &stops, JisOut &st);

// The escape at in (n bytes left) as a JIS kernel takes it: 1 for the short
// form of a designation of JIS X 0208, 0 for one of ASCII or a set read as
// ASCII (three bytes each), -1 for anything else (the long forms too, rare,
// which the caller takes). The scalar step of the kernels of every level;
// a value, not a reference to the kernel's state, so that the state stays
// in registers.
static inline int kernel_jis_escape(const unsigned char *in, size_t n) {
  const zum_codec::JisSet set = zum_codec::short_jis_escape_set(in, n);
  if (zum_codec::is_kanji_set(set)) return 1;
  return zum_codec::reads_as_ascii(set) ? 0 : -1;
}

// The pairs a checked kernel may carry (a caller's choice: the transcoder
// carries only the pairs its tables read and write back at the same
// row/cell, transcode/regular_cells.h). Indexed by the pair's two bytes as
// they stand in the kernel's input, first byte low, so that the check needs
// no conversion: EUC-JP A1-FE A1-FE, Shift_JIS lead and trail, JIS 21-7E
// 21-7E.
struct PairMap {
  // One bit per pair.
  uint64_t bits[1024];
  // For each first byte, indexed by its low seven bits (81-9F and E0-EF
  // differ there): the second bytes row_lo..row_hi, a run of the map's
  // pairs (row_lo > row_hi where there is none). The lane forms test this
  // range for all pairs of a block at once and look up only the others.
  unsigned char row_lo[128];
  unsigned char row_hi[128];
  // Whether ESC ( H may be taken as a designation of ASCII, as the core
  // takes it; where not, the JIS kernels stop before it.
  bool escape_h;
  // Whether ESC ( B and ESC $ B alone are taken, as ISO-2022-JP-2004 takes
  // them (it refuses ESC ( J and ESC $ @); the JIS kernels stop before the
  // others.
  bool b_only;
};

static inline bool map_holds(const PairMap &m, const unsigned char *pair) {
  const unsigned index = static_cast<unsigned>(pair[0]) | static_cast<unsigned>(pair[1]) << 8;
  return (m.bits[index >> 6] >> (index & 63)) & 1;
}

// Of the first bytes of pairs at block + k for each bit k of `outside`
// (those whose second byte lies outside the row's range), the lowest whose
// pair the map lacks, as a mask of that one bit; 0 when it holds them all.
static inline uint64_t first_missing(const PairMap &m, const unsigned char *block, uint64_t outside) {
  for (; outside != 0; outside &= outside - 1) {
    const uint64_t low = outside & (0 - outside);
    if (!map_holds(m, block + __builtin_ctzll(outside))) return low;
  }
  return 0;
}

// The escape at in as a checked JIS kernel takes it: as kernel_jis_escape,
// but ESC ( H only where the map allows it, and ESC ( B and ESC $ B alone
// where the map says so.
static inline int checked_jis_escape(const unsigned char *in, size_t n, const PairMap &m) {
  const zum_codec::JisSet set = zum_codec::short_jis_escape_set(in, n);
  if (m.b_only) return set == zum_codec::JisSet::kKanji1983 ? 1 : set == zum_codec::JisSet::kAscii ? 0 : -1;
  if (!m.escape_h && set == zum_codec::JisSet::kSwedish) return -1;
  return kernel_jis_escape(in, n);
}

// The kernels above with a map: each also stops before the first pair the
// map lacks (and a JIS one before ESC ( H unless the map allows it), so that
// what it returns is what the unchecked kernel would have taken, cut there,
// in one pass.
using CheckedKernel = size_t (*)(const unsigned char *in, size_t n, unsigned char *out, size_t room,
                                 const StopBytes &stops, const PairMap &map);
using CheckedJisKernel = size_t (*)(const unsigned char *in, size_t n, unsigned char *out, size_t room,
                                    const StopBytes &stops, const PairMap &map, JisRun &run);
using CheckedToJisKernel = size_t (*)(const unsigned char *in, size_t n, unsigned char *out, size_t room,
                                      const StopBytes &stops, const PairMap &map, JisOut &st);

struct CheckedKernels {
  // Indexed as in BlockKernels; null where the level has none.
  CheckedKernel mixed[2][2];
  CheckedJisKernel jis_in[2];
  CheckedToJisKernel to_jis[2];
};

struct BlockKernels {
  bool sse2;  // the SSE2 steps of fast_path.cpp may run
  // ASCII that needs no action, copied.
  BlockKernel ascii;
  // ASCII and the pairs of decided eight-bit input, mixed in any order:
  // [input is Shift_JIS][output is Shift_JIS], else EUC-JP. Null where the
  // level has none.
  BlockKernel mixed[2][2];
  // JIS input to [output is Shift_JIS], else EUC-JP. Null where the level has none.
  JisKernel jis_in[2];
  // [input is Shift_JIS], else EUC-JP, to JIS. Null where the level has none.
  ToJisKernel to_jis[2];
  // The same with a map of the pairs they may carry.
  CheckedKernels checked;
};

// The wide forms, defined in their own units (x86-64 only).
extern const BlockKernels kAvx2Kernels;
extern const BlockKernels kAvx512Kernels;
