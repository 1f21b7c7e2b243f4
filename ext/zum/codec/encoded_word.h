// The MIME encoded-word of mail headers (RFC 2047, with the RFC 2231
// language), the one grammar by which ZUM.convert decides that a text takes
// the mail route and by which ZUM::Mail finds the words it decodes:
//
//   =? charset [* language] ? B|Q ? encoded-text ?=
//
//   charset        one or more bytes that are not controls, blanks or
//                  ( ) < > @ , ; : " / [ ] ? . = *  (an RFC 2045 token less
//                  '*', which opens the language)
//   language       letters, digits and '-'
//   encoded-text   printable ASCII but '?' and blanks
//
// ZUM.zum reads a looser form, the preamble alone (decode/mime_word.cpp),
// whose acceptance is part of its output and so stays as it is.
//
// At a given '=' the grammar has at most one match (each part ends at the
// first byte its class excludes, and that byte must be the next part's
// first), so a search is one forward pass from each '=', and no byte lies in
// more than two attempts: a '=' can stand only in an encoded-text, and an
// attempt from there ends at the '?' after it.
#pragma once

#include <cstddef>
#include <cstring>

namespace zum_codec {

// Where the parts of one encoded-word lie, as offsets into the text.
struct EncodedWord {
  size_t begin, end;                 // the word, "=?" to "?=" included
  size_t charset_begin, charset_end;
  size_t text_begin, text_end;       // the encoded-text
  unsigned char encoding;            // 'B' or 'Q', as written (either case)
};

static inline bool is_charset_byte(unsigned char b) {
  if (b <= 0x20) return false;
  return std::strchr("()<>@,;:\"/[]?.=*", b) == nullptr;
}

static inline bool is_language_byte(unsigned char b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-';
}

static inline bool is_encoded_text_byte(unsigned char b) { return b >= 0x21 && b <= 0x7E && b != '?'; }

// The encoded-word that starts at p[at] (a '='), if one does.
static inline bool encoded_word_at(const unsigned char *p, size_t n, size_t at, EncodedWord *word) {
  size_t i = at;
  if (n - i < 2 || p[i] != '=' || p[i + 1] != '?') return false;
  i += 2;
  const size_t charset_begin = i;
  while (i < n && is_charset_byte(p[i])) ++i;
  const size_t charset_end = i;
  if (charset_end == charset_begin) return false;
  if (i < n && p[i] == '*') {
    ++i;
    while (i < n && is_language_byte(p[i])) ++i;
  }
  if (n - i < 3 || p[i] != '?' || p[i + 2] != '?') return false;
  const unsigned char encoding = p[i + 1];
  if (encoding != 'B' && encoding != 'b' && encoding != 'Q' && encoding != 'q') return false;
  i += 3;
  const size_t text_begin = i;
  while (i < n && is_encoded_text_byte(p[i])) ++i;
  if (n - i < 2 || p[i] != '?' || p[i + 1] != '=') return false;
  *word = {at, i + 2, charset_begin, charset_end, text_begin, i, encoding};
  return true;
}

// The first encoded-word of the n bytes at p that begins at or after
// offset from. memchr skips to each '=' at many times the speed of a
// byte-by-byte scan, and most texts hold no encoded-word.
static inline bool find_encoded_word(const unsigned char *p, size_t n, size_t from, EncodedWord *word) {
  while (from + 1 < n) {
    const void *eq = std::memchr(p + from, '=', n - from - 1);
    if (eq == nullptr) return false;
    const size_t at = static_cast<size_t>(static_cast<const unsigned char *>(eq) - p);
    if (encoded_word_at(p, n, at, word)) return true;
    from = at + 1;
  }
  return false;
}

}  // namespace zum_codec
