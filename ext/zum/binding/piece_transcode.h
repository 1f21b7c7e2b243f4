// The pieces of a stream on ZUM.convert's common route (piece_transcode.cpp).
#pragma once

#include <ruby.h>

// Defines the private ZUM.transcode_into(buffer, source, start, length,
// reader, writer, flags, mime, tags) and ZUM.keep_bytes(str, start, length).
void define_piece_transcode(VALUE module);
