// Line folding. Reflows text into lines of about fold_width columns: a single
// line end joins the lines of a paragraph (a space after ASCII text, nothing
// after Japanese text), a blank line stays a paragraph break, runs of blanks
// collapse into one space, CR goes. Lines break at spaces or between Japanese
// characters; up to 9 columns past the width the folder keeps closing
// punctuation from starting a line, and at width + 10 it breaks in any case.
// A two-byte character counts two columns, a single byte one.
#include "fold.h"

#include "char_filter.h"
#include "conv_state.h"
#include "line_end.h"

namespace {

constexpr int kBs = 0x08;
constexpr int kFf = 0x0C;
constexpr int kTab = 0x09;

// fold_last classes: after a blank, after a line end; otherwise the byte
// itself, or the cell | 0x80 after a two-byte character.
constexpr int kLastBlank = 0x20;
constexpr int kLastLineEnd = 0x0A;
constexpr int kLastWide = 0x80;

constexpr int kAllowance = 10;

// Two-byte characters allowed past the width: ideographic comma and full
// stop, fullwidth comma, full stop, colon, semicolon, question and
// exclamation marks, voiced and semi-voiced sound marks (all row 0x21).
bool closes_wide(int cell) {
  switch (cell) {
    case 0x22: case 0x23: case 0x24: case 0x25: case 0x27:
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2C:
      return true;
    default:
      return false;
  }
}

// Half-width full stop, closing corner bracket, comma, prolonged sound mark,
// voiced and semi-voiced marks.
bool closes_kana(int b) {
  return b == 0xA1 || b == 0xA3 || b == 0xA4 || b == 0xB0 || b == 0xDE || b == 0xDF;
}

bool closes_ascii(int b) {
  switch (b) {
    case ')': case ']': case '}': case '.': case ',':
    case '!': case '?': case '/': case ':': case ';':
      return true;
    default:
      return false;
  }
}

// A blank or a joined line end: one column, or the line break itself when it
// would cross the width.
int blank_column(ConvState &s) {
  if (s.fold_column + 1 > s.fold_width) {
    s.fold_column = 0;
    return kFoldBreakInstead;
  }
  ++s.fold_column;
  return kFoldSpaceInstead;
}

}  // namespace

int fold_check(ConvState &s, int c, int e) {
  if (e == kCr) return kFoldDrop;
  if (e == kBs) {
    if (s.fold_column > 0) --s.fold_column;
    return kFoldKeep;
  }
  if (c == kFilteredEnd) return s.fold_column != 0 ? kFoldBreakBefore : kFoldKeep;

  if (e == kLf) {
    if (s.fold_last == kLastLineEnd) {  // the second line end: a paragraph break
      int had_text = s.fold_column != 0;
      s.fold_column = 0;
      return had_text ? kFoldBreakBefore : kFoldKeep;
    }
    if (s.fold_last & kLastWide) {  // after Japanese text the lines join directly
      s.fold_last = kLastLineEnd;
      return kFoldDrop;
    }
    if (s.fold_last == kLastBlank) return kFoldDrop;
    s.fold_last = kLastLineEnd;
    return blank_column(s);
  }

  if (e == kFf) {
    s.fold_last = kLastLineEnd;
    if (s.fold_column != 0) {
      s.fold_column = 0;
      return kFoldBreakBefore;
    }
    return kFoldKeep;
  }

  bool blank = (c == kFilteredSingle && (e == kTab || e == 0x20)) || c == kFilteredTwoSpaces ||
               (c == 0x21 && e == 0x21);
  if (blank) {
    if (s.fold_last == kLastBlank) return kFoldDrop;
    s.fold_last = kLastBlank;
    return blank_column(s);
  }

  bool single = c == kFilteredSingle;
  int previous = s.fold_last;
  s.fold_last = single ? e : (e | kLastWide);
  s.fold_column += single ? 1 : 2;
  if (s.fold_column <= s.fold_width) return kFoldKeep;
  if (s.fold_column >= s.fold_width + kAllowance) {
    s.fold_column = single ? 1 : 2;
    return kFoldBreakBefore;
  }

  // Past the width, within the allowance.
  if (!single) {
    if (c == 0x21 && closes_wide(e)) return kFoldKeep;
    s.fold_column = 2;
    return kFoldBreakBefore;
  }
  if (closes_kana(e)) return kFoldKeep;
  if (e >= 0xA0 && e <= 0xDF) {
    s.fold_column = 1;
    return kFoldBreakBefore;
  }
  if (closes_ascii(e)) return kFoldKeep;
  if (previous == kLastBlank || previous == kLastLineEnd || (previous & kLastWide)) {
    s.fold_column = 1;  // a word of single bytes starts on the new line
    return kFoldBreakBefore;
  }
  return kFoldKeep;  // inside a word of single bytes
}

bool fold_eight_bit(ConvState &s, int c, int e) {
  switch (fold_check(s, c, e)) {
    case kFoldDrop: return false;
    case kFoldBreakBefore: put_line_end(s); return true;
    case kFoldBreakInstead: put_line_end(s); return false;
    case kFoldSpaceInstead: sink_put(s, 0x20); return false;
    default: return true;
  }
}
