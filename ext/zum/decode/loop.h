// The conversion loop.
#pragma once

#include <cstddef>

struct ConvState;

// Runs over the whole input, or until the pause hook says to stop (then
// returns at a block's end); the caller sends the end marker afterwards.
void convert_loop(ConvState &s);

// Where the block that starts at `from` ends under s.pause (see
// ConvPause): just past the first LF at or after from + every, or the end
// of the input.
size_t block_end_after(ConvState &s, size_t from);
