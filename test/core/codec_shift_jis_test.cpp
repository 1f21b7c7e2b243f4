// The Shift_JIS layout of the codec layer (codec/shift_jis.h): every one of
// the 256 x 256 byte pairs, against glibc iconv (SHIFT_JIS to EUC-JP, whose
// two bytes are the JIS X 0208 row/cell with bit 0x80 set), and the
// arithmetic as a one-to-one map between the valid pairs and the 94 x 94
// cells of the JIS grid.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <set>

#include "euc_jp.h"
#include "shift_jis.h"

namespace {

using namespace zum_codec;

// The bytes iconv makes of `in`, or an empty string when it refuses them.
class Iconv {
 public:
  Iconv(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  std::string operator()(const std::string &in) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string src = in;
    char out[16];
    char *ip = src.data(), *op = out;
    size_t il = src.size(), ol = sizeof out;
    if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return {};
    return std::string(out, static_cast<size_t>(op - out));
  }

 private:
  iconv_t cd_;
};

TEST(CodecShiftJis, ValidPairsMapOneToOneOntoTheJisGrid) {
  std::set<int> cells;
  for (int s1 = 0; s1 < 256; ++s1) {
    for (int s2 = 0; s2 < 256; ++s2) {
      if (!sjis_lead_valid(s1) || !sjis_trail_valid(s2)) continue;
      const int c1 = jis_row_of(s1, s2), c2 = jis_cell_of(s2);
      ASSERT_TRUE(c1 >= 0x21 && c1 <= 0x7E && c2 >= 0x21 && c2 <= 0x7E) << s1 << " " << s2;
      EXPECT_EQ(sjis_lead_of(c1), s1);
      EXPECT_EQ(sjis_trail_of(c1, c2), s2);
      EXPECT_EQ(jis_row_of(s1, s2), sjis_odd_row_of(s1) + sjis_row_step_of(s2));
      cells.insert(c1 << 8 | c2);
    }
  }
  EXPECT_EQ(cells.size(), 94u * 94u);  // every cell, once
  // The other way round: every cell's pair is valid.
  for (int c1 = 0x21; c1 <= 0x7E; ++c1) {
    for (int c2 = 0x21; c2 <= 0x7E; ++c2) {
      EXPECT_TRUE(sjis_lead_valid(sjis_lead_of(c1)) && sjis_trail_valid(sjis_trail_of(c1, c2))) << c1 << " " << c2;
    }
  }
}

TEST(CodecShiftJis, EveryBytePairAgainstIconv) {
  Iconv to_euc("EUC-JP", "SHIFT_JIS");
  ASSERT_TRUE(to_euc.ok()) << "glibc iconv without SHIFT_JIS or EUC-JP";
  int agreed = 0;
  for (int s1 = 0; s1 < 256; ++s1) {
    // One byte: the half-width kana are the bytes iconv reads as SS2 and the byte.
    const std::string single = to_euc(std::string(1, static_cast<char>(s1)));
    const bool kana = single.size() == 2 && static_cast<unsigned char>(single[0]) == kEucSs2;
    EXPECT_EQ(sjis_kana_byte(s1), kana) << s1;
    if (kana) {
      EXPECT_EQ(static_cast<unsigned char>(single[1]), s1);
    }
    for (int s2 = 0; s2 < 256; ++s2) {
      const std::string pair{static_cast<char>(s1), static_cast<char>(s2)};
      const std::string euc = to_euc(pair);
      if (euc.size() != 2 || !is_euc_byte(static_cast<unsigned char>(euc[0])) ||
          !is_euc_byte(static_cast<unsigned char>(euc[1]))) {
        continue;  // refused, or not one JIS X 0208 character (ASCII, kana, a pair of single bytes)
      }
      ASSERT_TRUE(sjis_lead_valid(s1) && sjis_trail_valid(s2)) << s1 << " " << s2;
      EXPECT_EQ(jis_row_of(s1, s2) | 0x80, static_cast<unsigned char>(euc[0])) << s1 << " " << s2;
      EXPECT_EQ(jis_cell_of(s2) | 0x80, static_cast<unsigned char>(euc[1])) << s1 << " " << s2;
      ++agreed;
    }
  }
  // The characters of JIS X 0208 (6879) all went through the test above.
  EXPECT_GE(agreed, 6879);
}

}  // namespace
