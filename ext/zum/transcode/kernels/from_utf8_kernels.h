// Vector kernels of the direct runs out of UTF-8: ASCII and runs of
// three-byte characters whose flat-table entries are pairs of bytes, in any
// order, sixteen (AVX-512) or eight (AVX2) characters a step, and with
// VBMI2 ASCII and those characters mixed in one step; one form per
// instruction-set level (isa/isa.h holds the level in use). Each form lives
// in its own translation unit built with its own -m flags.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zum_transcode {

// The forms the byte codes are written in: the Shift_JIS pair, EUC-JP (a
// JIS X 0212 triple after 0x8F), and ISO-2022-JP with its escapes.
enum Form { kFormSjis, kFormEuc, kFormJis };

// What a kernel takes a character by: the writer's flat table, its form,
// and, for a family, the tags in force. A kernel takes a three-byte
// character only when the plain step would write it as the pair of its entry
// without changing the tags: well-formed UTF-8 (no surrogate, no overlong
// form, no half-width kana while they are composed), an entry of two bytes in
// the form (in JIS a kanji), and for a family an entry from a member among
// the tags that keeps them. It takes ASCII when `ascii` (no line ends are
// treated), in JIS none of the bytes of its escapes and shifts.
struct Utf8PairRun {
  const uint32_t *table;
  Form form;
  bool family;
  bool compose;
  bool ascii;
  unsigned tags;
};

// Where a kernel stopped: source bytes taken, bytes written, and for JIS
// the set in force (0 ASCII, 1 kanji, 2 kana, as the writer counts them),
// which the kernel changes with the escape sequence where it must.
struct Utf8RunState {
  size_t in;
  size_t out;
  int set;
};

// Converts from s, where `avail` bytes can be read, characters that start
// before s + limit, writing at out, where `room` bytes can be written (at
// least four per source byte of JIS, two of EUC-JP, one of Shift_JIS, taken
// before s + limit, and eight more); stops before the first character it
// does not take. st.in and st.out start at 0.
using Utf8RunKernel = void (*)(const unsigned char *s, size_t avail, size_t limit, unsigned char *out, size_t room,
                               const Utf8PairRun &run, Utf8RunState &st);

// The forms, defined in their own units (x86-64 only).
void utf8_run_avx2(const unsigned char *s, size_t avail, size_t limit, unsigned char *out, size_t room,
                   const Utf8PairRun &run, Utf8RunState &st);
void utf8_run_avx512(const unsigned char *s, size_t avail, size_t limit, unsigned char *out, size_t room,
                     const Utf8PairRun &run, Utf8RunState &st);
void utf8_run_avx512_vbmi2(const unsigned char *s, size_t avail, size_t limit, unsigned char *out, size_t room,
                           const Utf8PairRun &run, Utf8RunState &st);

}  // namespace zum_transcode
