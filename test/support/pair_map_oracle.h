// The oracle of the block kernels with a map (BlockKernels::checked), for
// the core tests and the fuzz target of the kernels: maps of the pairs of
// each layout with some left out, and where, in what an unchecked kernel
// took, a checked one must stop (the first pair the map lacks, or ESC ( H in
// JIS), with the state it must leave there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "block_kernels.h"
#include "shift_jis.h"

namespace zum {

enum class Layout { kEuc, kSjis, kJis };

inline const char *name_of(Layout l) { return l == Layout::kEuc ? "EUC-JP" : l == Layout::kSjis ? "Shift_JIS" : "JIS"; }

// The two bytes of row/cell (c1, c2) in the layout.
inline void put_pair(Layout l, unsigned c1, unsigned c2, std::string &s) {
  switch (l) {
    case Layout::kEuc:
      s += static_cast<char>(c1 | 0x80);
      s += static_cast<char>(c2 | 0x80);
      break;
    case Layout::kSjis:
      s += static_cast<char>(zum_codec::sjis_lead_of(static_cast<int>(c1)));
      s += static_cast<char>(zum_codec::sjis_trail_of(static_cast<int>(c1), static_cast<int>(c2)));
      break;
    case Layout::kJis:
      s += static_cast<char>(c1);
      s += static_cast<char>(c2);
      break;
  }
}

// Every pair of the layout held but those drop(c1, c2) names, and the
// longest run of held second bytes of each row as its range (a Shift_JIS
// second byte no pair has counts as held: the kernels stop before it anyway).
template <class Drop>
PairMap make_map(Layout l, Drop drop) {
  PairMap m{};
  std::memset(m.row_lo, 0xFF, sizeof m.row_lo);
  for (unsigned c1 = 0x21; c1 <= 0x7E; ++c1) {
    for (unsigned c2 = 0x21; c2 <= 0x7E; ++c2) {
      if (drop(c1, c2)) continue;
      std::string b;
      put_pair(l, c1, c2, b);
      const unsigned index = static_cast<unsigned char>(b[0]) | static_cast<unsigned char>(b[1]) << 8;
      m.bits[index >> 6] |= uint64_t{1} << (index & 63);
    }
  }
  for (unsigned row = 0; row < 128; ++row) {
    const unsigned first = l == Layout::kJis ? row : row | 0x80;
    unsigned best = 0, run = 0;
    for (unsigned second = 0x21; second <= 0xFE; ++second) {
      const unsigned char pair[2] = {static_cast<unsigned char>(first), static_cast<unsigned char>(second)};
      const bool never = l == Layout::kSjis && !zum_codec::sjis_trail_valid(static_cast<int>(second));
      run = map_holds(m, pair) || (run > 0 && never) ? run + 1 : 0;
      if (run > best && !never) {
        best = run;
        m.row_lo[row] = static_cast<unsigned char>(second + 1 - run);
        m.row_hi[row] = static_cast<unsigned char>(second);
      }
    }
  }
  m.escape_h = false;
  m.b_only = false;
  return m;
}

// Where, from the start, the first character stands that a kernel taking
// `taken` bytes took and the map lacks (an ESC ( H in JIS), or `taken` when
// none. For JIS input it also gives the set there and the escapes before
// it; for JIS output the bytes written before it (a designation of 3 where
// the set changes, from `charset`: 0 ASCII, 1 JIS X 0208, other none).
// `lacked` tells that the map lacks the character there, also at `taken`
// itself: the unchecked kernel to JIS may have written the designation of a
// pair cut by the end of its last block and given the pair back, which a
// checked one lacking that pair does not; where `lacked`, the checked kernel
// leaves the figures here, elsewhere the unchecked kernel's.
struct Cut {
  size_t at;
  bool kanji;
  size_t escapes;
  size_t written;
  int charset;
  bool lacked;
};

inline Cut first_lacked(Layout l, const std::string &s, size_t taken, const PairMap &m, bool kanji, int charset) {
  Cut c{0, kanji, 0, 0, charset, false};
  const auto *text = reinterpret_cast<const unsigned char *>(s.data());
  for (;;) {
    const unsigned char *p = text + c.at;
    const size_t left = s.size() - c.at;
    if (l == Layout::kJis && left >= 3 && p[0] == 0x1B) {
      if (p[1] == '(' && p[2] == 'H') {
        c.lacked = true;
        return c;
      }
      if (c.at >= taken) return c;
      c.kanji = p[1] == '$';
      c.at += 3;
      ++c.escapes;
      continue;
    }
    const bool pair = left >= 2 && (l == Layout::kJis ? c.kanji : p[0] >= 0x80);
    if (pair && !map_holds(m, p)) {
      c.lacked = true;
      return c;
    }
    if (c.at >= taken) return c;
    const int set = pair ? 1 : 0;
    if (set != c.charset) c.written += 3;
    c.charset = set;
    const size_t n = pair ? 2 : 1;
    c.at += n;
    c.written += n;
  }
}

}  // namespace zum
