// The direct runs into UTF-8: ASCII and the characters of the byte codes
// taken together in one loop, for as long as nothing needs the loop's own
// treatment. Real text switches between ASCII and kanji every twenty bytes
// or so; leaving the loop at each switch cost more than the conversion.
//
// A character of two bytes (one byte for the half-width kana of Shift_JIS)
// comes out of one flat table per reader, indexed by the two bytes, that
// holds its UTF-8 ready to store. The table is built once per process from
// the reader's own step, so the two cannot disagree: an entry is 0 wherever
// the step gives anything but one character of U+0080-U+FFFF (an error, a
// triple, ASCII, a half-width kana while kana are composed), and there the
// run stops and leaves the character to the plain step, which then meets
// exactly the state it would have met.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ascii_span.h"
#include "isa.h"
#include "jis_escape.h"
#include "transcode.h"
#include "unicode_readers.h"
#include "unicode_writers.h"
#include "utf8_kernels.h"

namespace zum_transcode {
namespace utf8_table {

// An entry: the UTF-8 bytes in bits 0-23 (the first lowest), how many in
// bits 24-25, how many source bytes the character takes in bits 28-29.
inline uint32_t entry(uint32_t u, size_t in) {
  uint32_t e;
  if (u < 0x800) e = (0xC0 | u >> 6) | (0x80 | (u & 0x3F)) << 8 | 2u << 24;
  else e = (0xE0 | u >> 12) | (0x80 | ((u >> 6) & 0x3F)) << 8 | (0x80 | (u & 0x3F)) << 16 | 3u << 24;
  return e | static_cast<uint32_t>(in) << 28;
}

inline unsigned out_len(uint32_t e) { return (e >> 24) & 3; }
inline unsigned in_len(uint32_t e) { return e >> 28; }

// Stores the entry's UTF-8 at p, and one byte more (p has room for four).
inline void put(uint32_t e, unsigned char *p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  p[0] = e & 0xFF; p[1] = (e >> 8) & 0xFF; p[2] = (e >> 16) & 0xFF;
#else
  std::memcpy(p, &e, 4);
#endif
}

// The entry of the character the step reads at the start of s[0, 2), or 0
// (also for a code that stands for two scalars, and beyond the BMP).
inline uint32_t of_step(const Step &st, bool compose) {
  if (st.kind != kStepChar || st.scalar < 0x80 || st.scalar > 0xFFFF || st.second != 0) return 0;
  if (compose && zum_codec::is_kana_scalar(st.scalar)) return 0;
  return entry(st.scalar, st.length);
}

// The table in *slot, or `built` put there when none was: two threads that
// build at once publish the first and the second frees its own. Lock-free,
// so that nothing here needs the C++ runtime.
inline const uint32_t *publish(const uint32_t **slot, uint32_t *built) {
  const uint32_t *found = nullptr;
  if (__atomic_compare_exchange_n(slot, &found, built, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return built;
  std::free(built);
  return found;
}

// EUC-JP and Shift_JIS and their kin: indexed by (b0 - 0x80) << 8 | b1,
// followed by the bytes that start pairs (utf8_kernels.h). Null when there
// is no memory for it (the plain steps then do all).
inline const uint32_t *of(const TableReader &reader, bool compose) {
  static const uint32_t *tables[zum_unicode::kTableReaders][2];
  const uint32_t **slot = &tables[reader.kind][compose];
  if (const uint32_t *t = __atomic_load_n(slot, __ATOMIC_ACQUIRE)) return t;
  auto *t = static_cast<uint32_t *>(std::calloc(kPairEntries + 128 / sizeof(uint32_t), sizeof(uint32_t)));
  if (t == nullptr) return nullptr;
  unsigned char *starts = reinterpret_cast<unsigned char *>(t + kPairEntries);
  for (unsigned b0 = 0x80; b0 < 0x100; ++b0) {
    for (unsigned b1 = 0; b1 < 0x100; ++b1) {
      const unsigned char s[2] = {static_cast<unsigned char>(b0), static_cast<unsigned char>(b1)};
      const uint32_t e = of_step(reader.step(s, 2, 0), compose);
      t[(b0 - 0x80) << 8 | b1] = e;
      if (in_len(e) == 2) starts[b0 - 0x80] = 0xFF;
    }
  }
  return publish(slot, t);
}

// The kanji sets of JIS: indexed by b0 << 7 | b1, for the set that ESC $ B
// (or, with `jis1978`, ESC $ @) designates.
inline const uint32_t *of(const JisReader &reader, bool jis1978, bool compose) {
  using zum_unicode::kJisReaders;
  static const uint32_t *tables[kJisReaders][kJisReaders][2][2];
  const uint32_t **slot = &tables[reader.table()][reader.more_table()][jis1978][compose];
  if (const uint32_t *t = __atomic_load_n(slot, __ATOMIC_ACQUIRE)) return t;
  auto *t = static_cast<uint32_t *>(std::calloc(0x4000, sizeof(uint32_t)));
  if (t == nullptr) return nullptr;
  JisReader fresh(reader.table(), reader.more_table(), reader.microsoft());
  fresh.step(reinterpret_cast<const unsigned char *>(jis1978 ? "\x1B$@" : "\x1B$B"), 3, 0);
  for (unsigned b0 = 0; b0 < 0x80; ++b0) {
    for (unsigned b1 = 0; b1 < 0x80; ++b1) {
      const unsigned char s[2] = {static_cast<unsigned char>(b0), static_cast<unsigned char>(b1)};
      JisReader r = fresh;  // SO and SI switch the set: each pair from the state after the escape
      const Step st = r.step(s, 2, 0);
      t[b0 << 7 | b1] = st.length == 2 ? of_step(st, compose) : 0;
    }
  }
  return publish(slot, t);
}

// Of the tables of ESC $ B and ESC $ @, the one of the set the reader has in
// force; null in ASCII and in the kana set.
inline const uint32_t *in_force(const uint32_t *const sets[2], const JisReader &reader) {
  return reader.kanji() ? sets[reader.kanji_1978()] : nullptr;
}

// The end of the next stretch of input from i, for which the sink is made
// long enough once: three bytes of UTF-8 a source byte at most, and the one
// byte more of put(). The room the sink has is used first; it grows only
// when that is short, by a stretch of up to kStretch bytes.
constexpr size_t kStretch = 1 << 14;

inline size_t stretch(size_t i, size_t n, Sink *sink) {
  const size_t left = n - i;
  const size_t free = sink->cap - sink->len;
  const size_t room = free == 0 ? 0 : (free - 1) / 3;
  if (room >= 64 || room >= left) return i + (left < room ? left : room);
  const size_t len = left < kStretch ? left : kStretch;
  ensure(sink, 3 * len + 1);
  return i + len;
}

}  // namespace utf8_table

// From i on, the characters that the reader reads as ASCII (when `ascii`:
// no line ends are treated) or as one scalar the table has, written as
// UTF-8; returns where the first other one starts.
inline size_t direct_to_utf8(const unsigned char *s, size_t n, size_t i, const TableReader &reader, Sink *sink,
                             bool compose, bool ascii) {
  using namespace utf8_table;
  const uint32_t *table = of(reader, compose);
  if (table == nullptr) return i;
  const IsaKernels &isa = isa_kernels();
  const AsciiKernels &k = *isa.ascii;
  const PairsToUtf8 wide = ascii ? isa.pairs_to_utf8 : nullptr;
  size_t wide_from = i;  // where the vector form is tried next
  while (i < n) {
    const size_t end = stretch(i, n, sink);
    unsigned char *const from = sink->ptr + sink->len;
    unsigned char *o = from;
    bool stop = false;
    while (i < end) {
      if (wide != nullptr && i >= wide_from && end - i >= 64) {
        size_t written;
        i += wide(s + i, end - i, table, o, &written);
        o += written;
        wide_from = i + 32;  // the block it stopped at goes through the loop below
        if (i >= end) break;
      }
      const unsigned b = s[i];
      if (b < 0x80) {
        if (!ascii) { stop = true; break; }
        const size_t run = ascii_copy(k, s + i, end - i, o);
        o += run;
        i += run;
        continue;
      }
      if (i + 1 >= n) { stop = true; break; }
      const uint32_t e = table[(b - 0x80) << 8 | s[i + 1]];
      if (e == 0) { stop = true; break; }
      put(e, o);
      o += out_len(e);
      // A branch, not i += in_len(e): predicted, it lets the next look-ups
      // start before this one has come back.
      if (__builtin_expect(in_len(e) != 2, 0)) {
        __asm__("");  // keeps it a branch (no conditional move)
        i += 1;
        continue;
      }
      i += 2;
    }
    sink->len += static_cast<size_t>(o - from);
    if (stop) break;
  }
  return i;
}

// The set in force for the vector form (utf8_kernels.h).
inline int jis_run_set(const JisReader &reader) {
  if (reader.kanji()) return reader.kanji_1978() ? kJisRunKanji1978 : kJisRunKanji1983;
  return reader.ascii_state() ? kJisRunAscii : kJisRunOther;
}

// JIS: the same, with the escape sequences that switch between ASCII and the
// kanji sets taken on the way (updating the reader as its step would). SO,
// SI, ESC ( I and the kana set stop the run.
inline size_t direct_to_utf8(const unsigned char *s, size_t n, size_t i, JisReader &reader, Sink *sink, bool compose,
                             bool ascii) {
  using namespace utf8_table;
  const uint32_t *const sets[2] = {of(reader, false, compose), of(reader, true, compose)};
  if (sets[0] == nullptr || sets[1] == nullptr) return i;
  const IsaKernels &isa = isa_kernels();
  const AsciiKernels &k = *isa.ascii;
  const JisToUtf8 wide = isa.jis_to_utf8;
  const uint32_t *table = in_force(sets, reader);
  bool in_ascii = reader.ascii_state();
  size_t wide_from = i;  // where the vector form is tried next
  while (i < n) {
    const size_t end = stretch(i, n, sink);
    unsigned char *const from = sink->ptr + sink->len;
    unsigned char *o = from;
    bool stop = false;
    while (i < end) {
      // ISO-2022-JP-2004 designates JIS X 0213's planes every few characters
      // with a long escape, which stops the vector form (the steps read the
      // planes): there it is entered at a kanji segment only, where its
      // gathers gain more than the entry costs, not for the few ASCII bytes
      // between the planes' segments.
      if (wide != nullptr && i >= wide_from && (!reader.x0213() || reader.kanji())) {
        // ISO-2022-JP-2004 refuses ESC ( J and ESC $ @: the vector form stops there.
        JisToUtf8State st{0, 0, jis_run_set(reader), SIZE_MAX, reader.x0213()};
        wide(s + i, n - i, end - i, sets, ascii, o, static_cast<size_t>(sink->ptr + sink->cap - o), st);
        if (st.escape != SIZE_MAX) {
          reader.take_escape(s, n, i + st.escape);  // takes it: the kernel takes only what the reader takes
          table = in_force(sets, reader);
          in_ascii = reader.ascii_state();
        }
        i += st.in;
        o += st.out;
        wide_from = i + 1;  // the character it stopped at goes through the loop below
        if (i >= end) break;
      }
      const unsigned b = s[i];
      if (b == zum_codec::kEsc) {
        const size_t taken = reader.take_escape(s, n, i);
        if (taken == 0) { stop = true; break; }
        i += taken;
        table = in_force(sets, reader);
        in_ascii = reader.ascii_state();
        continue;
      }
      if (table == nullptr) {
        if (!in_ascii || !ascii) { stop = true; break; }
        const size_t run = ascii_copy_text(k, s + i, end - i, o);
        if (run == 0) { stop = true; break; }
        o += run;
        i += run;
        continue;
      }
      if (i + 1 >= n) { stop = true; break; }
      const unsigned c = s[i + 1];
      if ((b | c) & 0x80) { stop = true; break; }
      const uint32_t e = table[b << 7 | c];
      if (e == 0) { stop = true; break; }
      put(e, o);
      o += out_len(e);
      i += 2;
    }
    sink->len += static_cast<size_t>(o - from);
    if (stop) break;
  }
  return i;
}

}  // namespace zum_transcode
