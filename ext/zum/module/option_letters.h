// The grammar of the option letters: which bytes are letters and what
// argument each takes. ZUM.zum applies the letters it reads (options.cpp);
// the command line and ZUM.convert's checks read the same grammar through
// the binding, so that the letters are written down once.
#pragma once

#include <cstddef>

// One letter of a run of letters and its argument, bytes [arg_begin,
// arg_end) of the run (empty when it takes none or none follows). known is
// false for a byte that is no letter (ZUM.zum passes over it).
struct OptionLetter {
  unsigned char letter;
  bool known;
  size_t arg_begin, arg_end;
};

// The widths the argument of f may give; any other leaves the default.
constexpr int kFoldWidthMin = 1;
constexpr int kFoldWidthMax = 8191;

// The letter at run[i] (i < len) and its argument:
//   b c d e j l n r s t u x E J M S X   no argument
//   B Z        one digit, a bit number
//   f          a width: blanks, a sign and digits, as strtol reads it
//   i          B or @, the final of the escape to JIS X 0208
//   o          B, J or H, the final of the escape to ASCII
//   m          B or Q (the whole input in that encoding) or 0 (no MIME)
OptionLetter read_option_letter(const unsigned char *run, size_t len, size_t i);

// Whether byte b may follow letter as its argument (the i, o and m finals).
bool takes_final(unsigned char letter, unsigned char b);

// The width the argument of f gives, or 0 (the default width) when it is
// empty or out of range.
int fold_width_of(const unsigned char *arg, size_t len);
