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

#include "simd.h"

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

// Where the first "=?" of p[from, n) stands, or n. Not memchr for each '=':
// the 7-bit codes hold a '=' every few bytes of kanji, and a call for each
// cost more than the conversion after it. 64 bytes a step under SSE2 (each
// byte and the byte after it compared at once), then 16, then one.
static inline size_t find_word_opening(const unsigned char *p, size_t n, size_t from) {
  size_t i = from;
#if ZUM_SSE2
  const __m128i eq = _mm_set1_epi8('='), question = _mm_set1_epi8('?');
  auto hits = [&](size_t at) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at + 1));
    return _mm_and_si128(_mm_cmpeq_epi8(a, eq), _mm_cmpeq_epi8(b, question));
  };
  while (i < n && n - i >= 65) {  // the byte after the step is read too
    const __m128i any = _mm_or_si128(_mm_or_si128(hits(i), hits(i + 16)), _mm_or_si128(hits(i + 32), hits(i + 48)));
    if (_mm_movemask_epi8(any) != 0) break;
    i += 64;
  }
  while (i < n && n - i >= 17) {
    const unsigned at = static_cast<unsigned>(_mm_movemask_epi8(hits(i)));
    if (at != 0) return i + static_cast<size_t>(__builtin_ctz(at));
    i += 16;
  }
#endif
  for (; i + 1 < n; ++i) {
    if (p[i] == '=' && p[i + 1] == '?') return i;
  }
  return n;
}

// The first encoded-word of the n bytes at p that begins at or after
// offset from.
static inline bool find_encoded_word(const unsigned char *p, size_t n, size_t from, EncodedWord *word) {
  while (from + 1 < n) {
    const size_t at = find_word_opening(p, n, from);
    if (at >= n) return false;
    if (encoded_word_at(p, n, at, word)) return true;
    from = at + 1;
  }
  return false;
}

}  // namespace zum_codec
