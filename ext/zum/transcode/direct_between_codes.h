// The direct runs between the byte codes: the pairs of EUC-JP, Shift_JIS
// and the kanji sets of JIS (and the one-byte half-width kana of Shift_JIS)
// read through the reader's flat table of direct_to_utf8.h and written
// through the writer's flat table, with ASCII and the escapes of JIS that
// switch between ASCII and the kanji sets taken on the way, in one loop
// instead of a reader step and a put() for each character (real text
// switches between ASCII and kanji every twenty bytes or so). The loop's own
// treatment stays with the loop: line ends, the half-width kana it composes,
// the shifts and kana set of JIS, and every character that either flat
// table leaves to the plain steps, which then meet exactly the state they
// would have met.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "ascii_span.h"
#include "jis_escape.h"
#include "direct_to_utf8.h"
#include "transcode.h"
#include "unicode_readers.h"
#include "unicode_writers.h"

namespace zum_transcode {

class ByteDirectRun {
 public:
  // From i on, the characters that go straight across; returns where the
  // first other one starts, having written those before it. `compose`: the
  // loop composes half-width kana (the reader's table then has none);
  // `ascii`: no line ends are treated, so ASCII goes across here too. A JIS
  // reader takes the escapes that switch between ASCII and its kanji sets
  // on the way, as its step would.
  template <class R>
  static size_t run(const unsigned char *s, size_t n, size_t i, R &reader, TableWriter &w, Sink *sink, bool compose,
                    bool ascii) {
    if (w.direct_ == nullptr) return i;
    const bool family = w.count_ > 1;
    switch (w.form_) {
      case kFormEuc: return family ? go<kFormEuc, true>(s, n, i, reader, w, sink, compose, ascii)
                                   : go<kFormEuc, false>(s, n, i, reader, w, sink, compose, ascii);
      case kFormSjis: return family ? go<kFormSjis, true>(s, n, i, reader, w, sink, compose, ascii)
                                    : go<kFormSjis, false>(s, n, i, reader, w, sink, compose, ascii);
      default: return family ? go<kFormJis, true>(s, n, i, reader, w, sink, compose, ascii)
                             : go<kFormJis, false>(s, n, i, reader, w, sink, compose, ascii);
    }
  }

 private:
  using Mode = TableWriter::Mode;

  // The scalar whose UTF-8 an entry of the reader's table holds.
  static uint32_t scalar_of(uint32_t e) {
    if (utf8_table::out_len(e) == 2) return (e & 0x1F) << 6 | ((e >> 8) & 0x3F);
    return (e & 0x0F) << 12 | ((e >> 8) & 0x3F) << 6 | ((e >> 16) & 0x3F);
  }

  // What the reader reads from where it stands: the table of its pairs
  // (none in the ASCII and kana sets of JIS), and whether ASCII passes.
  struct ReaderState {
    const uint32_t *sets[2];  // JIS: the tables of ESC $ B and ESC $ @
    const uint32_t *pairs;
    bool in_ascii;

    ReaderState(const TableReader &r, bool compose)
        : sets{nullptr, nullptr}, pairs(utf8_table::of(r, compose)), in_ascii(true) {}
    ReaderState(const JisReader &r, bool compose)
        : sets{utf8_table::of(r, false, compose), utf8_table::of(r, true, compose)}, pairs(nullptr), in_ascii(false) {
      if (sets[0] != nullptr && sets[1] != nullptr) follow(r);
    }

    // False when a table could not be made (the plain steps then do all).
    bool built(bool jis) const { return jis ? sets[0] != nullptr && sets[1] != nullptr : pairs != nullptr; }
    void follow(const JisReader &r) {
      pairs = utf8_table::in_force(sets, r);
      in_ascii = r.ascii_state();
    }
  };

  template <Form F, bool Family, class R>
  static size_t go(const unsigned char *s, size_t n, size_t i, R &reader, TableWriter &w, Sink *sink, bool compose,
                   bool ascii) {
    constexpr bool kJis = std::is_same_v<R, JisReader>;
    ReaderState r(reader, compose);
    if (!r.built(kJis)) return i;
    const uint32_t *const out = w.direct_;
    const AsciiKernels &k = *isa_kernels().ascii;
    unsigned tags = w.tags_;
    Mode mode = w.mode_;
    bool stop = false;
    while (!stop && i < n) {
      const size_t block = n - i < TableWriter::kDirectBlock ? n - i : TableWriter::kDirectBlock;
      ensure(sink, TableWriter::direct_room(F, block));
      unsigned char *const start = sink->ptr + sink->len;
      unsigned char *p = start;
      const size_t end = i + block;
      while (i < end) {
        const unsigned b = s[i];
        if constexpr (kJis) {
          if (b == zum_codec::kEsc) {
            const size_t taken = reader.take_escape(s, n, i);
            if (taken == 0) { stop = true; break; }
            i += taken;
            r.follow(reader);
            continue;
          }
        }
        if (b < 0x80 && (!kJis || r.pairs == nullptr)) {
          if (!ascii || !r.in_ascii) { stop = true; break; }
          // JIS output has no place for ESC, SO and SI; a JIS source reads
          // them as escapes and shifts.
          unsigned char *q = p;
          if (F == kFormJis && mode != TableWriter::kAscii) TableWriter::put_designation(TableWriter::kAscii, q);
          const size_t a = F == kFormJis || kJis ? ascii_copy_text(k, s + i, end - i, q)
                                                  : ascii_copy(k, s + i, end - i, q);
          if (a == 0) { stop = true; break; }
          if (F == kFormJis) mode = TableWriter::kAscii;
          p = q + a;
          i += a;
          continue;
        }
        // Every character read from a table takes two bytes for its index
        // (a one-byte kana's entry is the same for every second byte): the
        // last byte of the source is the plain steps'.
        if (i + 1 >= n) { stop = true; break; }
        const unsigned c = s[i + 1];
        uint32_t e;
        if (kJis) {
          if ((b | c) & 0x80) { stop = true; break; }  // 8-bit bytes are the plain steps'
          e = r.pairs[b << 7 | c];
        } else {
          e = r.pairs[(b - 0x80) << 8 | c];
        }
        if (e == 0 || !TableWriter::put_entry<F, Family>(out[scalar_of(e)], tags, mode, p)) { stop = true; break; }
        // A branch, not i += in_len(e): predicted, it lets the next
        // look-ups start before this one has come back.
        if (!kJis && __builtin_expect(utf8_table::in_len(e) != 2, 0)) {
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
