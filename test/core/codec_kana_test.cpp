// Kana composition of the codec layer (codec/kana_composition.h), checked
// against the layout of JIS X 0208 row 5, where a voiced katakana follows
// its plain one and a semi-voiced one follows that (カ 25 2B, ガ 25 2C;
// ハ 25 4F, バ 25 50, パ 25 51), and against the Unicode order of the
// half-width kana; every kana with every byte as the mark after it.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "kana_composition.h"

namespace {

using zum_codec::compose_kana;
using zum_codec::kana_forms;
using zum_codec::RowCell;

constexpr int kKatakanaRow = 0x25;

bool none(RowCell rc) { return rc.row == 0; }

TEST(CodecKana, VoicedFormsFollowTheirKanaInRowFive) {
  int voiced = 0, semi = 0;
  for (int k = 0xA1; k <= 0xDF; ++k) {
    SCOPED_TRACE(k);
    const zum_codec::KanaForms &f = kana_forms(k);
    if (!none(f.voiced)) {
      ++voiced;
      EXPECT_EQ(f.full.row, kKatakanaRow);
      EXPECT_EQ(f.voiced.row, kKatakanaRow);
      EXPECT_EQ(f.voiced.cell, f.full.cell + 1);
    }
    if (!none(f.semi_voiced)) {
      ++semi;
      EXPECT_EQ(f.semi_voiced.row, kKatakanaRow);
      EXPECT_EQ(f.semi_voiced.cell, f.full.cell + 2);
    }
  }
  // カ-ト (15) and ハ-ホ (5) take the voiced mark, ハ-ホ the semi-voiced one.
  EXPECT_EQ(voiced, 20);
  EXPECT_EQ(semi, 5);
  EXPECT_TRUE(none(kana_forms(0xB3).voiced));  // ウ: ヴ is not composed
}

TEST(CodecKana, EveryKanaHasItsOwnFullWidthForm) {
  std::set<std::pair<int, int>> seen;
  for (int k = 0xA1; k <= 0xDF; ++k) {
    const RowCell rc = kana_forms(k).full;
    EXPECT_TRUE(rc.row >= 0x21 && rc.row <= 0x7E && rc.cell >= 0x21 && rc.cell <= 0x7E) << k;
    EXPECT_TRUE(seen.insert({rc.row, rc.cell}).second) << k;
  }
  EXPECT_EQ(kana_forms(0xA0).full.row, 0x21);  // the ideographic space, 21 21
  EXPECT_EQ(kana_forms(0xA0).full.cell, 0x21);
  EXPECT_TRUE(none(kana_forms(0xE0).full));
}

TEST(CodecKana, OnlyTheTwoMarksComposeAndOnlyWithKanaThatTakeThem) {
  for (int k = 0xA0; k <= 0xE0; ++k) {
    for (int m = -1; m < 256; ++m) {
      const RowCell joined = compose_kana(k, m);
      const zum_codec::KanaForms &f = kana_forms(k);
      if (m == zum_codec::kVoicedMark) {
        EXPECT_EQ(joined.row, f.voiced.row) << k;
        EXPECT_EQ(joined.cell, f.voiced.cell) << k;
      } else if (m == zum_codec::kSemiVoicedMark) {
        EXPECT_EQ(joined.row, f.semi_voiced.row) << k;
        EXPECT_EQ(joined.cell, f.semi_voiced.cell) << k;
      } else {
        ASSERT_TRUE(none(joined)) << k << " " << m;
      }
      // A reader waits for a mark exactly where one can compose.
      if (m == zum_codec::kVoicedMark || m == zum_codec::kSemiVoicedMark) {
        if (!zum_codec::kana_takes_mark(k)) {
          EXPECT_TRUE(none(joined)) << k << " " << m;
        }
      }
    }
  }
}

TEST(CodecKana, ScalarsAreTheBytesInUnicodeOrder) {
  EXPECT_EQ(zum_codec::kana_scalar(0xA1), 0xFF61u);  // ｡
  EXPECT_EQ(zum_codec::kana_scalar(0xB1), 0xFF71u);  // ｱ
  EXPECT_EQ(zum_codec::kana_scalar(0xDE), 0xFF9Eu);  // ﾞ
  EXPECT_EQ(zum_codec::kana_scalar(0xDF), 0xFF9Fu);  // ﾟ
  for (int k = 0xA1; k <= 0xDF; ++k) {
    EXPECT_TRUE(zum_codec::is_kana_scalar(zum_codec::kana_scalar(k)));
    EXPECT_EQ(zum_codec::kana_byte(zum_codec::kana_scalar(k)), k);
  }
  EXPECT_FALSE(zum_codec::is_kana_scalar(0xFF60));
  EXPECT_FALSE(zum_codec::is_kana_scalar(0xFFA0));
}

}  // namespace
