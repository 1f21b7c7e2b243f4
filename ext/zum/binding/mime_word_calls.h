// Ruby binding of the MIME encoded-word check (mime_word_calls.cpp).
#pragma once

#include <ruby.h>

// Whether the bytes of the String text hold the start of an encoded word:
// "=?", a charset, then "?B?" or "?Q?" in either case; a long text is
// scanned without the GVL, from a frozen String.
bool mime_word_in(VALUE text);

// Defines the private ZUM.mime_word?(text) under module zum.
void define_mime_word_calls(VALUE zum);
