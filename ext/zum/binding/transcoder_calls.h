// Ruby binding of the transcoder behind ZUM.convert (transcoder_calls.cpp).
#pragma once

#include <ruby.h>

#include <cstddef>
#include <cstdint>

// Converts the bytes of the String source from reader r to writer w under the
// transcoder's flags, with the replacement scalars repl (repl_len of them);
// the result String tagged with the result's encoding, or the outcome Array
// of transcode() at an error.
VALUE transcode_string(VALUE source, int r, int w, unsigned flags, const uint32_t *repl, size_t repl_len);

// Defines the private ZUM.transcode and ZUM.transcode_on under module zum.
void define_transcoder_calls(VALUE zum);
