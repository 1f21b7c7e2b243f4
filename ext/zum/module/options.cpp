// The option string: letters written after a '-', as on a command line.
//
// Every '-' starts a run of letters that lasts to the next zero byte or the end
// of the string, so the letters after a second '-' would be applied again. Each
// letter assigns a fixed value or sets a bit (and S acts only on the default
// kana policy), so applying a tail of the run again changes nothing: one pass
// from the first '-' of each zero-delimited stretch gives the same settings in
// linear time, however many dashes the string holds.
#include "options.h"

#include "conv_state.h"
#include "jis_escape.h"
#include "writers.h"

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The number after f, read as strtol(base 10) would read it from the bytes
// p[0, len), without looking past them. Anything outside 1-8191 gives 60.
int fold_width_from(const unsigned char *p, size_t len) {
  size_t i = 0;
  while (i < len && is_space(p[i])) ++i;
  bool negative = false;
  if (i < len && (p[i] == '+' || p[i] == '-')) negative = p[i++] == '-';
  long value = 0;
  while (i < len && is_digit(p[i])) {
    if (value <= 8191) value = value * 10 + (p[i] - '0');  // beyond 8191 the value no longer matters
    ++i;
  }
  if (negative || value < 1 || value > 8191) return 60;
  return static_cast<int>(value);
}

// Applies the letter at p[i]; returns the index of the next byte of the run.
size_t apply_letter(ConvState &s, const unsigned char *p, size_t len, size_t i) {
  int letter = p[i++];
  int next = i < len ? p[i] : -1;  // the byte an argument would be
  switch (letter) {
    case 'c': s.add_cr = 1; break;
    case 'd': s.strip_cr = 1; break;
    case 'e': select_output(s, OutputCode::kEuc); break;
    case 's': select_output(s, OutputCode::kSjis); break;
    case 'j': case 'n': case 'M': select_output(s, OutputCode::kJis); break;
    case 'f':
      s.fold_enabled = 1;
      s.fold_width = fold_width_from(p + i, len - i);
      while (i < len && is_digit(p[i])) ++i;
      break;
    case 'i': {
      // The final of the escape to JIS X 0208: that of ESC $ B or ESC $ @.
      const zum_codec::JisSet set = zum_codec::jis_set_of(zum_codec::kKanjiIntro, next);  // none for -1
      if (zum_codec::is_kanji_set(set)) { s.kanji_escape = set; ++i; }
      break;
    }
    case 'o': {
      // The final of the escape back to ASCII: that of ESC ( B, ESC ( J or ESC ( H.
      const zum_codec::JisSet set = zum_codec::jis_set_of(zum_codec::kSingleByteIntro, next);
      if (zum_codec::reads_as_ascii(set)) { s.ascii_escape = set; ++i; }
      break;
    }
    case 'l': s.input_code_option = kInputLatin1; s.iso8859_flag = 1; break;
    case 'm':
      s.mime_enabled = 1;
      if (next == 'B' || next == 'Q') {
        s.mime_state = next;
        s.mime_pinned = kMimePinned;
        ++i;
      } else if (next == '0') {
        s.mime_enabled = 0;
        ++i;
      }
      break;
    case 'r': s.rot_enabled = 1; break;
    case 'x': s.x0201_policy = kX0201Keep; break;
    case 'X': s.x0201_policy = kX0201Compose; break;
    case 'B':
      if (next >= 0 && is_digit(next)) { s.repair_flags |= 1 << (next - '0'); ++i; }
      else s.repair_flags |= 1;
      break;
    case 'Z':
      if (next >= 0 && is_digit(next)) { s.narrow_flags |= 1 << (next - '0'); ++i; }
      else s.narrow_flags |= 1;
      break;
    case 'E': case 'J': s.input_code_option = kInputEucOrJis; break;
    case 'S':
      s.input_code_option = kInputSjis;
      if (s.x0201_policy == kX0201Default) s.x0201_policy = kX0201Compose;
      break;
    default: break;  // b, t, u and every byte that is no letter: no effect
  }
  return i;
}

}  // namespace

void apply_options(ConvState &s, const unsigned char *opts, size_t len) {
  size_t i = 0;
  while (i < len) {
    if (opts[i] != '-') { ++i; continue; }  // outside a run: ignored
    ++i;
    while (i < len && opts[i] != 0) i = apply_letter(s, opts, len, i);
  }
}
