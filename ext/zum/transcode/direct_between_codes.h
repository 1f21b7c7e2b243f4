// The direct runs between the byte codes: the pairs of EUC-JP, Shift_JIS
// and the kanji sets of JIS (and the one-byte half-width kana of Shift_JIS)
// read through the reader's flat table of direct_to_utf8.h and written
// through the writer's flat table, one character after another in one loop,
// instead of a reader step and a put() for each. The loop's own treatment
// stays with the loop: ASCII (its runs copy it), the escapes and shifts of
// JIS, line ends, the half-width kana it composes, and every character that
// either flat table leaves to the plain steps, which then meet exactly the
// state they would have met.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "direct_to_utf8.h"
#include "transcode.h"
#include "unicode_readers.h"
#include "unicode_writers.h"

namespace zum_transcode {

class ByteDirectRun {
 public:
  // From i on, the characters that go straight across; returns where the
  // first other one starts, having written those before it. `compose`: the
  // loop composes half-width kana (the reader's table then has none).
  template <class R>
  static size_t run(const unsigned char *s, size_t n, size_t i, const R &reader, TableWriter &w, Sink *sink,
                    bool compose) {
    constexpr bool kJis = std::is_same_v<R, JisReader>;
    const uint32_t *const pairs = pairs_of(reader, compose);
    if (pairs == nullptr || w.direct_ == nullptr) return i;
    const bool family = w.count_ > 1;
    switch (w.form_) {
      case kFormEuc: return family ? go<kFormEuc, true, kJis>(s, n, i, pairs, w, sink)
                                   : go<kFormEuc, false, kJis>(s, n, i, pairs, w, sink);
      case kFormSjis: return family ? go<kFormSjis, true, kJis>(s, n, i, pairs, w, sink)
                                    : go<kFormSjis, false, kJis>(s, n, i, pairs, w, sink);
      default: return family ? go<kFormJis, true, kJis>(s, n, i, pairs, w, sink)
                             : go<kFormJis, false, kJis>(s, n, i, pairs, w, sink);
    }
  }

 private:
  using Mode = TableWriter::Mode;

  // Source bytes between two checks of the room left.
  static constexpr size_t kBlock = 1024;
  // Output bytes per source byte at most: a one-byte kana of Shift_JIS as
  // ESC ( I and its byte in JIS, or as 0x8E and its byte in EUC-JP; a pair
  // as a JIS X 0212 triple. Slack for the character that ends past the block.
  static constexpr size_t per_byte(Form f) { return f == kFormJis ? 4 : f == kFormEuc ? 2 : 1; }
  static constexpr size_t kSlack = 8;

  // The reader's table of the characters it reads in the state it is in:
  // none outside the kanji sets of JIS (ASCII is the loop's, the kana set
  // the plain steps').
  static const uint32_t *pairs_of(const TableReader &r, bool compose) { return utf8_table::of(r, compose); }
  static const uint32_t *pairs_of(const JisReader &r, bool compose) {
    return r.kanji() ? utf8_table::of(r, r.kanji_1978(), compose) : nullptr;
  }

  // The scalar whose UTF-8 an entry of the reader's table holds.
  static uint32_t scalar_of(uint32_t e) {
    if (utf8_table::out_len(e) == 2) return (e & 0x1F) << 6 | ((e >> 8) & 0x3F);
    return (e & 0x0F) << 12 | ((e >> 8) & 0x3F) << 6 | ((e >> 16) & 0x3F);
  }

  template <Form F, bool Family, bool Jis>
  static size_t go(const unsigned char *s, size_t n, size_t i, const uint32_t *pairs, TableWriter &w, Sink *sink) {
    const uint32_t *const out = w.direct_;
    unsigned tags = w.tags_;
    Mode mode = w.mode_;
    bool stop = false;
    // Every character read here takes two bytes for its index (a one-byte
    // kana's entry is the same for every second byte): the last byte of the
    // source is the plain steps'.
    while (!stop && i + 1 < n) {
      const size_t block = n - i < kBlock ? n - i : kBlock;
      ensure(sink, block * per_byte(F) + kSlack);
      unsigned char *const start = sink->ptr + sink->len;
      unsigned char *p = start;
      const size_t end = i + block;
      while (i < end && i + 1 < n) {
        const unsigned b = s[i], c = s[i + 1];
        uint32_t e;
        if (Jis) {
          // 8-bit bytes are the plain steps'; an escape has no entry.
          if ((b | c) & 0x80) { stop = true; break; }
          e = pairs[b << 7 | c];
        } else {
          if (b < 0x80) { stop = true; break; }
          e = pairs[(b - 0x80) << 8 | c];
        }
        if (e == 0 || !TableWriter::put_entry<F, Family>(out[scalar_of(e)], tags, mode, p)) { stop = true; break; }
        // A branch, not i += in_len(e): predicted, it lets the next
        // look-ups start before this one has come back.
        if (!Jis && __builtin_expect(utf8_table::in_len(e) != 2, 0)) {
          __asm__("");  // keeps it a branch (no conditional move)
          i += 1;
          continue;
        }
        i += 2;
      }
      sink->len += static_cast<size_t>(p - start);
      w.tags_ = tags;
      w.mode_ = mode;
    }
    return i;
  }
};

}  // namespace zum_transcode
