// The conversion loop: one pass over the input that keeps the state of 7-bit
// JIS input (designated set, SO shift, held first byte), acts on escape
// sequences and shift codes, repairs JIS text whose ESC bytes were lost, and
// hands 8-bit bytes, shifted kana and '=' to their decoders.
//
// The order of the tests in convert_loop is part of the behaviour: control
// bytes act before the SO shift is looked at; under a shift every byte
// 0x21-0x7E is kana, '=' and '(' included; in the JIS X 0208 set '(' is tested
// for repair before it is held, while '=' and '$' are held like any other byte.
#include "loop.h"

#include <cstdint>
#include <cstring>

#include "eight_bit.h"
#include "fast_path.h"
#include "input.h"
#include "jis_escape.h"
#include "kana.h"
#include "mime_word.h"

namespace {

// repair_flags: any bit at all (-B alone sets bit 0) repairs '$' 'B', '(' 'B'
// and the like that lost their ESC; two bits add to that.
constexpr int kRepairUnknownFinal = 2;   // -B1: an unknown final after ESC $ / ESC ( still designates
constexpr int kRepairLfResets = 4;       // -B2: LF returns the input to ASCII

void designate(ConvState &s, int charset, int shift) {
  s.input_charset = charset;
  s.so_active = shift;
}

// After ESC: up to three more bytes, read by the grammar of jis_escape.h.
// The byte that breaks a sequence may be any value and is never taken as the
// start of a new sequence.
void escape_step(ConvState &s) {
  using zum_codec::JisSet;
  int b1 = read_byte(s);
  if (b1 < 0) { send_direct(s, kEsc); return; }
  if (b1 == zum_codec::kKanjiIntro) {
    int b2 = read_byte(s);
    if (b2 < 0) { send_direct(s, kEsc); send_direct(s, b1); return; }
    if (zum_codec::is_kanji_set(zum_codec::jis_set_of(b1, b2))) { designate(s, kSetX0208, kSoOff); return; }
    if (b2 == zum_codec::kSingleByteIntro) {
      // The long form ESC $ ( F.
      int b3 = read_byte(s);
      if (b3 < 0) { send_direct(s, kEsc); send_direct(s, b1); send_direct(s, b2); return; }
      if (zum_codec::is_kanji_set(zum_codec::jis_set_of(b1, b3))) { designate(s, kSetX0208, kSoOff); return; }
      // ESC $ ( X is never repaired.
      send_direct(s, kEsc); send_direct(s, b1); send_direct(s, b2); send_direct(s, b3);
      return;
    }
    if (s.repair_flags & kRepairUnknownFinal) { designate(s, kSetX0208, kSoOff); return; }
    send_direct(s, kEsc); send_direct(s, b1); send_direct(s, b2);
    return;
  }
  if (b1 == zum_codec::kSingleByteIntro) {
    int b2 = read_byte(s);
    if (b2 < 0) { send_direct(s, kEsc); send_direct(s, b1); return; }
    const JisSet set = zum_codec::jis_set_of(b1, b2);
    if (zum_codec::reads_as_ascii(set)) { designate(s, kSetAscii, kSoOff); return; }
    if (set == JisSet::kKana) { designate(s, kSetKana, kSoKanaSet); return; }
    if (s.repair_flags & kRepairUnknownFinal) { designate(s, kSetAscii, kSoOff); return; }
    send_direct(s, kEsc); send_direct(s, b1);
    dispatch_pair(s, b2);
    return;
  }
  send_direct(s, kEsc);
  dispatch_pair(s, b1);
}

// Control bytes, space and DEL with nothing held.
void control_step(ConvState &s, int c) {
  switch (c) {
    case kSi: s.so_active = kSoOff; return;
    case kSo: s.so_active = kSoShifted; return;
    case kEsc: escape_step(s); return;
    case kLf:
      if (s.repair_flags & kRepairLfResets) s.input_charset = kSetAscii;
      dispatch_pair(s, c);
      return;
    default: dispatch_pair(s, c); return;
  }
}

// '(' in the JIS X 0208 set under repair: a lost ESC ( B / J / H?
void repair_paren(ConvState &s) {
  int b = read_byte(s);
  if (b < 0) { send_direct(s, zum_codec::kSingleByteIntro); return; }
  if (zum_codec::reads_as_ascii(zum_codec::jis_set_of(zum_codec::kSingleByteIntro, b))) {
    designate(s, kSetAscii, kSoOff);
    return;
  }
  send_direct(s, zum_codec::kSingleByteIntro);
  dispatch_pair(s, b);  // alone, to the output writer: the input is still in JIS X 0208
}

// '$' outside the JIS X 0208 set under repair: a lost ESC $ B / @?
void repair_dollar(ConvState &s) {
  int b = read_byte(s);
  if (b < 0) { send_direct(s, zum_codec::kKanjiIntro); return; }
  if (zum_codec::is_kanji_set(zum_codec::jis_set_of(zum_codec::kKanjiIntro, b))) {
    designate(s, kSetX0208, kSoOff);
    return;
  }
  send_direct(s, zum_codec::kKanjiIntro);
  send_direct(s, b);
}

}  // namespace

size_t block_end_after(ConvState &s, size_t from) {
  if (s.in_len - from <= s.pause->every) return s.in_len;
  const size_t at = from + s.pause->every;
  const void *lf = std::memchr(s.in_ptr + at, kLf, s.in_len - at);
  return lf == nullptr ? s.in_len : static_cast<size_t>(static_cast<const unsigned char *>(lf) - s.in_ptr) + 1;
}

void convert_loop(ConvState &s) {
  for (;;) {
    if (s.in_pos >= s.block_end) {
      if (s.in_pos >= s.in_len) {
        s.block_end = SIZE_MAX;  // nothing left: the end of input below
      } else {
        if (!s.pause->go_on(s.pause->ctx)) return;
        s.block_end = block_end_after(s, s.in_pos);
      }
    }
    // Plain runs in bulk; the byte that ends one is handled below.
    if (s.fast_path && s.first_byte == 0 && !s.so_active && s.mime_state == kMimeOff) fast_run(s);

    int c = read_byte(s);
    if (c < 0) break;  // a held first byte is dropped

    // Second byte of an 8-bit character.
    if (s.first_byte >= 0x80) { eight_bit_second(s, c); continue; }

    // Second half of a JIS X 0208 pair; a control byte, space or DEL drops both.
    if (s.first_byte != 0) {
      if (c <= 0x20 || c == 0x7F) s.first_byte = 0;
      else dispatch_pair(s, c);
      continue;
    }

    // 8-bit byte: EUC-JP or Shift_JIS (or ISO-8859-1).
    if (c >= 0x80) { eight_bit_first(s, c); continue; }

    // Control bytes, space and DEL: shifts, escapes, line ends.
    if (c <= 0x20 || c == 0x7F) { control_step(s, c); continue; }

    // Under SO or ESC ( I: half-width kana in 7-bit form.
    if (s.so_active) { kana_shift_entry(s, c); continue; }

    // A lost ESC before ( B / ( J / ( H inside JIS X 0208 text.
    if (c == zum_codec::kSingleByteIntro && s.repair_flags && s.input_charset == kSetX0208 &&
        s.mime_state == kMimeOff) {
      repair_paren(s);
      continue;
    }

    // First half of a JIS X 0208 pair.
    if (s.input_charset == kSetX0208) { s.first_byte = c; continue; }

    // '=' may open a MIME encoded-word.
    if (c == '=' && s.mime_enabled && s.mime_state == kMimeOff) { begin_encoded_word(s); continue; }

    // A lost ESC before $ B / $ @.
    if (c == zum_codec::kKanjiIntro && s.repair_flags && s.mime_state == kMimeOff) { repair_dollar(s); continue; }

    // Everything else is a character.
    dispatch_pair(s, c);
  }
}
