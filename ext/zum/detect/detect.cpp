// The code of a whole text (detect.h): each candidate code's validity read
// by the transcoder's readers, ASCII runs skipped in bulk.
#include "detect.h"

#include <cstring>

#include "ascii_span.h"
#include "guess.h"
#include "unicode_readers.h"

namespace zum_detect {
namespace {

using zum_transcode::Step;

// Where reading with r from i on meets the first error among the characters
// that start before limit (kNoError if none does); *next gets where the
// reading stopped otherwise: the start of the first character at or after
// limit. A character may run past limit, never past n.
template <class R>
size_t scan(const R &r, const unsigned char *s, size_t n, size_t i, size_t limit, size_t *next) {
  while (i < limit) {
    if (s[i] < 0x80) {
      i += zum_transcode::ascii_span(s + i, limit - i);
      continue;
    }
    const Step st = r.step(s, n, i);
    if (st.kind != zum_transcode::kStepChar) return i;
    i += st.length;
  }
  *next = i;
  return kNoError;
}

template <class R>
size_t count(const R &r, const unsigned char *s, size_t n) {
  size_t errors = 0;
  for (size_t i = 0; i < n;) {
    if (s[i] < 0x80) {
      i += zum_transcode::ascii_span(s + i, n - i);
      continue;
    }
    const Step st = r.step(s, n, i);
    if (st.kind != zum_transcode::kStepChar) ++errors;
    i += st.length;
  }
  return errors;
}

// fn(reader) for the reader of candidate c.
template <class Fn>
auto with_reader(Candidate c, Fn fn) {
  using namespace zum_unicode;
  switch (c) {
    case kEucJp: return fn(zum_transcode::TableReader(kTabEucJp));
    case kShiftJis: return fn(zum_transcode::TableReader(kTabShiftJis));
    case kWindows31j: return fn(zum_transcode::TableReader(kTabWindows31j));
    default: return fn(zum_transcode::Utf8Reader());
  }
}

size_t scan(Candidate c, const unsigned char *s, size_t n, size_t from, size_t limit, size_t *next) {
  return with_reader(c, [&](const auto &r) { return scan(r, s, n, from, limit, next); });
}

bool valid_from(Candidate c, const unsigned char *s, size_t n, size_t from) {
  size_t next;
  return scan(c, s, n, from, n, &next) == kNoError;
}

constexpr Code kCodeOf[kCandidates] = {kCodeUtf8, kCodeEucJp, kCodeShiftJis, kCodeWindows31j};

// Rule 5: the code with the fewest errors; a tie goes to ZUM.guess's answer
// (Windows-31J standing in for Shift_JIS), else to the first in the order
// of Candidate. Binary data, by ZUM.guess, has no code.
Code fewest_errors(const unsigned char *s, size_t n) {
  const int guessed = guess_code(s, n);
  if (guessed == kGuessBinary) return kNoCode;
  size_t errors[kCandidates];
  size_t least = kNoError;
  for (int c = 0; c < kCandidates; ++c) {
    errors[c] = error_count(static_cast<Candidate>(c), s, n);
    if (errors[c] < least) least = errors[c];
  }
  if (guessed == kGuessEuc && errors[kEucJp] == least) return kCodeEucJp;
  if (guessed == kGuessSjis && errors[kShiftJis] == least) return kCodeShiftJis;
  if (guessed == kGuessSjis && errors[kWindows31j] == least) return kCodeWindows31j;
  for (int c = 0; c < kCandidates; ++c) {
    if (errors[c] == least) return kCodeOf[c];
  }
  return kNoCode;  // not reached: some count is the least
}

// The intermediate bytes of the designations of 94 and 96 sets.
bool intermediate(unsigned b) {
  return b == '(' || b == ')' || b == '*' || b == '+' || b == '-' || b == '.' || b == '/';
}

}  // namespace

bool has_designation(const unsigned char *s, size_t n) {
  const unsigned char *p = s, *const end = s + n;
  while (p < end) {
    const unsigned char *esc = static_cast<const unsigned char *>(std::memchr(p, 0x1B, static_cast<size_t>(end - p)));
    if (esc == nullptr) return false;
    p = esc + 1;
    if (end - p >= 2 && p[0] == '$' && (p[1] == '@' || p[1] == 'A' || p[1] == 'B')) return true;
    const unsigned char *set = p < end && p[0] == '$' ? p + 1 : p;
    if (end - set >= 2 && intermediate(set[0]) && set[1] >= 0x30 && set[1] <= 0x7E) return true;
  }
  return false;
}

size_t first_error(Candidate c, const unsigned char *s, size_t n) {
  size_t next;
  return scan(c, s, n, 0, n, &next);
}

size_t error_count(Candidate c, const unsigned char *s, size_t n) {
  return with_reader(c, [&](const auto &r) { return count(r, s, n); });
}

Code decide(const unsigned char *s, size_t n) {
  if (has_designation(s, n)) return kJis;
  // ASCII reads alike in every code: each reading starts at the first other byte.
  const size_t a = zum_transcode::ascii_span(s, n);
  if (a == n) return kNoCode;
  if (valid_from(kUtf8, s, n, a)) return kCodeUtf8;
  const bool euc = valid_from(kEucJp, s, n, a);
  // Shift_JIS's table is a part of Windows-31J's: Windows-31J is asked only where Shift_JIS fails.
  const Code sjis = valid_from(kShiftJis, s, n, a)     ? kCodeShiftJis
                    : valid_from(kWindows31j, s, n, a) ? kCodeWindows31j
                                                       : kNoCode;
  if (euc && sjis != kNoCode) return sjis == kCodeShiftJis ? kEucOrSjis : kEucOrCp932;
  if (euc) return kCodeEucJp;
  if (sjis != kNoCode) return sjis;
  return fewest_errors(s, n);
}

Code likely_code(const unsigned char *s, size_t n) {
  if (has_designation(s, n)) return kJis;
  const size_t a = zum_transcode::ascii_span(s, n);
  if (a == n) return kNoCode;
  // Each code read over a prefix that doubles (from 4 KiB) until one code is left.
  bool alive[kCandidates] = {true, true, true, true};
  size_t at[kCandidates] = {a, a, a, a};
  size_t limit = a, more = 4096;
  for (;;) {
    limit = n - limit > more ? limit + more : n;
    more *= 2;
    for (int c = 0; c < kCandidates; ++c) {
      if (alive[c] && scan(static_cast<Candidate>(c), s, n, at[c], limit, &at[c]) != kNoError) alive[c] = false;
    }
    // Valid UTF-8 is UTF-8, whatever else reads it.
    if (alive[kUtf8]) return kCodeUtf8;
    const Code sjis = alive[kShiftJis] ? kCodeShiftJis : alive[kWindows31j] ? kCodeWindows31j : kNoCode;
    if (!alive[kEucJp] && sjis == kNoCode) return kUndecided;
    if (!alive[kEucJp]) return sjis;
    if (sjis == kNoCode) return kCodeEucJp;
    if (limit == n) return kUndecided;
  }
}

}  // namespace zum_detect
