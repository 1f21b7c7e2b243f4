// The JIS writer (ISO-2022-JP style): ASCII, JIS X 0208 and half-width kana
// told apart by designation escapes. The designated set is remembered in
// output_charset and an escape is written only when it changes; every result
// that designated another set ends back in ASCII.
//
//   ESC ( F   back to ASCII: ESC ( B, or ESC ( J / ESC ( H by option (ascii_escape)
//   ESC $ F   JIS X 0208: ESC $ B, or ESC $ @ by option (kanji_escape)
//   ESC ( I   half-width kana, written as 7-bit bytes
// (the bytes of each from jis_escape.h).
#include "char_filter.h"
#include "conv_state.h"
#include "fold.h"
#include "line_end.h"
#include "writers.h"

namespace {

void designate(ConvState &s, int charset) {
  const zum_codec::JisSet set = charset == kSetAscii   ? s.ascii_escape
                                : charset == kSetX0208 ? s.kanji_escape
                                                       : zum_codec::JisSet::kKana;
  unsigned char bytes[3];
  zum_codec::put_jis_designation(bytes, set);
  for (unsigned char b : bytes) sink_put(s, b);
  s.output_charset = charset;
}

void ensure_ascii(ConvState &s) {
  if (s.output_charset != kSetAscii) designate(s, kSetAscii);
}

}  // namespace

int write_jis(ConvState &s, int hi, int lo) {
  int c = char_filter(s, lo, hi);
  int e = s.filter_low;

  if (s.fold_enabled) {
    switch (fold_check(s, c, e)) {
      case kFoldDrop: return 0;
      case kFoldBreakBefore:
        ensure_ascii(s);
        put_line_end(s);
        break;
      case kFoldBreakInstead: c = kFilteredSingle; e = kLf; break;
      case kFoldSpaceInstead: c = kFilteredSingle; e = 0x20; break;
      default: break;
    }
  }

  if (c == kFilteredEnd) {
    // Back to ASCII; output_charset is left as it is.
    if (s.output_charset != kSetAscii) {
      int charset = s.output_charset;
      designate(s, kSetAscii);
      s.output_charset = charset;
    }
    return 0;
  }
  if (c == kFilteredSingle && e >= 0x80) {
    if (s.input_charset == kSetKana || !s.iso8859_flag) {
      if (s.output_charset != kSetKana) designate(s, kSetKana);
      sink_put(s, e & 0x7F);
    } else {
      sink_put(s, e);  // ISO-8859-1 byte, raw, whatever set is designated
    }
    return 0;
  }
  if (c == kFilteredSingle) {
    ensure_ascii(s);
    put_ascii(s, e);
    return 0;
  }
  if (c == kFilteredTwoSpaces) {
    ensure_ascii(s);
    sink_put(s, 0x20);
    sink_put(s, 0x20);
    return 0;
  }
  if (s.output_charset != kSetX0208) designate(s, kSetX0208);
  if (!pair_in_range(c, e)) return 0;  // dropped; the escape stays
  sink_put(s, c);
  sink_put(s, e);
  return 0;
}
