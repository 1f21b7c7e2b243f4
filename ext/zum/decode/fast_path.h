// Bulk conversion of the common runs of plain text, with the writers inlined.
#pragma once

#include <cstddef>

struct ConvState;

// True when the settings of this call let fast_run be used at all: an output
// code the fast paths write, no filter, folding, repair or pinned MIME
// decoding. Decided at set-up.
bool fast_path_applies(const ConvState &s);

// Converts, from in_pos on, the longest stretch of input that needs no
// decision of the byte-at-a-time loop: ASCII text, and two-byte characters of
// decided EUC-JP or Shift_JIS input or of the JIS X 0208 set. Stops before the
// first byte it does not handle (or at the end of the input or of the block,
// ConvPause), leaving every field exactly as the loop would have left it
// after the same bytes.
// Call only with nothing held, no SO shift and no MIME decoding under way.
// Converts nothing when no fast path writes the output code.
void fast_run(ConvState &s);

// The length of the start of the input that, from the state a call starts
// in, is ASCII that fast_run passes on as it is, or that the loop passes on
// as text where a '=' opens no encoded-word (read_preamble); after it the
// state is again the start state. The whole input's length means the result
// of the conversion is the input itself byte for byte (the end of input
// writes nothing in that state). Scanned with the tests and kernels of
// fast_run's ASCII runs; 0 whenever fast_path_applies is false. Call after
// the set-up, before the loop.
size_t unchanged_prefix_length(ConvState &s);
