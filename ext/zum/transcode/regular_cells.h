// Which JIS X 0208 characters the core's block kernels may carry for the
// transcoder between two byte codes: those whose row/cell the source code
// reads as one character that the target code writes back at the same
// row/cell, by the arithmetic of the kernels, without narrowing the family
// of the target (its tags). The map is made from the same flat tables the
// transcoder's direct runs read (direct_to_utf8.h, unicode_writers.h) and the
// same put_entry() they write with, so it cannot disagree with them; any
// pair it leaves out stops the kernel's stretch and goes to those runs.
//
// The map is the checked kernels' PairMap (block_kernels.h), indexed by the
// pair as it stands in the source: one bit per pair, 8 KiB, which stays in
// the first-level cache while the kernels check a text against it.
#pragma once

#include <cstring>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "block_kernels.h"
#include "direct_to_utf8.h"
#include "shift_jis.h"
#include "unicode_writers.h"

namespace zum_transcode {

// How the source code lays out the pair of row/cell (c1, c2).
enum class PairLayout { kEuc, kSjis, kJis };


// What the map is made from: the reader's pair tables (for JIS those of
// ESC $ B and ESC $ @, both of which the kernel takes alike, or, with
// b_only, that of ESC $ B alone: ISO-2022-JP-2004 refuses ESC $ @), the
// writer's flat table, its form and whether it is a family, and the tags in
// force.
struct CellSource {
  PairLayout layout;
  const uint32_t *pairs[2];
  const uint32_t *out;
  Form form;
  bool family;
  unsigned tags;
  bool b_only;

  bool operator==(const CellSource &o) const {
    return layout == o.layout && pairs[0] == o.pairs[0] && pairs[1] == o.pairs[1] && out == o.out &&
           form == o.form && family == o.family && tags == o.tags && b_only == o.b_only;
  }
};

class RegularCellMaps {
 public:
  // The map of `src`, made on first use and kept for the process; null
  // when there is no memory or no slot left for it near its hash (the caller
  // then leaves the kernels out). A key is looked for, and placed, within
  // kProbes slots of its hash, so that a table filled by a long process
  // that converts between many codes and tag sets costs a short search, not
  // a walk over every slot at each entry into the kernels.
  static const PairMap *of(const CellSource &src) {
    const size_t start = hash(src) % kSlots;
    for (size_t k = 0; k < kProbes; ++k) {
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
  static constexpr size_t kSlots = 1024;
  static constexpr size_t kProbes = 32;

  // Lock-free through the atomic built-ins on plain fields, so that the
  // table needs no constructor and nothing of the C++ runtime.
  struct Slot {
    int state;
    CellSource key;
    const PairMap *map;
  };

  static Slot *slots() {
    static Slot table[kSlots];
    return table;
  }

  static size_t hash(const CellSource &s) {
    uintptr_t h = reinterpret_cast<uintptr_t>(s.pairs[0]) ^ reinterpret_cast<uintptr_t>(s.pairs[1]) * 31u ^
                  reinterpret_cast<uintptr_t>(s.out) * 131u;
    h ^= static_cast<uintptr_t>(s.tags) << 3 ^ static_cast<uintptr_t>(s.form) << 11 ^
         static_cast<uintptr_t>(s.layout) << 13 ^ static_cast<uintptr_t>(s.family) << 15 ^
         static_cast<uintptr_t>(s.b_only) << 16;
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
    const int tables = s.layout == PairLayout::kJis && !s.b_only ? 2 : 1;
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

  // The two bytes of (c1, c2) in the source's layout.
  static void source_pair(PairLayout l, unsigned c1, unsigned c2, unsigned char *b) {
    switch (l) {
      case PairLayout::kEuc:
        b[0] = static_cast<unsigned char>(c1 | 0x80);
        b[1] = static_cast<unsigned char>(c2 | 0x80);
        break;
      case PairLayout::kSjis:
        b[0] = static_cast<unsigned char>(zum_codec::sjis_lead_of(static_cast<int>(c1)));
        b[1] = static_cast<unsigned char>(zum_codec::sjis_trail_of(static_cast<int>(c1), static_cast<int>(c2)));
        break;
      default:
        b[0] = static_cast<unsigned char>(c1);
        b[1] = static_cast<unsigned char>(c2);
        break;
    }
  }

  // True when the kernels stop before a pair with this second byte whatever
  // the map says (0x7F in Shift_JIS, which no pair holds), so that a run of
  // a row's range may go across it.
  static bool never_second(PairLayout l, unsigned b) { return l == PairLayout::kSjis && !zum_codec::sjis_trail_valid(static_cast<int>(b)); }

  template <Form F, bool Family>
  static void fill(const CellSource &s, PairMap *m) {
    for (unsigned c1 = 0x21; c1 <= 0x7E; ++c1) {
      for (unsigned c2 = 0x21; c2 <= 0x7E; ++c2) {
        if (!regular<F, Family>(s, c1, c2)) continue;
        unsigned char b[2];
        source_pair(s.layout, c1, c2, b);
        const unsigned index = b[0] | b[1] << 8;
        m->bits[index >> 6] |= uint64_t{1} << (index & 63);
      }
    }
    // The longest run of each first byte's second bytes (the first bytes of
    // a layout differ in their low seven bits).
    for (unsigned row = 0; row < 128; ++row) {
      const unsigned first = s.layout == PairLayout::kJis ? row : row | 0x80;
      unsigned best = 0, run = 0;
      for (unsigned second = 0x21; second <= 0xFE; ++second) {
        const unsigned char pair[2] = {static_cast<unsigned char>(first), static_cast<unsigned char>(second)};
        run = map_holds(*m, pair) || (run > 0 && never_second(s.layout, second)) ? run + 1 : 0;
        if (run > best && !never_second(s.layout, second)) {
          best = run;
          m->row_lo[row] = static_cast<unsigned char>(second + 1 - run);
          m->row_hi[row] = static_cast<unsigned char>(second);
        }
      }
    }
  }

  static const PairMap *build(const CellSource &s) {
    auto *m = static_cast<PairMap *>(std::calloc(1, sizeof(PairMap)));
    if (m == nullptr) return nullptr;
    std::memset(m->row_lo, 0xFF, sizeof m->row_lo);  // no run yet
    // The transcoder's JIS readers refuse ESC ( H (JisReader::mode_after);
    // stopping before it is right whatever they do.
    m->escape_h = false;
    m->b_only = s.b_only;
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

}  // namespace zum_transcode
