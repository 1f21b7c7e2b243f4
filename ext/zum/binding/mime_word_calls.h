// Ruby binding of the MIME encoded-word check (mime_word_calls.cpp).
#pragma once

#include <ruby.h>

// Whether the bytes of the String text hold an encoded-word
// (codec/encoded_word.h); a long text is scanned without the GVL, from a
// frozen String.
bool mime_word_in(VALUE text);

// Defines the private ZUM.mime_word?(text) and ZUM.encoded_word(text, from)
// under module zum.
void define_mime_word_calls(VALUE zum);
