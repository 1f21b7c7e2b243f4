// Line folding: what a writer does with each filtered character.
#pragma once

struct ConvState;

constexpr int kFoldDrop = 0;            // write nothing for this character
constexpr int kFoldKeep = 1;            // write it as usual
constexpr int kFoldBreakBefore = 10;    // line break, then the character
constexpr int kFoldBreakInstead = 13;   // a line break in place of the character
constexpr int kFoldSpaceInstead = 32;   // one space in place of the character

// c and e as char_filter left them (c = 0 single byte e, -1 end of input,
// -2 two spaces, else row/cell). Returns one of the kFold* codes.
int fold_check(ConvState &s, int c, int e);

// The folding step of the EUC-JP and Shift_JIS writers, which need no escape
// around a line break: writes what folding puts in place of or before the
// character, and returns whether the character itself is still to be written.
bool fold_eight_bit(ConvState &s, int c, int e);
