// MIME encoded-word recognition: '=' '?' charset '?' B|Q '?'. The charset is
// not compared with any name; the decoded bytes run through the loop like any
// other input, so a word may carry JIS escapes, EUC-JP or Shift_JIS text.
// A preamble is accepted only within 20 bytes (a charset of at most 15).
//
// When the bytes are no preamble, those read before the one that showed it
// pass on as text and that one is read again by the loop (it may open a new
// attempt or start an escape); at the end of input everything read passes on.
#include "mime_word.h"

#include "conv_state.h"
#include "input.h"

namespace {

constexpr size_t kPreambleMax = 20;

}  // namespace

Preamble read_preamble(const unsigned char *p, const unsigned char *end) {
  const size_t avail = static_cast<size_t>(end - p);
  size_t n = 1;  // bytes read, the '=' included
  // Each step reads one more byte: at the end of input all n pass on; a byte
  // that is no part of a preamble is read again, the n - 1 before it pass on.
  const Preamble cut{false, avail, 0};
  if (n == avail) return cut;
  if (p[n++] != '?') return {false, n - 1, 0};

  for (;;) {  // the charset
    if (n == avail) return cut;
    const int b = p[n++];
    if (b == '=' || (b < 0x20 && b != kCr && b != kLf)) return {false, n - 1, 0};
    if (b == '?') break;
    if (n == kPreambleMax) return {false, n - 1, 0};
  }

  if (n == kPreambleMax) return {false, n - 1, 0};
  if (n == avail) return cut;
  int encoding;
  switch (p[n++]) {
    case 'B': case 'b': encoding = kMimeB; break;
    case 'Q': case 'q': encoding = kMimeQ; break;
    default: return {false, n - 1, 0};
  }

  if (n == kPreambleMax) return {false, n - 1, 0};
  if (n == avail) return cut;
  if (p[n++] != '?') return {false, n - 1, 0};
  return {true, n, encoding};
}

void begin_encoded_word(ConvState &s) {
  // The '=' just read: outside MIME decoding every byte comes from the source.
  const size_t at = s.in_pos - 1;
  const Preamble r = read_preamble(s.in_ptr + at, s.in_ptr + s.in_len);
  if (r.word) {
    s.in_pos = at + r.length;
    s.mime_state = r.encoding;
    s.word_iso8859 = s.iso8859_flag;
    s.word_recognised = true;
    return;
  }
  for (size_t i = 0; i < r.length; ++i) send_direct(s, s.in_ptr[at + i]);
  s.in_pos = at + r.length;
}
