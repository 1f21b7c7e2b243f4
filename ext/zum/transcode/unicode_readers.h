// Readers of the transcoder: one step reads one character (or an escape
// sequence, or an error) from the source, exactly as the reference transcoder
// walks the bytes. An error's extent is the part of a sequence read before
// the byte that breaks it; that byte is read again as the next character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "jis_escape.h"
#include "kana_composition.h"
#include "transcode.h"
#include "unicode_tables.h"

namespace zum_transcode {

enum StepKind { kStepChar, kStepNone, kStepInvalid, kStepUndefined };

struct Step {
  StepKind kind;
  uint32_t scalar;   // kStepChar
  size_t length;     // bytes consumed (for errors: the error bytes)
  size_t readagain;  // kStepInvalid: the bytes after them that broke the sequence and are read again
  uint32_t second;   // kStepChar: the second scalar of a code that stands for two, or 0
};

inline Step char_step(uint32_t u, size_t len) { return {kStepChar, u, len, 0, 0}; }
// The character of a row entry: a scalar, or the pair of kReadSequences.
inline Step entry_step(uint32_t v, size_t len) {
  if (!zum_unicode::is_sequence(v)) return char_step(v, len);
  const uint32_t *pair = zum_unicode::kReadSequences[v - zum_unicode::kRowSequence];
  return {kStepChar, pair[0], len, 0, pair[1]};
}
inline Step invalid_step(size_t len, size_t again) { return {kStepInvalid, 0, len, again, 0}; }
inline Step undefined_step(size_t len) { return {kStepUndefined, 0, len, 0, 0}; }

// EUC-JP, CP51932, eucJP-ms, Shift_JIS, Windows-31J, EUC-JIS-2004,
// Shift_JIS-2004: tries of the generated tables.
struct TableReader {
  const uint32_t *single;
  const uint16_t *triple;
  int kind;  // zum_unicode::TableReader

  explicit TableReader(int t) : single(zum_unicode::kSingleBytes[t]), triple(zum_unicode::kTripleRows[t]), kind(t) {}

  static constexpr bool kStateful = false;
  bool ascii_state() const { return true; }
  size_t state_offset() const { return SIZE_MAX; }
  void save(Carry *) const {}
  void restore(const Carry &, size_t) {}

  Step step(const unsigned char *s, size_t n, size_t i) const {
    using namespace zum_unicode;
    uint32_t e = single[s[i]];
    switch (e >> 24) {
      case kByteScalar: return char_step(e & 0xFFFFFF, 1);
      case kByteInvalid: return invalid_step(1, 0);
      case kByteUndefined: return undefined_step(1);
      default: break;
    }
    if (i + 1 >= n) return invalid_step(1, 0);
    const uint32_t v = kReaderRows[e & 0xFFFFFF][s[i + 1]];
    if (v == kRowInvalid) return invalid_step(1, 1);
    if (v == kRowUndefined) return undefined_step(2);
    if (v != kRowTriple) return entry_step(v, 2);
    if (i + 2 >= n) return invalid_step(2, 0);
    const uint32_t w = kReaderRows[triple[s[i + 1]]][s[i + 2]];
    if (w == kRowInvalid) return invalid_step(2, 1);
    if (w == kRowUndefined) return undefined_step(3);
    if (w == kRowLone) return invalid_step(1, 2);
    return entry_step(w, 3);
  }

  // Whether a step that begins at byte `lead` and meets a line end as its
  // second byte reads on past it: EUC-JIS-2004's 0x8F, which is read as
  // three bytes before the table is asked (as Python reads it), so that
  // 8F 0A is one incomplete sequence at the end of a source and one invalid
  // byte before more.
  bool reads_past_line_end(unsigned char lead) const {
    const uint32_t e = single[lead];
    if ((e >> 24) != zum_unicode::kByteLead) return false;
    return zum_unicode::kReaderRows[e & 0xFFFFFF][0x0A] == zum_unicode::kRowTriple;
  }
};

// UTF-8, strict: no surrogates, nothing beyond U+10FFFF, shortest forms only.
struct Utf8Reader {
  static constexpr bool kStateful = false;
  bool ascii_state() const { return true; }
  size_t state_offset() const { return SIZE_MAX; }
  void save(Carry *) const {}
  void restore(const Carry &, size_t) {}

  Step step(const unsigned char *s, size_t n, size_t i) const {
    const unsigned b = s[i];
    if (b < 0x80) return char_step(b, 1);
    size_t need;
    uint32_t u;
    unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) { need = 1; u = b & 0x1F; }
    else if (b >= 0xE0 && b <= 0xEF) {
      need = 2; u = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3; u = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return invalid_step(1, 0);
    }
    for (size_t k = 1; k <= need; ++k) {
      if (i + k >= n) return invalid_step(k, 0);
      const unsigned c = s[i + k];
      if (c < lo || c > hi) return invalid_step(k, 1);
      lo = 0x80; hi = 0xBF;
      u = (u << 6) | (c & 0x3F);
    }
    return char_step(u, need + 1);
  }
};

// ISO-2022-JP, and CP50220 / CP50221, which add ESC ( I, SO / SI and raw
// 8-bit half-width kana; ISO-2022-JP-2004, which adds JIS X 0213's planes
// (ESC $ ( Q, ESC $ ( P) and takes of the others ESC ( B and ESC $ B only,
// as Python's iso2022_jp_2004 reads it.
class JisReader {
 public:
  static constexpr bool kStateful = true;

  // t: the reader whose characters come first; more: the one that supplies
  // those t lacks (t itself for a single encoding), and whether more reads
  // JIS X 0208 with Microsoft's readings.
  JisReader(int t, int more, bool microsoft) : microsoft_(microsoft), t_(t), more_t_(more) {
    for (int set = 0; set < zum_unicode::kJisSets; ++set) {
      rows_[set] = zum_unicode::kJisRows[t][set];
      more_[set] = zum_unicode::kJisRows[more][set];
      // A set without rows is one the code does not take.
      for (int lead = 0x21; lead < 0x7F; ++lead) {
        if (rows_[set][lead] != 0) { takes_ |= 1u << set; break; }
      }
    }
    x0213_ = takes(zum_unicode::kRowsPlane1);
  }

  bool ascii_state() const { return mode_ == kAscii; }
  size_t state_offset() const { return state_offset_; }

  // Whether a reader of this code, in ASCII at a step boundary at `known`,
  // is in ASCII at a step boundary at `cut`, just after a line end
  // (s[cut - 1] is '\n'); n is the source's length. False where that is
  // not certain.
  bool ascii_at_line_end(const unsigned char *s, size_t n, size_t known, size_t cut) const {
    return x0213_ ? x0213_ascii_at(s, n, known, cut) : last_shift_ascii_at(s, n, known, cut);
  }

  // The set in force, handed on to a conversion that goes on (Carry) and
  // taken up from it; n is the source's length.
  void save(Carry *c) const {
    c->reader_mode = static_cast<unsigned>(mode_) | (mode_ == kKanji ? static_cast<unsigned>(set_) << 2 : 0u);
    c->reader_escape = state_offset_;
  }
  void restore(const Carry &c, size_t n) {
    const unsigned m = c.reader_mode & 3, set = (c.reader_mode >> 2) & 3;
    mode_ = m == 1 && takes(static_cast<int>(set)) ? kKanji : m == 2 && microsoft_ ? kKana : kAscii;
    set_ = mode_ == kKanji ? static_cast<int>(set) : zum_unicode::kRowsKanji1983;
    state_offset_ = c.reader_escape < n ? c.reader_escape : SIZE_MAX;
  }

  // The set in force, for the direct runs (direct_to_utf8.h), which read
  // the pairs of the sets of JIS X 0208 from a table of their own and leave
  // JIS X 0213's planes to the steps.
  bool kanji() const { return mode_ == kKanji && set_ <= zum_unicode::kRowsKanji1978; }
  bool kanji_1978() const { return set_ == zum_unicode::kRowsKanji1978; }
  int table() const { return t_; }
  int more_table() const { return more_t_; }
  bool microsoft() const { return microsoft_; }
  // The code takes JIS X 0213's planes (and refuses ESC ( J and ESC $ @,
  // which the block kernels take: they leave its text to the steps).
  bool x0213() const { return x0213_; }

  // An escape sequence at i taken as step() takes it: its length, or 0 with
  // nothing changed when it is not one that step() takes.
  // Inlined into the direct runs, which meet an escape every few characters.
  __attribute__((always_inline)) size_t take_escape(const unsigned char *s, size_t n, size_t i) {
    const zum_codec::JisEscape e = zum_codec::parse_jis_escape(s + i, n - i);
    const Mode next = mode_after(e);
    if (next == kRefused) return 0;
    enter(next, e, i);
    return e.length;
  }

  Step step(const unsigned char *s, size_t n, size_t i) {
    const unsigned b = s[i];
    if (b == zum_codec::kEsc) return escape(s, n, i);
    // ISO-2022-JP-2004 reads the controls as themselves in any set, SO and
    // SI among them, as Python's iso2022_jp_2004 does.
    if (x0213_ && b < 0x20) return char_step(b, 1);
    if (b == zum_codec::kShiftOut || b == zum_codec::kShiftIn) {
      if (!microsoft_) return invalid_step(1, 0);
      mode_ = b == zum_codec::kShiftOut ? kKana : kAscii;
      state_offset_ = i;
      return {kStepNone, 0, 1, 0, 0};
    }
    if (b >= 0x80) {
      // Raw half-width kana, except in a kanji set.
      if (microsoft_ && b >= 0xA1 && b <= 0xDF && mode_ != kKanji) return char_step(zum_codec::kana_scalar(b), 1);
      return invalid_step(1, 0);
    }
    switch (mode_) {
      case kAscii: return char_step(b, 1);
      case kKana:
        if (b >= 0x21 && b <= 0x5F) return char_step(zum_codec::kana_scalar(b | 0x80), 1);
        return invalid_step(1, 0);
      default: break;
    }
    const uint16_t row = rows_[set_][b];
    uint32_t v = row != 0 && i + 1 < n ? zum_unicode::kReaderRows[row][s[i + 1]] : zum_unicode::kRowUndefined;
    if (v == zum_unicode::kRowUndefined && more_[set_] != rows_[set_]) {
      const uint16_t other = more_[set_][b];
      if (other != 0 && i + 1 < n) {
        const uint32_t w = zum_unicode::kReaderRows[other][s[i + 1]];
        if (w != zum_unicode::kRowInvalid && w != zum_unicode::kRowUndefined) return entry_step(w, 2);
      }
    }
    if (row == 0) return invalid_step(1, 0);
    if (i + 1 >= n) return invalid_step(1, 0);
    if (v == zum_unicode::kRowInvalid) return invalid_step(1, 1);
    if (v == zum_unicode::kRowUndefined) return undefined_step(2);
    return entry_step(v, 2);
  }

 private:
  enum Mode { kAscii, kKanji, kKana, kRefused };

  bool takes(int set) const { return takes_ & (1u << set); }

  // ISO-2022-JP and the Microsoft codes read ESC, SO and SI again where a
  // pair's second byte should be (test/core/split_points_test.cpp puts every
  // byte before them in every set), so they always begin a step: the last of
  // them before the cut tells the set there. SO and SI shift only with
  // Microsoft's readings.
  bool last_shift_ascii_at(const unsigned char *s, size_t n, size_t known, size_t cut) const {
    size_t at = SIZE_MAX;
    const unsigned char shifts[3] = {zum_codec::kEsc, zum_codec::kShiftOut, zum_codec::kShiftIn};
    for (int k = 0; k < (microsoft_ ? 3 : 1); ++k) {
      const void *hit = memrchr(s + known, shifts[k], cut - known);
      if (hit == nullptr) continue;
      const size_t p = static_cast<const unsigned char *>(hit) - s;
      if (at == SIZE_MAX || p > at) at = p;
    }
    if (at == SIZE_MAX) return true;
    return zum_codec::iso2022jp_ascii_set(zum_codec::short_jis_escape_set(s + at, n - at));
  }

  // ISO-2022-JP-2004 reads any byte after a pair's first as its second, ESC
  // included (Python reads "z ESC" in a two-byte set as one unmappable
  // pair), so the last ESC ( B before a line end may not have been read as
  // an escape. What is certain: a control other than ESC ends a step in
  // every state (alone, or as a pair's second byte), so just after one the
  // reader is at a step boundary in one of its states; when every one of
  // them, read on from there, is in ASCII past the last ESC before the cut
  // (after which nothing changes the set), so is the reader. Failing that
  // from the last such control, the one before it is tried, a few times
  // and not far back; from `known` only ASCII is tried.
  bool x0213_ascii_at(const unsigned char *s, size_t n, size_t known, size_t cut) const {
    const void *hit = memrchr(s + known, zum_codec::kEsc, cut - known);
    if (hit == nullptr) return true;
    const size_t esc = static_cast<const unsigned char *>(hit) - s;
    constexpr size_t kLookBack = 4096;
    constexpr int kTries = 4;
    const size_t floor = esc - known > kLookBack ? esc - kLookBack : known;
    size_t below = esc;
    for (int tries = 0; tries < kTries; ++tries) {
      size_t begin = below;
      while (begin > floor && !(s[begin - 1] < 0x20 && s[begin - 1] != zum_codec::kEsc)) --begin;
      if (begin == floor) return floor == known && all_ascii_past(s, n, known, esc, false);
      if (all_ascii_past(s, n, begin, esc, true)) return true;
      below = begin - 1;
    }
    return false;
  }

  // Whether readers that begin at `begin` in ASCII (or, when any_state, in
  // each state this code has) are all in ASCII once past byte `last`.
  bool all_ascii_past(const unsigned char *s, size_t n, size_t begin, size_t last, bool any_state) const {
    unsigned modes[2 + zum_unicode::kJisSets];
    int count = 0;
    modes[count++] = kAscii;
    if (any_state) {
      for (int set = 0; set < zum_unicode::kJisSets; ++set) {
        if (takes(set)) modes[count++] = kKanji | static_cast<unsigned>(set) << 2;
      }
      if (microsoft_) modes[count++] = kKana;
    }
    for (int k = 0; k < count; ++k) {
      JisReader r = *this;
      Carry c{};
      c.reader_mode = modes[k];
      c.reader_escape = SIZE_MAX;
      r.restore(c, n);
      size_t i = begin;
      while (i <= last) i += r.step(s, n, i).length;
      if (!r.ascii_state()) return false;
    }
    return true;
  }

  // The sequences of jis_escape.h these codes take: ESC ( B, ESC ( J,
  // ESC $ @, ESC $ B, and ESC ( I in the Microsoft ones (ISO-2022-JP-2004:
  // ESC ( B and ESC $ B). String#encode and iconv refuse ESC ( H and the
  // long forms ESC $ ( F in ISO-2022-JP: the error then covers ESC and its
  // intro, and the byte after is read again.
  Mode mode_after(const zum_codec::JisEscape &e) const {
    using zum_codec::JisSet;
    if (e.length != 3) return kRefused;
    // (ISO-2022-JP-2004 takes ESC ( B alone, as Python's reader does.)
    if (x0213_ ? e.set == JisSet::kAscii : zum_codec::iso2022jp_ascii_set(e.set)) return kAscii;
    if (zum_codec::is_kanji_set(e.set)) return takes(set_of(e.set)) ? kKanji : kRefused;
    return e.set == JisSet::kKana && microsoft_ ? kKana : kRefused;
  }

  static int set_of(zum_codec::JisSet s) {
    return s == zum_codec::JisSet::kKanji1978 ? zum_unicode::kRowsKanji1978 : zum_unicode::kRowsKanji1983;
  }

  void enter(Mode next, const zum_codec::JisEscape &e, size_t i) {
    mode_ = next;
    set_ = set_of(e.set);
    state_offset_ = i;
  }

  Step escape(const unsigned char *s, size_t n, size_t i) {
    using zum_codec::JisSet;
    if (x0213_) {
      const zum_codec::JisPlane plane = zum_codec::parse_jis_plane(s + i, n - i);
      if (plane != zum_codec::JisPlane::kNone) {
        mode_ = kKanji;
        set_ = plane == zum_codec::JisPlane::kPlane1 ? zum_unicode::kRowsPlane1 : zum_unicode::kRowsPlane2;
        state_offset_ = i;
        return {kStepNone, 0, 4, 0, 0};
      }
    }
    const zum_codec::JisEscape e = zum_codec::parse_jis_escape(s + i, n - i);
    const Mode next = mode_after(e);
    if (next != kRefused) {
      enter(next, e, i);
      return {kStepNone, 0, 3, 0, 0};
    }
    if (e.set == JisSet::kNone && e.length < 2) return invalid_step(1, e.cut ? 0 : 1);
    return invalid_step(2, e.set == JisSet::kNone && e.cut && e.length == 2 ? 0 : 1);
  }

  const uint16_t *rows_[zum_unicode::kJisSets];
  const uint16_t *more_[zum_unicode::kJisSets];
  bool microsoft_;
  int t_, more_t_;
  unsigned takes_ = 0;  // bit set: the sets with rows
  bool x0213_ = false;
  int set_ = zum_unicode::kRowsKanji1983;  // the two-byte set in force (JisRowSet)
  Mode mode_ = kAscii;
  size_t state_offset_ = SIZE_MAX;
};

}  // namespace zum_transcode
