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
#include "pair_map_oracle.h"

namespace {

using zum::Cut;
using zum::first_lacked;
using zum::IsaLevel;
using zum::Layout;
using zum::levels;
using zum::make_map;
using zum::name_of;
using zum::put_pair;

// Cells left out at random, four times as many in every seventh row.
PairMap random_map(Layout l, std::mt19937 &rng, unsigned drop_per_mille) {
  std::uniform_int_distribution<unsigned> per_mille(0, 999);
  return make_map(l, [&](unsigned c1, unsigned) { return per_mille(rng) < (c1 % 7 == 0 ? 4 : 1) * drop_per_mille; });
}

PairMap full_map(Layout l) {
  return make_map(l, [](unsigned, unsigned) { return false; });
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
        const PairMap map = round < 4 ? full_map(l) : random_map(l, rng, round % 3 == 0 ? 2 : 30);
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
                      } else {
            JisRun plain{false, 0, 0}, checked{false, 0, 0};
            plain_in = k.jis_in[to](bytes(text), text.size(), plain_out.data(), kRoom, stops, plain);
            checked_in = k.checked.jis_in[to](bytes(text), text.size(), checked_out.data(), kRoom, stops, map, checked);
            plain_written = plain.written;
            checked_written = checked.written;
            cut = first_lacked(l, text, plain_in, map, false, 0);
            if (cut.lacked) {
              EXPECT_EQ(checked.kanji, cut.kanji);
              EXPECT_EQ(checked.escapes, cut.escapes);
            } else {
              EXPECT_EQ(checked.kanji, plain.kanji);
              EXPECT_EQ(checked.escapes, plain.escapes);
            }
          }
          ASSERT_EQ(checked_in, cut.at) << "output " << to << "; unchecked took " << plain_in;
          ASSERT_EQ(checked_written, cut.lacked ? (l == Layout::kJis ? cut.at - 3 * cut.escapes : cut.at) : plain_written);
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
          if (cut.lacked) {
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
