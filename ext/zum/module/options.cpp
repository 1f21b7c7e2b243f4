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
#include "option_letters.h"
#include "writers.h"

namespace {

// Applies the letter at p[i]; returns the index of the next byte of the run.
size_t apply_letter(ConvState &s, const unsigned char *p, size_t len, size_t i) {
  const OptionLetter l = read_option_letter(p, len, i);  // the grammar: option_letters.h
  const bool has_arg = l.arg_end > l.arg_begin;
  const int next = has_arg ? p[l.arg_begin] : -1;  // the argument of a one-byte one
  switch (l.letter) {
    case 'c': s.add_cr = 1; break;
    case 'd': s.strip_cr = 1; break;
    case 'e': select_output(s, OutputCode::kEuc); break;
    case 's': select_output(s, OutputCode::kSjis); break;
    case 'j': case 'n': case 'M': select_output(s, OutputCode::kJis); break;
    case 'f':
      s.fold_enabled = 1;
      s.fold_width = fold_width_of(p + l.arg_begin, l.arg_end - l.arg_begin);
      if (s.fold_width == 0) s.fold_width = kFoldWidthDefault;
      break;
    case 'i': {
      // The final of the escape to JIS X 0208: that of ESC $ B or ESC $ @.
      if (has_arg) s.kanji_escape = zum_codec::jis_set_of(zum_codec::kKanjiIntro, next);
      break;
    }
    case 'o': {
      // The final of the escape back to ASCII: that of ESC ( B, ESC ( J or ESC ( H.
      if (has_arg) s.ascii_escape = zum_codec::jis_set_of(zum_codec::kSingleByteIntro, next);
      break;
    }
    case 'l': s.input_code_option = kInputLatin1; s.iso8859_flag = 1; break;
    case 'm':
      s.mime_enabled = 1;
      if (next == 'B' || next == 'Q') {
        s.mime_state = next;
        s.mime_pinned = kMimePinned;
      } else if (next == '0') {
        s.mime_enabled = 0;
      }
      break;
    case 'r': s.rot_enabled = 1; break;
    case 'x': s.x0201_policy = kX0201Keep; break;
    case 'X': s.x0201_policy = kX0201Compose; break;
    case 'B':
      s.repair_flags |= has_arg ? 1 << (next - '0') : 1;
      break;
    case 'Z':
      s.narrow_flags |= has_arg ? 1 << (next - '0') : 1;
      break;
    case 'E': case 'J': s.input_code_option = kInputEucOrJis; break;
    case 'S':
      s.input_code_option = kInputSjis;
      if (s.x0201_policy == kX0201Default) s.x0201_policy = kX0201Compose;
      break;
    default: break;  // b, t, u and every byte that is no letter: no effect
  }
  return l.arg_end;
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
