// Half-width kana: composition into full-width JIS X 0208 characters.
#pragma once

// A raw kana byte k (0xA0-0xDF) of decided Shift_JIS input, nothing held.
void kana_sjis_entry(int k);

// SS2 (0x8E) of decided EUC-JP input, nothing held; reads the kana after it.
void kana_ss2_entry();

// A byte 0x21-0x7E under SO or ESC ( I, nothing held.
void kana_shift_entry(int c);
