// Ruby binding of the transcoder behind ZUM.convert (transcoder_calls.cpp).
#pragma once

#include <ruby.h>

#include <cstddef>
#include <cstdint>

#include "convert_request.h"
#include "transcode.h"
#include "without_gvl.h"

// Converts the bytes of the String source from reader r to writer w under the
// transcoder's flags, with the replacement scalars repl (repl_len of them):
// the result String tagged with the result's encoding, or Qnil at an error,
// where the transcoder stopped then in *failed. With a lookout
// (without_gvl.h), also Qnil where it finds one in the source (kStopped).
VALUE transcode_string(VALUE source, int r, int w, unsigned flags, const uint32_t *repl, size_t repl_len,
                       zum_transcode::Outcome *failed, const Lookout *lookout = nullptr);

// The exception of ZUM.transcode for source converted as q asks, stopped
// at failed (not yet raised): its codes named as ZUM.transcode names them.
VALUE transcode_error(VALUE source, const zum_transcode::Outcome &failed, const ConvertRequest &q);

// Defines the private ZUM.transcode and ZUM.transcode_on under module zum,
// their errors naming the codes as the Hash registry (registry_calls.h)
// gives their Encodings.
void define_transcoder_calls(VALUE zum, VALUE registry);
