// Writers of the transcoder: one character (a Unicode scalar) at a time into
// the sink, from the generated tables. A writer says false for a character its
// code has no place for and writes nothing then.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdlib>

#include "jis_escape.h"
#include "transcode.h"
#include "unicode_tables.h"
#include "from_utf8_kernels.h"

namespace zum_transcode {

inline void ensure(Sink *sink, size_t k) {
  if (sink->cap - sink->len < k) sink->grow(sink, k);
}

// The wave-dash family: one JIS code each, read one way by the JIS-based
// encodings and another by the Microsoft ones.
struct ReadingPair {
  uint32_t jis;
  uint32_t microsoft;
};
constexpr ReadingPair kReadingPairs[] = {
    {0x301C, 0xFF5E},  // WAVE DASH / FULLWIDTH TILDE
    {0x2016, 0x2225},  // DOUBLE VERTICAL LINE / PARALLEL TO
    {0x2212, 0xFF0D},  // MINUS SIGN / FULLWIDTH HYPHEN-MINUS
    {0x00A2, 0xFFE0},  // CENT SIGN / FULLWIDTH CENT SIGN
    {0x00A3, 0xFFE1},  // POUND SIGN / FULLWIDTH POUND SIGN
    {0x00AC, 0xFFE2},  // NOT SIGN / FULLWIDTH NOT SIGN
    {0x2014, 0x2015},  // EM DASH / HORIZONTAL BAR
};
// The first six are written by iconv and Python into some codes from their
// JIS readings as well (jis_readings in code_list.h), where the reference
// transcoder refuses them.
constexpr size_t kPeerPairs = 6;

inline uint32_t other_reading(uint32_t u, size_t pairs) {
  for (size_t k = 0; k < pairs; ++k) {
    if (kReadingPairs[k].jis == u) return kReadingPairs[k].microsoft;
    if (kReadingPairs[k].microsoft == u) return kReadingPairs[k].jis;
  }
  return 0;
}

// The byte encodings, one table each, and their families, which take each
// character from the first member that has it and that reads every
// character written before alike (the members left are the result's tags).
// A scalar that begins a sequence the code writes as one code (JIS X 0213's
// か before the semi-voiced mark) is held until the next scalar shows whether
// the pair is one code, or until the end, a stop or an error of the reader.
class TableWriter {
 public:
  TableWriter(Writer w, unsigned flags) {
    configure(w, flags);
    direct_ = direct_table(w, other_readings_);
  }

 private:
  // A code writes with its own table; a family with its members' in the
  // registry's order; an internal writer with its code's. A member's table
  // is its number (code_list.h puts the codes with tables first).
  void configure(Writer w, unsigned flags) {
    const WriterPlan &plan = kPlans.writers[w];
    count_ = 0;
    for (int k = 0; k < plan.count; ++k) add(plan.members[k]);
    switch (plan.family) {
      case kFamilyJis: form_ = kFormJis; break;
      case kFamilySjis: form_ = kFormSjis; break;
      default: form_ = kFormEuc; break;
    }
    core_ = w == kWriteCoreEuc;  // ZUM.zum's repertoire: no JIS X 0212
    other_readings_ = flags & kOtherReadings;
    ascii_as_is_ = true;
    for (int k = 0; k < count_; ++k) ascii_as_is_ = ascii_as_is_ && (zum_unicode::kAsciiAsIs >> members_[k] & 1);
  }

 public:
  bool ascii_state() const { return mode_ == kAscii && held_ == 0; }
  // Whether ASCII is written as its bytes (and may go across in bulk).
  bool ascii_as_is() const { return ascii_as_is_; }
  // A scalar held back: nothing may be written past it but through put().
  bool holding() const { return held_ != 0; }
  // Whether some scalars begin a sequence written as one code (the JIS X
  // 0213 codes' kana before a semi-voiced mark, か among them): each is held
  // back by put(), so the block kernels would stop at every one.
  bool writes_sequences() const {
    for (int k = 0; k < count_; ++k) {
      const int m = members_[k];
      if (zum_unicode::kWriterSequenceStart[m + 1] > zum_unicode::kWriterSequenceStart[m]) return true;
    }
    return false;
  }
  unsigned tags() const { return tags_; }
  // JIS output has no place for the bytes of its own escapes and shifts.
  bool jis_form() const { return form_ == kFormJis; }
  // The flat table the direct runs and the block kernels write from (see
  // direct_table); null where put() alone writes.
  static const uint32_t *flat_table(Writer w, bool other_readings) { return direct_table(w, other_readings); }

  // The set designated last and the tags, handed on to a conversion that
  // goes on (Carry) and taken up from it: only tags of this writer's members.
  void save(Carry *c) const {
    c->writer_mode = static_cast<unsigned>(mode_);
    c->writer_tags = tags_;
  }
  void restore(const Carry &c) {
    mode_ = form_ == kFormJis && c.writer_mode <= kPlane2 ? static_cast<Mode>(c.writer_mode) : kAscii;
    unsigned members = 0;
    for (int k = 0; k < count_; ++k) members |= 1u << members_[k];
    tags_ = c.writer_tags & members;
  }

  bool put(uint32_t u, Sink *sink) {
    if (held_ != 0) {
      const uint32_t first = held_;
      held_ = 0;
      const int32_t code = zum_unicode::writer_sequence(held_member_, first, u);
      if (code >= 0) {
        emit(static_cast<uint32_t>(code), sink);
        return true;
      }
      emit(held_code_, sink);
    }
    if (u < 0x80) {
      // JIS output has no place for ESC, nor for SO and SI where they are
      // shifts: in the codes whose table does not write them.
      if (form_ == kFormJis && (u == zum_codec::kEsc || ((u == zum_codec::kShiftOut || u == zum_codec::kShiftIn) &&
                                                         lookup(members_[0], u) == 0))) {
        return false;
      }
      if (ascii_as_is_) {
        emit(u, sink);
        return true;
      }
    }
    for (int k = 0; k < count_; ++k) {
      const int m = members_[k];
      if (!(tags_ & (1u << m))) continue;
      const uint32_t e = lookup(m, u);
      if (e == 0) continue;
      tags_ &= zum_unicode::writer_tags(e);
      if (e & zum_unicode::kWriterBeginsSequence) {
        held_ = u;
        held_member_ = m;
        held_code_ = zum_unicode::writer_code(e);
        return true;
      }
      emit(zum_unicode::writer_code(e), sink);
      return true;
    }
    return false;
  }

  // Whether the scalar held back is written alone when u comes next (0: a
  // character not known yet, which may join it).
  bool settles_before(uint32_t u) const {
    return u != 0 && zum_unicode::writer_sequence(held_member_, held_, u) < 0;
  }

  // The scalar held back, written alone: before a stop or an error of the
  // reader, and at the end.
  void settle(Sink *sink) {
    if (held_ == 0) return;
    held_ = 0;
    emit(held_code_, sink);
  }

  void finish(Sink *sink) {
    settle(sink);
    if (mode_ != kAscii) { ensure(sink, 3); designate(kAscii, sink); }
  }

 private:
  // The direct runs (direct_from_utf8.h, direct_between_codes.h): the flat
  // table, tags and set, kept as put() keeps them.
  friend class Utf8DirectRun;
  friend class ByteDirectRun;
  friend class KernelRun;
  friend class RegularCellMaps;

  // The sets of JIS output: ASCII, JIS X 0208 (ESC $ B), the kana of
  // CP50221, JIS X 0213's planes (ESC $ ( Q, ESC $ ( P).
  enum Mode { kAscii, kKanji, kKana, kPlane1, kPlane2 };

  // The set a JIS code of the tables is written in: 0 ASCII, 0x8E the kana,
  // a lead of 0xA1-0xFE JIS X 0208 (both bytes' high bits set) or JIS X
  // 0213's plane 1 (the second's clear), a lead of 0x21-0x7E its plane 2.
  static Mode jis_mode_of(unsigned hi, unsigned lo) {
    if (hi == 0) return kAscii;
    if (hi == 0x8E) return kKana;
    if (hi >= 0xA1) return lo & 0x80 ? kKanji : kPlane1;
    return kPlane2;
  }

  // The direct runs write the characters of up to kDirectBlock source bytes
  // between two checks of the room left, after asking for direct_room(f, n)
  // bytes for n of them: at most four output bytes a source byte in JIS
  // (ESC ( B and an ASCII byte, ESC ( I and a one-byte kana), two in EUC-JP
  // (a one-byte kana of Shift_JIS as 0x8E and its byte, a two-byte UTF-8
  // letter as a JIS X 0212 triple), one in Shift_JIS, whatever code they
  // read; and slack for the character that ends past the n bytes.
  static constexpr size_t kDirectBlock = 1024;
  static constexpr size_t direct_room(Form f, size_t n) { return n * (f == kFormJis ? 4 : f == kFormEuc ? 2 : 1) + 8; }

  // The escape sequence that designates m, at p.
  // (A case each, so that each writes its bytes as constants.)
  static void put_designation(Mode m, unsigned char *&p) {
    switch (m) {
      case kKanji: zum_codec::put_jis_designation<zum_codec::JisSet::kKanji1983>(p, 0); p += 3; return;
      case kKana: zum_codec::put_jis_designation<zum_codec::JisSet::kKana>(p, 0); p += 3; return;
      case kPlane1: p = zum_codec::put_jis_plane(p, zum_codec::JisPlane::kPlane1); return;
      case kPlane2: p = zum_codec::put_jis_plane(p, zum_codec::JisPlane::kPlane2); return;
      default: zum_codec::put_jis_designation<zum_codec::JisSet::kAscii>(p, 0); p += 3; return;
    }
  }

  // What put() writes at p for a character whose entry of the flat table
  // (direct_table) is d, in a writer of form F whose tags and set are given
  // and kept; false, with nothing written, where put() alone decides: no
  // entry, or a family whose member of the entry is no longer among the tags.
  // p must have room for five bytes.
  template <Form F, bool Family>
  static bool put_entry(uint32_t d, unsigned &tags, Mode &mode, unsigned char *&p) {
    if (d == 0 || (Family && !(tags & (1u << ((d >> 24) & 7))))) return false;
    // (The flat table holds no JIS X 0213 plane, so JIS output is ASCII, kana or ESC $ B here.)
    if (Family) tags &= d >> 16;
    const unsigned hi = (d >> 8) & 0xFF, lo = d & 0xFF;
    if (F == kFormEuc) {
      if (hi > 0x7E) { put16(p, lo << 8 | hi); p += 2; }
      else if (hi != 0) { p[0] = 0x8F; p[1] = hi | 0x80; p[2] = lo; p += 3; }  // JIS X 0212
      else { p[0] = lo; p += 1; }
    } else if (F == kFormSjis) {
      if (hi != 0) { put16(p, lo << 8 | hi); p += 2; }
      else { p[0] = lo; p += 1; }
    } else {
      const Mode m = hi == 0 ? kAscii : hi == 0x8E ? kKana : kKanji;
      if (m != mode) {
        put_designation(m, p);
        mode = m;
      }
      if (m == kKanji) { put16(p, (lo & 0x7F) << 8 | (hi & 0x7F)); p += 2; }
      else { p[0] = m == kKana ? lo & 0x7F : lo; p += 1; }
    }
    return true;
  }

  static void put16(unsigned char *p, unsigned v) {
    const uint16_t x = static_cast<uint16_t>(v);
    std::memcpy(p, &x, 2);
  }

  // For each scalar below U+10000 what put() does on a fresh writer: the code
  // (low 16 bits), the tags it leaves (bits 16-23) and the member it came from
  // (bits 24-26) where it is a family's, or 0 where put() fails or goes below
  // U+0080, where it holds the scalar back (the start of a sequence), and
  // where JIS output would designate one of JIS X 0213's planes. From a later
  // state put() would take the same member as long as that member is still
  // among the tags, since the members before it have no place for the scalar
  // whatever the state. Built once per writer and reading flag from lookup(),
  // on first use; null when there is no memory for it (put() alone then).
  //
  // Every call of the transcoder asks for its table, so a built one is found
  // by one load. Two threads may build the same table at once: the first to
  // publish it wins and the other frees its copy. This needs nothing of the
  // C++ runtime (call_once and new would link it into the extension).
  static const uint32_t *direct_table(Writer w, bool other_readings) {
    static std::atomic<const uint32_t *> tables[kWriterCount][2] = {};
    if (w < 0 || w >= kWriterCount) return nullptr;
    std::atomic<const uint32_t *> &slot = tables[w][other_readings];
    if (const uint32_t *built = slot.load(std::memory_order_acquire)) return built;
    uint32_t *t = static_cast<uint32_t *>(std::calloc(0x10000, sizeof(uint32_t)));
    if (t == nullptr) return nullptr;
    TableWriter fresh;
    fresh.configure(w, other_readings ? kOtherReadings : 0u);
    const bool family = fresh.count_ > 1;
    // Only the members' own bits of an entry's tags matter (put() keeps no
    // other in tags_); the other writers' bits (JIS X 0213's codes write most
    // characters too) would not fit the entry's eight.
    unsigned members = 0;
    for (int k = 0; k < fresh.count_; ++k) members |= 1u << fresh.members_[k];
    for (uint32_t u = 0x80; u < 0x10000; ++u) {
      for (int k = 0; k < fresh.count_; ++k) {
        const int m = fresh.members_[k];
        const uint32_t e = fresh.lookup(m, u);
        if (e == 0) continue;
        const uint32_t mask = zum_unicode::writer_tags(e) & members, code = zum_unicode::writer_code(e);
        // Not expressible, put() alone: a member or tag beyond the table's
        // bits, a scalar held back, a plane of JIS X 0213.
        if (family && (m > 7 || mask >> 8 || !(mask & (1u << m)))) break;
        if (e & zum_unicode::kWriterBeginsSequence) break;
        if (fresh.form_ == kFormJis && jis_mode_of(code >> 8, code & 0xFF) > kKana) break;
        t[u] = code | (family ? mask << 16 | static_cast<uint32_t>(m) << 24 : 0u) | 0x80000000u;
        break;
      }
    }
    const uint32_t *published = nullptr;
    if (slot.compare_exchange_strong(published, t, std::memory_order_acq_rel, std::memory_order_acquire)) return t;
    std::free(t);
    return published;
  }

  TableWriter() = default;

  void add(int member) {
    members_[count_++] = member;
    tags_ |= 1u << member;
  }

  // The entry of u in member m (with m's own bit in its tags), or 0.
  uint32_t lookup(int m, uint32_t u) const {
    using namespace zum_unicode;
    uint32_t e = writer_entry(m, u);
    if (!(e & kWriterDefined)) {
      const bool peer = kCodes[m].jis_readings;
      const size_t pairs = other_readings_ ? sizeof kReadingPairs / sizeof kReadingPairs[0] : peer ? kPeerPairs : 0;
      if (const uint32_t v = other_reading(u, pairs)) e = writer_entry(m, v);
      if (!(e & kWriterDefined)) return 0;
    }
    if (core_ && ((e >> 8) & 0xFF) >= 0x21 && ((e >> 8) & 0xFF) <= 0x7E) return 0;  // JIS X 0212
    return e;
  }

  void designate(Mode m, Sink *sink) {
    unsigned char *const from = sink->ptr + sink->len;
    unsigned char *p = from;
    put_designation(m, p);
    sink->len += static_cast<size_t>(p - from);
    mode_ = m;
  }

  void emit(uint32_t code, Sink *sink) {
    ensure(sink, 8);
    unsigned char *p = sink->ptr + sink->len;
    const unsigned hi = code >> 8, lo = code & 0xFF;
    if (form_ == kFormJis) {
      const Mode m = jis_mode_of(hi, lo);
      if (m != mode_) designate(m, sink);
      p = sink->ptr + sink->len;
      if (m == kKanji || m >= kPlane1) { p[0] = hi & 0x7F; p[1] = lo & 0x7F; sink->len += 2; }
      else { p[0] = m == kKana ? lo & 0x7F : lo; sink->len += 1; }
      return;
    }
    if (hi == 0) { p[0] = lo; sink->len += 1; return; }
    if (form_ == kFormEuc && hi <= 0x7E) {  // JIS X 0212: 0x8F and the row/cell in EUC form
      p[0] = 0x8F; p[1] = hi | 0x80; p[2] = lo; sink->len += 3;
      return;
    }
    p[0] = hi; p[1] = lo; sink->len += 2;
  }

  int members_[kCodeCount] = {};
  int count_ = 0;
  Form form_ = kFormEuc;
  bool core_ = false;
  bool other_readings_ = false;
  bool ascii_as_is_ = true;
  unsigned tags_ = 0;
  Mode mode_ = kAscii;
  uint32_t held_ = 0;  // a scalar that begins a sequence, not yet written
  int held_member_ = 0;
  uint32_t held_code_ = 0;
  const uint32_t *direct_ = nullptr;
};

// A scalar of U+0080-U+FFFF as UTF-8.
inline void put_utf8_pair(uint32_t u, Sink *sink) {
  ensure(sink, 3);
  unsigned char *p = sink->ptr + sink->len;
  if (u < 0x800) { p[0] = 0xC0 | (u >> 6); p[1] = 0x80 | (u & 0x3F); sink->len += 2; return; }
  p[0] = 0xE0 | (u >> 12); p[1] = 0x80 | ((u >> 6) & 0x3F); p[2] = 0x80 | (u & 0x3F);
  sink->len += 3;
}

class Utf8Writer {
 public:
  bool ascii_state() const { return true; }
  bool ascii_as_is() const { return true; }
  bool holding() const { return false; }
  bool jis_form() const { return false; }
  unsigned tags() const { return 0; }
  void settle(Sink *) {}
  void finish(Sink *) {}
  void save(Carry *) const {}
  void restore(const Carry &) {}

  bool put(uint32_t u, Sink *sink) {
    ensure(sink, 4);
    unsigned char *p = sink->ptr + sink->len;
    if (u < 0x80) { p[0] = u; sink->len += 1; }
    else if (u < 0x800) { p[0] = 0xC0 | (u >> 6); p[1] = 0x80 | (u & 0x3F); sink->len += 2; }
    else if (u < 0x10000) {
      p[0] = 0xE0 | (u >> 12); p[1] = 0x80 | ((u >> 6) & 0x3F); p[2] = 0x80 | (u & 0x3F);
      sink->len += 3;
    } else {
      p[0] = 0xF0 | (u >> 18); p[1] = 0x80 | ((u >> 12) & 0x3F); p[2] = 0x80 | ((u >> 6) & 0x3F);
      p[3] = 0x80 | (u & 0x3F);
      sink->len += 4;
    }
    return true;
  }
};

}  // namespace zum_transcode
