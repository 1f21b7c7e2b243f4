// Whether a text may hold a MIME encoded-word, decided before choosing how
// ZUM.convert reads it (host-free; the binding's calls share it).
#pragma once

// Whether the n bytes at p hold the start of an encoded word: "=?", a
// charset of one or more bytes that are neither '?' nor white space (space,
// TAB, LF, VT, FF, CR), then "?B?" or "?Q?" in either case.
bool has_mime_word(const char *p, long n);
