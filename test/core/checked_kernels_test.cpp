// The block kernels with a map of the pairs they may carry
// (BlockKernels::checked) at every level that has them, against the same
// level's kernels without one: on texts of each layout, with maps that lack
// pairs here and there, a checked kernel takes what the unchecked one takes
// cut before the first pair the map lacks (in JIS also before ESC ( H, which
// these maps refuse), writes the same bytes up to there and leaves the state
// of that place; with a map that lacks nothing it is the unchecked kernel.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "block_kernels.h"
#include "isa_levels.h"
#include "shift_jis.h"

namespace {

using zum::IsaLevel;
using zum::levels;

enum class Layout { kEuc, kSjis, kJis };

const char *name_of(Layout l) { return l == Layout::kEuc ? "EUC-JP" : l == Layout::kSjis ? "Shift_JIS" : "JIS"; }

// The two bytes of row/cell (c1, c2) in the layout.
void put_pair(Layout l, unsigned c1, unsigned c2, std::string &s) {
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

// Every pair of the layout held but those the generator drops (whole cells
// at random, more in some rows), and the longest run of held second bytes
// of each row as its range (a Shift_JIS second byte no pair has counts as
// held: the kernels stop before it anyway).
PairMap make_map(Layout l, std::mt19937 &rng, unsigned drop_per_mille) {
  PairMap m{};
  std::memset(m.row_lo, 0xFF, sizeof m.row_lo);
  std::uniform_int_distribution<unsigned> per_mille(0, 999);
  for (unsigned c1 = 0x21; c1 <= 0x7E; ++c1) {
    const unsigned drop = c1 % 7 == 0 ? drop_per_mille * 4 : drop_per_mille;
    for (unsigned c2 = 0x21; c2 <= 0x7E; ++c2) {
      if (per_mille(rng) < drop) continue;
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
  return m;
}

PairMap full_map(Layout l) {
  std::mt19937 unused(0);
  return make_map(l, unused, 0);
}

// Text the kernels mostly take: ASCII runs and runs of pairs (kana and kanji
// rows most, every row some), in JIS between the escapes of both sets, and
// now and then a byte or escape they stop at.
std::string make_text(Layout l, std::mt19937 &rng, size_t length) {
  static const char *const kJisStops[] = {"\x1B(H", "\x1B(I", "\x1B$(B", "\x0E", "\x1B(J", "\x1B$@"};
  static const char *const kEightBitStops[] = {"\x8E\xB1", "\x80", "\x1B", "\xFF", "\xA0"};
  std::uniform_int_distribution<unsigned> pick(0, 99), row(0x21, 0x7E), cell(0x21, 0x7E), len(1, 40);
  std::string s;
  bool kanji = false;  // JIS: the set the text is in
  while (s.size() < length) {
    const unsigned what = pick(rng);
    if (what < 3) {
      s += l == Layout::kJis ? kJisStops[pick(rng) % 6] : kEightBitStops[pick(rng) % 5];
      kanji = false;
      if (l == Layout::kJis) s += "\x1B(B";
      continue;
    }
    const bool pairs = what % 2 == 0;
    if (l == Layout::kJis && pairs != kanji) {
      s += pairs ? (pick(rng) % 2 ? "\x1B$B" : "\x1B$@") : (pick(rng) % 2 ? "\x1B(B" : "\x1B(J");
      kanji = pairs;
    }
    for (unsigned k = len(rng); k > 0; --k) {
      if (!pairs) {
        s += static_cast<char>(0x20 + pick(rng) % 0x5F);
        continue;
      }
      const unsigned r = pick(rng) < 60 ? 0x24 + pick(rng) % 2 : pick(rng) < 80 ? 0x30 + pick(rng) % 0x20 : row(rng);
      put_pair(l, r, cell(rng), s);
    }
  }
  return s;
}

const unsigned char *bytes(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

// Where, from the start, the first character stands that a kernel taking
// `taken` bytes took and the map lacks (an ESC ( H in JIS); `taken` when
// none. For JIS it also gives the set there and the escapes before it; for
// JIS output the bytes written before it (a designation of 3 where the set
// changes, from `charset`: 0 ASCII, 1 JIS X 0208, other none).
struct Cut {
  size_t at;
  bool kanji;
  size_t escapes;
  size_t written;
  int charset;
};

Cut first_lacked(Layout l, const std::string &s, size_t taken, const PairMap &m, bool kanji, int charset) {
  Cut c{0, kanji, 0, 0, charset};
  while (c.at < taken) {
    const unsigned char *p = bytes(s) + c.at;
    if (l == Layout::kJis && p[0] == 0x1B) {
      if (p[1] == '(' && p[2] == 'H') return c;
      c.kanji = p[1] == '$';
      c.at += 3;
      ++c.escapes;
      continue;
    }
    const bool pair = l == Layout::kJis ? c.kanji : p[0] >= 0x80;
    if (pair && !map_holds(m, p)) return c;
    const int set = pair ? 1 : 0;
    if (set != c.charset) c.written += 3;
    c.charset = set;
    const size_t n = pair ? 2 : 1;
    c.at += n;
    c.written += n;
  }
  return c;
}

constexpr size_t kRoom = 3 * 4096 + 512;

struct Taken {
  size_t in;
  std::string out;
};

TEST(CheckedKernels, TakeWhatTheUncheckedTakeCutBeforeThePairTheMapLacks) {
  const StopBytes stops{{0x1B, 0x1B, 0x1B}};
  std::mt19937 rng(20261231);
  for (Isa level : levels()) {
    IsaLevel at(level);
    const BlockKernels &k = *isa_kernels().block;
    if (k.checked.mixed[0][0] == nullptr) continue;  // no block kernels at this level
    for (Layout l : {Layout::kEuc, Layout::kSjis, Layout::kJis}) {
      for (int round = 0; round < 60; ++round) {
        const PairMap map = round < 4 ? full_map(l) : make_map(l, rng, round % 3 == 0 ? 2 : 30);
        const std::string text = make_text(l, rng, 200 + 97 * static_cast<size_t>(round));
        SCOPED_TRACE(std::string(isa_name(level)) + " " + name_of(l) + " round " + std::to_string(round));
        std::vector<unsigned char> plain_out(kRoom), checked_out(kRoom);
        for (int to = 0; to < 2; ++to) {
          size_t plain_in, checked_in, plain_written, checked_written;
          Cut cut;
          if (l != Layout::kJis) {
            const bool sjis_in = l == Layout::kSjis;
            plain_in = k.mixed[sjis_in][to](bytes(text), text.size(), plain_out.data(), kRoom, stops);
            checked_in = k.checked.mixed[sjis_in][to](bytes(text), text.size(), checked_out.data(), kRoom, stops, map);
            plain_written = plain_in;
            checked_written = checked_in;
            cut = first_lacked(l, text, plain_in, map, false, 0);
            cut.written = cut.at;
          } else {
            JisRun plain{false, 0, 0}, checked{false, 0, 0};
            plain_in = k.jis_in[to](bytes(text), text.size(), plain_out.data(), kRoom, stops, plain);
            checked_in = k.checked.jis_in[to](bytes(text), text.size(), checked_out.data(), kRoom, stops, map, checked);
            plain_written = plain.written;
            checked_written = checked.written;
            cut = first_lacked(l, text, plain_in, map, false, 0);
            cut.written = cut.at - 3 * cut.escapes;
            if (cut.at < plain_in) {
              EXPECT_EQ(checked.kanji, cut.kanji);
              EXPECT_EQ(checked.escapes, cut.escapes);
            } else {
              EXPECT_EQ(checked.kanji, plain.kanji);
              EXPECT_EQ(checked.escapes, plain.escapes);
            }
          }
          ASSERT_EQ(checked_in, cut.at) << "output " << to << "; unchecked took " << plain_in;
          ASSERT_EQ(checked_written, cut.at < plain_in ? cut.written : plain_written);
          EXPECT_EQ(0, std::memcmp(checked_out.data(), plain_out.data(), checked_written));
        }
        if (l == Layout::kJis) continue;
        // To JIS, from each set in force before the text.
        const bool sjis_in = l == Layout::kSjis;
        for (int charset : {0, 1, 2}) {
          JisOut plain{charset, 0, 1, zum_codec::JisSet::kAscii, zum_codec::JisSet::kKanji1983, 0};
          JisOut checked = plain;
          const size_t plain_in = k.to_jis[sjis_in](bytes(text), text.size(), plain_out.data(), kRoom, stops, plain);
          const size_t checked_in =
              k.checked.to_jis[sjis_in](bytes(text), text.size(), checked_out.data(), kRoom, stops, map, checked);
          const Cut cut = first_lacked(l, text, plain_in, map, false, charset);
          ASSERT_EQ(checked_in, cut.at) << "to JIS from set " << charset << "; unchecked took " << plain_in;
          if (cut.at < plain_in) {
            EXPECT_EQ(checked.written, cut.written);
            EXPECT_EQ(checked.charset, cut.charset);
          } else {
            EXPECT_EQ(checked.written, plain.written);
            EXPECT_EQ(checked.charset, plain.charset);
          }
          EXPECT_EQ(0, std::memcmp(checked_out.data(), plain_out.data(), checked.written));
        }
      }
    }
  }
}

}  // namespace
