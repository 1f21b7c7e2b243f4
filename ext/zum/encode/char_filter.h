// The character filter every writer applies first.
#pragma once

struct ConvState;

// Results of char_filter besides a row 0x01-0x7F (a two-byte character whose
// cell is in ConvState::filter_low).
constexpr int kFilteredSingle = 0;     // a single byte, in filter_low
constexpr int kFilteredEnd = -1;       // end of input
constexpr int kFilteredTwoSpaces = -2; // two ASCII spaces

// Brings (hi, lo) to 7-bit row/cell form and applies ROT13/ROT47 and
// narrowing. Note the order of the arguments: low byte first.
int char_filter(ConvState &s, int lo, int hi);
