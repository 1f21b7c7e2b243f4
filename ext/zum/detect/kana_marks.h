// Half-width voiced and semi-voiced marks in the Shift_JIS reading of a text
// that EUC-JP reads as well: a mark after a kana that cannot take it says
// the text is EUC-JP (ZUM::Detection's choice between the two readings).
#pragma once

#include <cstddef>

namespace zum_detect {

// True when s[0, n), a text that Shift_JIS or CP932 reads (the caller has
// checked), holds a voiced mark (0xDE) after a character that is no kana
// taking one (codec/kana_composition.h; ｳ too, whose ヴ the composition does
// not make but half-width text writes), or a semi-voiced mark (0xDF) after
// one that is no ha-row kana; a mark that begins the text counts.
bool has_misplaced_kana_mark(const unsigned char *s, size_t n);

}  // namespace zum_detect
