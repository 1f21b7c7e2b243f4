#include "mime_word_scan.h"

#include <cstring>

// The charset cannot hold a '?', so the first '?' after "=?" decides: one
// pass, no backtracking. memchr skips to each '=' at many times the speed of
// a byte-by-byte scan, and most texts ZUM.convert sees hold no encoded word.
bool has_mime_word(const char *p, long n) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(p);
  const unsigned char *const end = s + n;
  while (end - s >= 2) {
    const unsigned char *eq = static_cast<const unsigned char *>(std::memchr(s, '=', static_cast<size_t>(end - s - 1)));
    if (eq == nullptr) return false;
    s = eq + 1;
    if (*s != '?') continue;
    const unsigned char *q = s + 1;
    while (q < end && *q != '?' && *q != ' ' && !(*q >= '\t' && *q <= '\r')) ++q;
    if (q == s + 1 || end - q < 3 || q[0] != '?') continue;
    if ((q[1] == 'B' || q[1] == 'b' || q[1] == 'Q' || q[1] == 'q') && q[2] == '?') return true;
  }
  return false;
}
