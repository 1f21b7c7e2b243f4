// The memory a result is written into (ZUM.zum's and ZUM.convert's calls
// share it): a small one first into a scratch buffer, its String then made
// at its exact size; a larger one into a String of its own.
#pragma once

#include <ruby.h>

#include <cstddef>

#include "without_gvl.h"

// Small conversions write into this scratch buffer, always at hand in the
// cache, and their result is made from it at its exact size: one allocation
// per call instead of an oversized one cut down afterwards. Only conversions
// that hold the GVL throughout use it, and no Ruby code runs while they
// convert, so one buffer a thread serves them all; a call that releases the
// GVL writes into a string of its own (a call nested in it, a signal
// handler's, could use the buffer meanwhile).
//
// A larger result is written straight into its string, at
// first_result_capacity and cut to its length afterwards (in place, no
// copy): the memory results freed is reused with its pages mapped
// (lent_memory.cpp keeps the allocator so), so this costs no page faults,
// where copying out of a buffer of its own cost 20-30 % of a call from
// 16 KiB to 1 MiB.
constexpr size_t kScratchBytes = 4096;
extern thread_local unsigned char scratch[kScratchBytes];

// The scratch buffer for a result of at most `cap` bytes of a call holding
// the GVL throughout (`release` false), else null: a result string of its
// own.
unsigned char *lend_for(size_t cap, bool release);

// The result string made from the first `len` bytes of the scratch buffer;
// before_raise is tidied first (rb_str_new may raise). Nothing in rb_str_new
// runs Ruby code that could use the buffer, so its bytes are still there to
// copy.
VALUE string_from_lent(const unsigned char *lent, size_t len, long capa, BeforeRaise *before_raise);

// The first capacity of a result string of its own whose worst case is
// `bound` bytes: the worst case is
// 3-5 bytes a source byte, while results fill about their source's length
// (half as much again into UTF-8 from a two-byte code); the grow hooks take
// the rare longer ones further. Asking for the worst case put each result
// three times its size further up the heap, where memory was fresh more
// often, and from 11 MiB of source past the 32 MiB up to which freed memory
// is reused (lent_memory.cpp): into fresh memory every time.
inline size_t first_result_capacity(size_t len, size_t bound) {
  const size_t likely = len + len / 2 + 4096;  // len <= LONG_MAX: no overflow
  return likely < bound ? likely : bound;
}

// Above the scratch buffer's size, a source is first scanned for the part
// that converts to itself (a shorter one is copied in a moment, and the scan
// would cost more).
constexpr long kShareAboveBytes = static_cast<long>(kScratchBytes);
