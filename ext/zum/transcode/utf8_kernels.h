// Vector kernels of the direct runs out of UTF-8: runs of three-byte
// characters whose flat-table entries are pairs of bytes, sixteen (AVX-512)
// or eight (AVX2) characters a step, in one form per instruction-set level
// (decode/kernels/block_kernels.h chooses the level). Each form lives in its
// own translation unit built with its own -m flags.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zum_transcode {

// The forms the byte codes are written in: the Shift_JIS pair, EUC-JP (a
// JIS X 0212 triple after 0x8F), and ISO-2022-JP with its escapes.
enum Form { kFormSjis, kFormEuc, kFormJis };

// What a kernel takes a character by: the writer's flat table, its form,
// and, for a family,
// the tags in force. A kernel takes a character only when the plain step
// would write it as the pair of its entry without changing the writer's
// state: well-formed three-byte UTF-8 (no surrogate, no overlong form, no
// half-width kana while they are composed), an entry of two bytes in the
// form (in JIS a kanji, written while the kanji set is already in force),
// and for a family an entry from a member among the tags that keeps them.
struct Utf8PairRun {
  const uint32_t *table;
  Form form;
  bool family;
  bool compose;
  unsigned tags;
};

// Converts up to `most` characters from s, where `avail` bytes can be read,
// writing two bytes each at out (which has room for 2 * most bytes), and
// stops before the first it does not take; returns how many it took.
using Utf8PairKernel = size_t (*)(const unsigned char *s, size_t avail, size_t most, unsigned char *out,
                                  const Utf8PairRun &run);

// The kernel of the instruction-set level in use, or null where it has none.
Utf8PairKernel utf8_pair_kernel();

// The forms, defined in their own units (x86-64 only).
extern const Utf8PairKernel kUtf8PairAvx2;
extern const Utf8PairKernel kUtf8PairAvx512;

}  // namespace zum_transcode
