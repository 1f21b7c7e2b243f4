// Half-width kana: composition into full-width JIS X 0208 characters.
#pragma once

struct ConvState;

// A raw kana byte k (0xA0-0xDF) of decided Shift_JIS input, nothing held.
void kana_sjis_entry(ConvState &s, int k);

// SS2 (0x8E) of decided EUC-JP input, nothing held; reads the kana after it.
void kana_ss2_entry(ConvState &s);

// A byte 0x21-0x7E under SO or ESC ( I, nothing held.
void kana_shift_entry(ConvState &s, int c);
