// Half-width kana (JIS X 0201 katakana, bytes A1-DF in eight-bit form) and
// their full-width JIS X 0208 characters: the forms of each kana and the
// composition of a kana with a following voiced (DE) or semi-voiced (DF)
// mark into one character, written once for both engines. The core composes
// its three forms of half-width kana (raw Shift_JIS bytes, SS2 pairs of
// EUC-JP, 7-bit bytes after SO or ESC ( I) by it; the transcoder composes
// the scalars U+FF61-U+FF9F by it when asked (kana: :compose).
//
// A0, which is no kana, gives the ideographic space, and E0 nothing, as the
// core reads them. ウ takes no voiced mark (ヴ is left as ウ and ゛).
//
// Functions have internal linkage for the reason given in jis_escape.h.
#pragma once

#include <cstdint>

namespace zum_codec {

constexpr int kKanaTableFirst = 0xA0;  // the first byte the table covers
constexpr int kKanaTableLast = 0xE0;   // the last byte the table covers (no form)
constexpr int kVoicedMark = 0xDE;
constexpr int kSemiVoicedMark = 0xDF;

// A JIS X 0208 character by row and cell (0x21-0x7E each); row 0: none.
struct RowCell {
  unsigned char row, cell;
};

struct KanaForms {
  RowCell full, voiced, semi_voiced;
};

// By byte, 0xA0-0xE0: the full-width form, then the forms with a voiced and
// a semi-voiced mark where the kana takes one.
// clang-format off
constexpr KanaForms kKanaForms[kKanaTableLast - kKanaTableFirst + 1] = {
    {{0x21, 0x21}, {}, {}},                     // A0 　
    {{0x21, 0x23}, {}, {}},                     // A1 。
    {{0x21, 0x56}, {}, {}},                     // A2 「
    {{0x21, 0x57}, {}, {}},                     // A3 」
    {{0x21, 0x22}, {}, {}},                     // A4 、
    {{0x21, 0x26}, {}, {}},                     // A5 ・
    {{0x25, 0x72}, {}, {}},                     // A6 ヲ
    {{0x25, 0x21}, {}, {}},                     // A7 ァ
    {{0x25, 0x23}, {}, {}},                     // A8 ィ
    {{0x25, 0x25}, {}, {}},                     // A9 ゥ
    {{0x25, 0x27}, {}, {}},                     // AA ェ
    {{0x25, 0x29}, {}, {}},                     // AB ォ
    {{0x25, 0x63}, {}, {}},                     // AC ャ
    {{0x25, 0x65}, {}, {}},                     // AD ュ
    {{0x25, 0x67}, {}, {}},                     // AE ョ
    {{0x25, 0x43}, {}, {}},                     // AF ッ
    {{0x21, 0x3C}, {}, {}},                     // B0 ー
    {{0x25, 0x22}, {}, {}},                     // B1 ア
    {{0x25, 0x24}, {}, {}},                     // B2 イ
    {{0x25, 0x26}, {}, {}},                     // B3 ウ
    {{0x25, 0x28}, {}, {}},                     // B4 エ
    {{0x25, 0x2A}, {}, {}},                     // B5 オ
    {{0x25, 0x2B}, {0x25, 0x2C}, {}},           // B6 カ ガ
    {{0x25, 0x2D}, {0x25, 0x2E}, {}},           // B7 キ ギ
    {{0x25, 0x2F}, {0x25, 0x30}, {}},           // B8 ク グ
    {{0x25, 0x31}, {0x25, 0x32}, {}},           // B9 ケ ゲ
    {{0x25, 0x33}, {0x25, 0x34}, {}},           // BA コ ゴ
    {{0x25, 0x35}, {0x25, 0x36}, {}},           // BB サ ザ
    {{0x25, 0x37}, {0x25, 0x38}, {}},           // BC シ ジ
    {{0x25, 0x39}, {0x25, 0x3A}, {}},           // BD ス ズ
    {{0x25, 0x3B}, {0x25, 0x3C}, {}},           // BE セ ゼ
    {{0x25, 0x3D}, {0x25, 0x3E}, {}},           // BF ソ ゾ
    {{0x25, 0x3F}, {0x25, 0x40}, {}},           // C0 タ ダ
    {{0x25, 0x41}, {0x25, 0x42}, {}},           // C1 チ ヂ
    {{0x25, 0x44}, {0x25, 0x45}, {}},           // C2 ツ ヅ
    {{0x25, 0x46}, {0x25, 0x47}, {}},           // C3 テ デ
    {{0x25, 0x48}, {0x25, 0x49}, {}},           // C4 ト ド
    {{0x25, 0x4A}, {}, {}},                     // C5 ナ
    {{0x25, 0x4B}, {}, {}},                     // C6 ニ
    {{0x25, 0x4C}, {}, {}},                     // C7 ヌ
    {{0x25, 0x4D}, {}, {}},                     // C8 ネ
    {{0x25, 0x4E}, {}, {}},                     // C9 ノ
    {{0x25, 0x4F}, {0x25, 0x50}, {0x25, 0x51}},  // CA ハ バ パ
    {{0x25, 0x52}, {0x25, 0x53}, {0x25, 0x54}},  // CB ヒ ビ ピ
    {{0x25, 0x55}, {0x25, 0x56}, {0x25, 0x57}},  // CC フ ブ プ
    {{0x25, 0x58}, {0x25, 0x59}, {0x25, 0x5A}},  // CD ヘ ベ ペ
    {{0x25, 0x5B}, {0x25, 0x5C}, {0x25, 0x5D}},  // CE ホ ボ ポ
    {{0x25, 0x5E}, {}, {}},                     // CF マ
    {{0x25, 0x5F}, {}, {}},                     // D0 ミ
    {{0x25, 0x60}, {}, {}},                     // D1 ム
    {{0x25, 0x61}, {}, {}},                     // D2 メ
    {{0x25, 0x62}, {}, {}},                     // D3 モ
    {{0x25, 0x64}, {}, {}},                     // D4 ヤ
    {{0x25, 0x66}, {}, {}},                     // D5 ユ
    {{0x25, 0x68}, {}, {}},                     // D6 ヨ
    {{0x25, 0x69}, {}, {}},                     // D7 ラ
    {{0x25, 0x6A}, {}, {}},                     // D8 リ
    {{0x25, 0x6B}, {}, {}},                     // D9 ル
    {{0x25, 0x6C}, {}, {}},                     // DA レ
    {{0x25, 0x6D}, {}, {}},                     // DB ロ
    {{0x25, 0x6F}, {}, {}},                     // DC ワ
    {{0x25, 0x73}, {}, {}},                     // DD ン
    {{0x21, 0x2B}, {}, {}},                     // DE ゛
    {{0x21, 0x2C}, {}, {}},                     // DF ゜
    {{}, {}, {}},                               // E0
};
// clang-format on

// The half-width kana of Unicode, U+FF61-U+FF9F, are the bytes A1-DF in
// their order.
constexpr uint32_t kFirstKanaScalar = 0xFF61;
constexpr uint32_t kLastKanaScalar = 0xFF9F;
constexpr int kFirstKanaByte = 0xA1;

static constexpr bool is_kana_scalar(uint32_t u) { return u >= kFirstKanaScalar && u <= kLastKanaScalar; }
static constexpr uint32_t kana_scalar(int k) { return kFirstKanaScalar + static_cast<uint32_t>(k - kFirstKanaByte); }
static constexpr int kana_byte(uint32_t u) { return static_cast<int>(u - kFirstKanaScalar) + kFirstKanaByte; }

// The forms of k, one of 0xA0-0xE0.
static constexpr const KanaForms &kana_forms(int k) { return kKanaForms[k - kKanaTableFirst]; }

// True when a mark after k may join it, so that a reader must look at the
// next character before it writes k.
static constexpr bool kana_takes_mark(int k) { return kana_forms(k).voiced.row != 0; }

// The one character that k and a following mark (kVoicedMark or
// kSemiVoicedMark; any other value is no mark) make, or row 0 when they make
// none: k is then written alone and the mark read as the next character.
static constexpr RowCell compose_kana(int k, int mark) {
  if (mark == kVoicedMark) return kana_forms(k).voiced;
  if (mark == kSemiVoicedMark) return kana_forms(k).semi_voiced;
  return RowCell{};
}

static constexpr bool every_semi_voiced_kana_takes_voiced() {
  for (const KanaForms &f : kKanaForms) {
    if (f.semi_voiced.row != 0 && f.voiced.row == 0) return false;
  }
  return true;
}
static_assert(every_semi_voiced_kana_takes_voiced(), "kana_takes_mark looks at the voiced form only");

}  // namespace zum_codec
