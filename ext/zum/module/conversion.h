// The host-free conversion call: everything zum(options, source) does apart
// from turning host objects into bytes and back. Each call works on the
// ConvState its caller gives it and on nothing else that changes, apart from
// the one carried value (conv_state.h), so calls on several threads at once,
// each with its own ConvState, run side by side.
#pragma once

#include <cstddef>

#include "conv_state.h"

// Capacity of the first output buffer for a source of src_len bytes: three
// bytes per source byte plus 10. False when that does not fit in a size_t.
bool initial_capacity(size_t src_len, size_t *cap);

// Converts src under the option string opts into the buffer out (capacity
// out_cap, as given by initial_capacity), which grow_hook lengthens when it is
// full, with s as the conversion's state. Returns the number of bytes
// written; the bytes are at s.out_ptr.
size_t run_conversion(ConvState &s, const unsigned char *opts, size_t opts_len,
                      const unsigned char *src, size_t src_len,
                      unsigned char *out, size_t out_cap,
                      GrowHook grow_hook, void *grow_ctx);

// run_conversion in its two halves, for tests that change the state between
// them: the reset, the options and the set-up; then the loop and the end
// marker, returning the number of bytes written.
void start_conversion(ConvState &s, const unsigned char *opts, size_t opts_len,
                      const unsigned char *src, size_t src_len,
                      unsigned char *out, size_t out_cap,
                      GrowHook grow_hook, void *grow_ctx);
size_t finish_conversion(ConvState &s);

// The length of the start of src that converting under opts passes on as
// it is, with the conversion's state after it as at the start: src_len when
// the result is src itself (the host may then hand out the source's bytes
// instead of a copy). Works on a state of its own.
size_t unchanged_prefix(const unsigned char *opts, size_t opts_len, const unsigned char *src, size_t src_len);

// run_conversion with the first `prefix` bytes of src, as unchanged_prefix
// gave them for the same opts and src, copied into out as they are rather
// than converted: the same result, without converting that part again.
// With a pause, the host is asked between blocks whether to go on
// (ConvPause); when it says no, the loop ends there and the end marker is
// sent, and the result is to be thrown away.
size_t run_conversion_after(ConvState &s, size_t prefix, const unsigned char *opts, size_t opts_len,
                            const unsigned char *src, size_t src_len,
                            unsigned char *out, size_t out_cap,
                            GrowHook grow_hook, void *grow_ctx, const ConvPause *pause = nullptr);
