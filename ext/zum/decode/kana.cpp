// Half-width kana in its three forms (raw Shift_JIS bytes, SS2 pairs of
// EUC-JP, 7-bit bytes after SO or ESC ( I) become full-width characters, a
// kana and a following voiced or semi-voiced mark becoming one character.
// Composed characters go straight to the output writer as JIS row/cell pairs,
// whatever the input code.
#include "kana.h"

#include "conv_state.h"
#include "input.h"
#include "kana_composition.h"

// The forms of kana_composition.h as the three flat tables of row/cell pairs the
// extension exports under these names, one pair for each byte k from 0xA0 to
// 0xE0 at 2 * (k - 0xA0): cv the full-width form, dv the voiced form, ev the
// semi-voiced form.
struct KanaPairs {
  unsigned char pairs[2 * (zum_codec::kKanaTableLast - zum_codec::kKanaTableFirst + 1)];
};

static constexpr KanaPairs flat_pairs(zum_codec::RowCell zum_codec::KanaForms::*form) {
  KanaPairs t{};
  for (int k = zum_codec::kKanaTableFirst; k <= zum_codec::kKanaTableLast; ++k) {
    const zum_codec::RowCell rc = zum_codec::kana_forms(k).*form;
    t.pairs[2 * (k - zum_codec::kKanaTableFirst)] = rc.row;
    t.pairs[2 * (k - zum_codec::kKanaTableFirst) + 1] = rc.cell;
  }
  return t;
}

extern "C" ZUM_EXPORT const KanaPairs cv = flat_pairs(&zum_codec::KanaForms::full);
extern "C" ZUM_EXPORT const KanaPairs dv = flat_pairs(&zum_codec::KanaForms::voiced);
extern "C" ZUM_EXPORT const KanaPairs ev = flat_pairs(&zum_codec::KanaForms::semi_voiced);

static_assert(sizeof(KanaPairs) == 130, "one pair per byte 0xA0-0xE0");

namespace {

void send(ConvState &s, zum_codec::RowCell rc) { s.output_converter(s, rc.row, rc.cell); }

void send_full(ConvState &s, int k) { send(s, zum_codec::kana_forms(k).full); }

// The mark (zum_codec::kVoicedMark, kSemiVoicedMark) that the byte m is in a
// form whose marks are voiced and semi_voiced, or -1.
int mark_of(int m, int voiced, int semi_voiced) {
  if (m == voiced) return zum_codec::kVoicedMark;
  return m == semi_voiced ? zum_codec::kSemiVoicedMark : -1;
}

// Composes k with a following single-byte mark (voiced, semi_voiced as they
// are read in this form). A byte that is no mark for k is put back.
void compose(ConvState &s, int k, int voiced, int semi_voiced) {
  if (!zum_codec::kana_takes_mark(k)) { send_full(s, k); return; }
  int m = read_byte(s);
  if (m < 0) { send_full(s, k); return; }
  const zum_codec::RowCell joined = zum_codec::compose_kana(k, mark_of(m, voiced, semi_voiced));
  if (joined.row != 0) { send(s, joined); return; }
  unread_byte(s, m);
  send_full(s, k);
}

}  // namespace

void kana_sjis_entry(ConvState &s, int k) {
  switch (s.x0201_policy) {
    case kX0201Default:
      // The default policy takes a kana byte after Shift_JIS text for the
      // first byte of an EUC-JP character: the input turns to EUC-JP.
      s.input_converter = s.output_converter;
      s.first_byte = k;
      return;
    case kX0201Keep: dispatch_pair(s, k); return;
    default: compose(s, k, zum_codec::kVoicedMark, zum_codec::kSemiVoicedMark); return;  // kX0201Compose
  }
}

void kana_ss2_entry(ConvState &s) {
  int n = read_byte(s);
  if (n < 0) return;  // SS2 at end of input: dropped
  // Each pass handles the byte after an SS2; a third byte that is neither mark
  // is the byte after the next SS2, handled by the next pass.
  for (;;) {
    if (s.x0201_policy == kX0201Keep || n < 0xA0 || n > 0xDF) {
      dispatch_pair(s, n);  // SS2 dropped; n passes as a plain byte and does not act
      return;
    }
    if (!zum_codec::kana_takes_mark(n)) { send_full(s, n); return; }
    int m = read_byte(s);
    if (m < 0) { send_full(s, n); return; }
    if (m != kSs2) { unread_byte(s, m); send_full(s, n); return; }
    int m2 = read_byte(s);
    if (m2 < 0) {
      send_full(s, n);
      s.output_converter(s, 0, kSs2);  // the trailing SS2 as a single byte
      return;
    }
    const zum_codec::RowCell joined = zum_codec::compose_kana(n, m2);
    if (joined.row != 0) { send(s, joined); return; }
    send_full(s, n);
    n = m2;
  }
}

void kana_shift_entry(ConvState &s, int c) {
  int k = c | 0x80;
  // After SO under ISO-8859-1 input the byte is Latin-1; after ESC ( I it is kana.
  bool latin1_shift = s.iso8859_flag && s.input_charset != kSetKana;
  if (s.x0201_policy == kX0201Keep || latin1_shift || k >= 0xE0) {
    dispatch_pair(s, k);
    return;
  }
  compose(s, k, zum_codec::kVoicedMark & 0x7F, zum_codec::kSemiVoicedMark & 0x7F);
}
