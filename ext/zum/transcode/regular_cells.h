// Which JIS X 0208 characters the core's block kernels may carry for the
// transcoder between two byte codes: those whose row/cell the source code
// reads as one character that the target code writes back at the same
// row/cell, by the arithmetic of the kernels, without narrowing the family
// of the target (its tags). The map is made from the same flat tables the
// transcoder's direct runs read (direct_to_utf8.h, unicode_writers.h) and the
// same put_entry() they write with, so it cannot disagree with them; any
// pair it leaves out stops the kernel's stretch and goes to those runs.
//
// One bit per pair (RegularCells, regular_check.h): 8 KiB, which stays in
// the first-level cache while a text is checked against it.
#pragma once

#include <cstring>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "direct_to_utf8.h"
#include "regular_check.h"
#include "shift_jis.h"
#include "unicode_writers.h"

namespace zum_transcode {

// How the source code lays out the pair of row/cell (c1, c2).
enum class PairLayout { kEuc, kSjis, kJis };


// What the map is made from: the reader's pair tables (for JIS those of
// ESC $ B and ESC $ @, both of which the kernel takes alike), the writer's
// flat table, its form and whether it is a family, and the tags in force.
struct CellSource {
  PairLayout layout;
  const uint32_t *pairs[2];
  const uint32_t *out;
  Form form;
  bool family;
  unsigned tags;

  bool operator==(const CellSource &o) const {
    return layout == o.layout && pairs[0] == o.pairs[0] && pairs[1] == o.pairs[1] && out == o.out &&
           form == o.form && family == o.family && tags == o.tags;
  }
};

inline bool regular_pair(const RegularCells &m, unsigned index) { return (m.bits[index >> 6] >> (index & 63)) & 1; }

class RegularCellMaps {
 public:
  // The map of `src`, made on first use and kept for the process; null
  // when there is no memory or no slot left for it (the caller then leaves
  // the kernels out).
  static const RegularCells *of(const CellSource &src) {
    const size_t start = hash(src) % kSlots;
    for (size_t k = 0; k < kSlots; ++k) {
      Slot &slot = slots()[(start + k) % kSlots];
      int state = __atomic_load_n(&slot.state, __ATOMIC_ACQUIRE);
      if (state == kEmpty &&
          __atomic_compare_exchange_n(&slot.state, &state, kBuilding, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        slot.key = src;
        slot.map = build(src);
        __atomic_store_n(&slot.state, kReady, __ATOMIC_RELEASE);
        return slot.map;
      }
      if (state == kBuilding) return nullptr;  // another thread makes one: the plain runs this time
      if (slot.key == src) return slot.map;
    }
    return nullptr;
  }

 private:
  enum { kEmpty, kBuilding, kReady };
  static constexpr size_t kSlots = 256;

  // Lock-free through the atomic built-ins on plain fields, so that the
  // table needs no constructor and nothing of the C++ runtime.
  struct Slot {
    int state;
    CellSource key;
    const RegularCells *map;
  };

  static Slot *slots() {
    static Slot table[kSlots];
    return table;
  }

  static size_t hash(const CellSource &s) {
    uintptr_t h = reinterpret_cast<uintptr_t>(s.pairs[0]) ^ reinterpret_cast<uintptr_t>(s.pairs[1]) * 31u ^
                  reinterpret_cast<uintptr_t>(s.out) * 131u;
    h ^= static_cast<uintptr_t>(s.tags) << 3 ^ static_cast<uintptr_t>(s.form) << 11 ^
         static_cast<uintptr_t>(s.layout) << 13 ^ static_cast<uintptr_t>(s.family) << 15;
    return static_cast<size_t>(h ^ h >> 17);
  }

  // The reader's table entry of (c1, c2) in table t, or 0.
  static uint32_t read_entry(const CellSource &s, int t, unsigned c1, unsigned c2) {
    switch (s.layout) {
      case PairLayout::kEuc: return s.pairs[t][c1 << 8 | (c2 | 0x80)];  // (b0 - 0x80) << 8 | b1
      case PairLayout::kSjis: {
        const unsigned b0 = static_cast<unsigned>(zum_codec::sjis_lead_of(static_cast<int>(c1)));
        const unsigned b1 = static_cast<unsigned>(zum_codec::sjis_trail_of(static_cast<int>(c1), static_cast<int>(c2)));
        return s.pairs[t][(b0 - 0x80) << 8 | b1];
      }
      default: return s.pairs[t][c1 << 7 | c2];
    }
  }

  // True when (c1, c2) goes across as the kernels carry it.
  template <Form F, bool Family>
  static bool regular(const CellSource &s, unsigned c1, unsigned c2) {
    const int tables = s.layout == PairLayout::kJis ? 2 : 1;
    for (int t = 0; t < tables; ++t) {
      const uint32_t e = read_entry(s, t, c1, c2);
      if (e == 0 || (s.layout != PairLayout::kJis && utf8_table::in_len(e) != 2)) return false;
      unsigned tags = s.tags;
      TableWriter::Mode mode = TableWriter::kKanji;  // the kernels write designations themselves
      unsigned char buf[8];
      unsigned char *p = buf;
      if (!TableWriter::put_entry<F, Family>(s.out[scalar_of(e)], tags, mode, p)) return false;
      if (tags != s.tags || mode != TableWriter::kKanji || p - buf != 2) return false;
      unsigned want0 = c1 | 0x80, want1 = c2 | 0x80;
      if (F == kFormSjis) {
        want0 = static_cast<unsigned>(zum_codec::sjis_lead_of(static_cast<int>(c1)));
        want1 = static_cast<unsigned>(zum_codec::sjis_trail_of(static_cast<int>(c1), static_cast<int>(c2)));
      } else if (F == kFormJis) {
        want0 = c1;
        want1 = c2;
      }
      if (buf[0] != want0 || buf[1] != want1) return false;
    }
    return true;
  }

  template <Form F, bool Family>
  static void fill(const CellSource &s, RegularCells *m) {
    for (unsigned c1 = 0x21; c1 <= 0x7E; ++c1) {
      for (unsigned c2 = 0x21; c2 <= 0x7E; ++c2) {
        if (!regular<F, Family>(s, c1, c2)) continue;
        const unsigned index = (c1 | 0x80) | (c2 | 0x80) << 8;
        m->bits[index >> 6] |= uint64_t{1} << (index & 63);
      }
    }
    for (unsigned c1 = 0; c1 < 128; ++c1) {
      m->row_lo[c1] = 0xFF;
      unsigned best = 0, run = 0;
      for (unsigned c2 = 0xA1; c2 <= 0xFE; ++c2) {
        run = regular_pair(*m, (c1 | 0x80) | c2 << 8) ? run + 1 : 0;
        if (run > best) {
          best = run;
          m->row_lo[c1] = static_cast<unsigned char>(c2 + 1 - run);
          m->row_hi[c1] = static_cast<unsigned char>(c2);
        }
      }
    }
  }

  static const RegularCells *build(const CellSource &s) {
    auto *m = static_cast<RegularCells *>(std::calloc(1, sizeof(RegularCells)));
    if (m == nullptr) return nullptr;
    switch (s.form) {
      case kFormEuc: s.family ? fill<kFormEuc, true>(s, m) : fill<kFormEuc, false>(s, m); break;
      case kFormSjis: s.family ? fill<kFormSjis, true>(s, m) : fill<kFormSjis, false>(s, m); break;
      default: s.family ? fill<kFormJis, true>(s, m) : fill<kFormJis, false>(s, m); break;
    }
    return m;
  }

  // The scalar whose UTF-8 an entry of a reader's table holds.
  static uint32_t scalar_of(uint32_t e) {
    if (utf8_table::out_len(e) == 2) return (e & 0x1F) << 6 | ((e >> 8) & 0x3F);
    return (e & 0x0F) << 12 | ((e >> 8) & 0x3F) << 6 | ((e >> 16) & 0x3F);
  }
};

// The length of the start of buf[0, m) that is ASCII and pairs the map
// holds, buf being EUC-JP from a character boundary: 64 bytes a step, their
// high bits gathered into one word, the first byte of each pair found from
// the runs of high bytes (a run starts on a character boundary, so its
// pairs start at its even places), and each pair looked up.
}  // namespace zum_transcode
