// Eight-bit input: EUC-JP or Shift_JIS, decided from byte values as they arrive.
#pragma once

#include "conv_state.h"

// A byte 0x80-0xFF read while nothing is held.
void eight_bit_first(ConvState &s, int c);

// Any byte read while an 8-bit first byte is held in first_byte.
void eight_bit_second(ConvState &s, int c);

// Input converter for Shift_JIS: turns a pair into JIS row/cell form and hands
// it to the output writer; single bytes and the end marker pass unchanged.
int sjis_input_pair(ConvState &s, int hi, int lo);

// True when the input is taken as Shift_JIS (input_converter is
// sjis_input_pair); the only place that compares converter pointers.
inline bool sjis_input(ConvState &s) { return s.input_converter == sjis_input_pair; }

// Called by an output writer that dropped a malformed character: the 8-bit
// input code is detected anew from the next byte on, as at the start of a
// call without a forced code (the writers' one way to act on the decoder).
void restart_detection(ConvState &s);

// Stores (hi, lo) in the hold buffer. Returns the new pending_len, or -1 when
// the buffer was already full or this entry filled it.
int pending_push(ConvState &s, int hi, int lo);
