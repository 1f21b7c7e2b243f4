// Misplaced half-width kana marks in a Shift_JIS reading (kana_marks.h).
#include "kana_marks.h"

#include "kana_composition.h"
#include "shift_jis.h"  // sjis_kana_byte

namespace zum_detect {

namespace {

// ウ and the voiced mark: ヴ in half-width text, though no composition.
constexpr int kKanaU = 0xB3;

bool well_placed(int kana, int mark) {
  if (kana < 0) return false;
  if (zum_codec::compose_kana(kana, mark).row != 0) return true;
  return mark == zum_codec::kVoicedMark && kana == kKanaU;
}

}  // namespace

bool has_misplaced_kana_mark(const unsigned char *s, size_t n) {
  int kana = -1;  // the character before, when it is a half-width kana
  for (size_t i = 0; i < n;) {
    const int b = s[i];
    if (zum_codec::sjis_kana_byte(b)) {
      if ((b == zum_codec::kVoicedMark || b == zum_codec::kSemiVoicedMark) && !well_placed(kana, b)) return true;
      kana = b;
      ++i;
    } else {
      // In a text the code reads, every other byte from 0x80 on begins a
      // pair: JIS X 0208's leads, and CP932's rows beyond them (0xF0-0xFC).
      kana = -1;
      i += b >= 0x80 && i + 1 < n ? 2 : 1;
    }
  }
  return false;
}

}  // namespace zum_detect
