/*
 * Splits a run of option bytes into letters and argument ranges, applying none of them.
 * read_option_letter takes one letter and sets arg_end, the index the next letter is read from;
 * fold_width_of then turns the range found for f into a number. No state is kept between calls.
 */
#include "option_letters.h"

#include <cstring>

#include "jis_escape.h"

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The bytes of f's argument from run[i]: blanks, a sign and at least one
// digit, or none.
size_t fold_argument_end(const unsigned char *run, size_t len, size_t i) {
  size_t j = i;
  while (j < len && is_space(run[j])) ++j;
  if (j < len && (run[j] == '+' || run[j] == '-')) ++j;
  // Without a digit the blanks and sign are given back, so in "f-x" both '-' and 'x' are read as
  // letters of their own.
  if (j == len || !is_digit(run[j])) return i;
  while (j < len && is_digit(run[j])) ++j;
  return j;
}

}  // namespace

bool takes_final(unsigned char letter, unsigned char b) {
  using namespace zum_codec;
  switch (letter) {
    case 'i': return is_kanji_set(jis_set_of(kKanjiIntro, b));
    case 'o': return reads_as_ascii(jis_set_of(kSingleByteIntro, b));
    case 'm': return b == 'B' || b == 'Q' || b == '0';
    default: return false;
  }
}

OptionLetter read_option_letter(const unsigned char *run, size_t len, size_t i) {
  const unsigned char letter = run[i++];
  OptionLetter l{letter, true, i, i};
  switch (letter) {
    case 'f': l.arg_end = fold_argument_end(run, len, i); break;
    case 'i': case 'o': case 'm':
      // A byte that is no valid final stays in the run: "ix" gives i without argument, then x.
      if (i < len && takes_final(letter, run[i])) l.arg_end = i + 1;
      break;
    case 'B': case 'Z':
      if (i < len && is_digit(run[i])) l.arg_end = i + 1;
      break;
    default:
      // strchr also finds the terminating zero, so a zero byte needs its own test.
      l.known = letter != 0 && std::strchr("bcdejlnrstuxEJMSX", letter) != nullptr;
      break;
  }
  return l;
}

int fold_width_of(const unsigned char *arg, size_t len) {
  size_t i = 0;
  while (i < len && is_space(arg[i])) ++i;
  bool negative = false;
  if (i < len && (arg[i] == '+' || arg[i] == '-')) negative = arg[i++] == '-';
  long value = 0;
  while (i < len && is_digit(arg[i])) {
    // The value stops growing at 81919 at most, so long digit strings cannot overflow.
    if (value <= kFoldWidthMax) value = value * 10 + (arg[i] - '0');  // beyond the maximum the value no longer matters
    ++i;
  }
  if (negative || value < kFoldWidthMin || value > kFoldWidthMax) return 0;
  return static_cast<int>(value);
}
