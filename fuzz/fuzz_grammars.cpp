// libFuzzer target over the two grammars the Ruby layer reads from the core:
// the MIME encoded-word (codec/encoded_word.h) and the option letters
// (module/option_letters.h). Besides ASan and UBSan it checks:
//  - find_encoded_word from the first offsets and from those at each '='
//    against a second, deliberately
//    plain rendering of the grammar (below): a match tried at each '=' by
//    the RFC's classes written as character lists, the first one found;
//  - that the parts it returns lie inside the word, in order;
//  - that the option letters of the input, read one after another, cover
//    it exactly, each letter at least one byte, its argument right after it,
//    a byte that is no letter taking no argument.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "encoded_word.h"
#include "option_letters.h"

namespace {

[[noreturn]] void fail(const char *what, const uint8_t *p, size_t n, size_t at) {
  std::fprintf(stderr, "fuzz_grammars: %s at %zu\n  input (%zu bytes):", what, at, n);
  for (size_t i = 0; i < n; ++i) std::fprintf(stderr, " %02x", p[i]);
  std::fprintf(stderr, "\n");
  std::abort();
}

bool listed(const char *list, uint8_t b) { return b != 0 && std::strchr(list, b) != nullptr; }

// An RFC 2045 token less '*' (RFC 2231's language mark); DEL and the bytes
// above ASCII are taken, as ZUM::Mail has always taken them.
bool charset_byte(uint8_t b) { return b > 0x20 && !listed("()<>@,;:\"/[]?.=*", b); }

bool language_byte(uint8_t b) {
  return listed("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-", b);
}

bool text_byte(uint8_t b) { return b >= 0x21 && b <= 0x7E && b != '?'; }

// The word at p[at], tried by the grammar read from left to right.
bool plain_word_at(const uint8_t *p, size_t n, size_t at, size_t *end) {
  size_t i = at;
  auto take = [&](uint8_t c) { return i < n && p[i] == c ? (++i, true) : false; };
  if (!take('=') || !take('?')) return false;
  const size_t charset = i;
  while (i < n && charset_byte(p[i])) ++i;
  if (i == charset) return false;
  if (take('*')) while (i < n && language_byte(p[i])) ++i;
  if (!take('?')) return false;
  if (!(take('B') || take('b') || take('Q') || take('q'))) return false;
  if (!take('?')) return false;
  while (i < n && text_byte(p[i])) ++i;
  if (!take('?') || !take('=')) return false;
  *end = i;
  return true;
}

void check_encoded_words(const uint8_t *p, size_t n) {
  // The plain rendering tried once at each byte; the first word at or after
  // each offset then read from the right.
  std::vector<size_t> next(n + 1, n), next_end(n + 1, 0);
  for (size_t at = n; at-- > 0;) {
    size_t end = 0;
    if (plain_word_at(p, n, at, &end)) {
      next[at] = at;
      next_end[at] = end;
    } else {
      next[at] = next[at + 1];
      next_end[at] = next_end[at + 1];
    }
  }
  // The search from the first offsets, and from each '=' and the byte after it.
  for (size_t from = 0; from <= n; ++from) {
    if (from > 64 && p[from - 1] != '=' && (from == n || p[from] != '=')) continue;
    zum_codec::EncodedWord w;
    const bool found = zum_codec::find_encoded_word(p, n, from, &w);
    if (found != (next[from] < n)) fail(found ? "a word the grammar has not" : "a word missed", p, n, from);
    if (!found) continue;
    if (w.begin != next[from] || w.end != next_end[from]) fail("another word than the grammar's", p, n, from);
    if (!(w.begin + 2 == w.charset_begin && w.charset_begin < w.charset_end && w.charset_end < w.text_begin &&
          w.text_begin <= w.text_end && w.text_end + 2 == w.end)) {
      fail("parts out of place", p, n, from);
    }
    if (p[w.text_begin - 2] != w.encoding) fail("the encoding letter", p, n, from);
  }
}

void check_option_letters(const uint8_t *p, size_t n) {
  for (size_t i = 0; i < n;) {
    const OptionLetter l = read_option_letter(p, n, i);
    if (l.letter != p[i] || l.arg_begin != i + 1 || l.arg_end < l.arg_begin || l.arg_end > n) {
      fail("a letter out of place", p, n, i);
    }
    if (!l.known && l.arg_end != l.arg_begin) fail("an argument after a byte that is no letter", p, n, i);
    const int width = fold_width_of(p + l.arg_begin, l.arg_end - l.arg_begin);
    if (width != 0 && (width < kFoldWidthMin || width > kFoldWidthMax)) fail("a fold width out of range", p, n, i);
    i = l.arg_end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  check_encoded_words(data, size);
  check_option_letters(data, size);
  return 0;
}
