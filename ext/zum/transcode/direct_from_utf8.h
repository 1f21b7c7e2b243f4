// The direct runs out of UTF-8: ASCII and two- and three-byte sequences
// decoded inline and written through the writer's flat table, in one loop
// that does not leave at each switch between ASCII and the rest, for as long
// as nothing needs the loop's own treatment. Where the instruction-set level
// has a vector kernel (from_utf8_kernels.h) it takes ASCII and the pairs; the
// steps here take what it stops before, and the text's last bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ascii_span.h"
#include "jis_escape.h"
#include "transcode.h"
#include "unicode_readers.h"
#include "unicode_writers.h"
#include "from_utf8_kernels.h"

namespace zum_transcode {

// The bytes of the byte codes' runs, one form each (a template argument, so
// that no character asks which form it is written in), with the writer's
// tags and, for JIS, the set in force kept exactly as put() keeps them.
class Utf8DirectRun {
 public:
  // Source bytes between two checks of the room left (the writer's
  // direct_room): more than the writer's kDirectBlock, since each block
  // costs a kernel call, whose set-up and whose last characters before the
  // block's end (taken by narrower steps) took a tenth of the time with
  // 1 KiB blocks.
  static constexpr size_t kBlock = 16384;

  // From i on: ASCII when `ascii` (no line ends are treated), and the
  // well-formed two- and three-byte characters that the writer takes (no
  // half-width kana while they are composed); returns where the first other
  // one starts, having written those before it.
  static size_t run(const unsigned char *s, size_t n, size_t i, TableWriter &w, Sink *sink, bool compose,
                    bool ascii) {
    const bool family = w.count_ > 1;
    switch (w.form_) {
      case kFormEuc: return family ? go<kFormEuc, true>(s, n, i, w, sink, compose, ascii)
                                   : go<kFormEuc, false>(s, n, i, w, sink, compose, ascii);
      case kFormSjis: return family ? go<kFormSjis, true>(s, n, i, w, sink, compose, ascii)
                                    : go<kFormSjis, false>(s, n, i, w, sink, compose, ascii);
      default: return family ? go<kFormJis, true>(s, n, i, w, sink, compose, ascii)
                             : go<kFormJis, false>(s, n, i, w, sink, compose, ascii);
    }
  }

 private:
  // Source bytes a kernel reads at once, at most: with fewer left (a short
  // text, the end of a long one) it would take nothing, and the steps here
  // go on without calling it at every character.
  static constexpr size_t kKernelBytes = 64;

  // The length of the ASCII prefix of s[0, n) that holds no byte of JIS's
  // escapes and shifts (ESC, SO, SI).
  static size_t jis_clean(const unsigned char *s, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      if (const uint64_t found = ascii_detail::text_stops(ascii_detail::load8(s + i))) {
        return i + ascii_detail::first_high(found);
      }
    }
    for (; i < n && s[i] != zum_codec::kEsc && s[i] != zum_codec::kShiftOut && s[i] != zum_codec::kShiftIn; ++i) {
    }
    return i;
  }

  // The scalar of the well-formed UTF-8 character of at most three bytes at
  // s[i, n), or 0 (none, or one the plain steps read).
  static uint32_t next_scalar(const unsigned char *s, size_t n, size_t i) {
    if (i >= n) return 0;
    const unsigned b = s[i];
    if (b < 0x80) return b;
    if (b >= 0xC2 && b <= 0xDF && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) return (b & 0x1F) << 6 | (s[i + 1] & 0x3F);
    if ((b & 0xF0) == 0xE0 && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
      const uint32_t u = (b & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F);
      return u < 0x800 || (u >= 0xD800 && u <= 0xDFFF) ? 0 : u;
    }
    return 0;
  }

  template <Form F, bool Family>
  static size_t go(const unsigned char *s, size_t n, size_t i, TableWriter &w, Sink *sink, bool compose,
                   bool ascii) {
    using Mode = TableWriter::Mode;
    const uint32_t *const table = w.direct_;
    unsigned tags = w.tags_;
    Mode mode = w.mode_;
    const Utf8RunKernel kernel = isa_kernels().utf8_run;
    while (i < n) {
      const size_t block = n - i < kBlock ? n - i : kBlock;
      ensure(sink, TableWriter::direct_room(F, block));
      unsigned char *const start = sink->ptr + sink->len;
      unsigned char *p = start;
      const unsigned char *const room = sink->ptr + sink->cap;
      // A character may run up to two bytes past the block, which the room
      // asked for covers (TableWriter::direct_room).
      const size_t end = i + block;
      uint32_t u = 0;  // the character that ends the block early, or 0
      while (i < end) {
        if (kernel != nullptr && n - i >= kKernelBytes) {
          // ASCII and the pairs of kanji and kana in vectors, for as long as
          // they come in any order; the character the kernel stops before
          // takes the steps below.
          const Utf8PairRun run{table, F, Family, compose, ascii, tags};
          Utf8RunState st{0, 0, static_cast<int>(mode)};
          kernel(s + i, n - i, end - i, p, static_cast<size_t>(room - p), run, st);
          i += st.in;
          p += st.out;
          mode = static_cast<Mode>(st.set);
          if (i >= end) break;
        }
        const unsigned b = s[i];
        if (b < 0x80) {
          if (!ascii) break;
          size_t a = ascii_span(s + i, end - i);
          if (F == kFormJis) {
            a = jis_clean(s + i, a);
            if (a == 0) break;
            if (mode != TableWriter::kAscii) {
              TableWriter::put_designation(TableWriter::kAscii, p);
              mode = TableWriter::kAscii;
            }
          }
          if (a <= 32 && n - i >= 32 && static_cast<size_t>(room - p) >= 32) {
            std::memcpy(p, s + i, 32);  // a short run in two stores, past its end within the room
          } else {
            std::memcpy(p, s + i, a);
          }
          p += a;
          i += a;
          continue;
        }
        size_t len;
        if ((b & 0xF0) == 0xE0 && i + 2 < n) {
          const unsigned c1 = s[i + 1], c2 = s[i + 2];
          if (((c1 & 0xC0) ^ 0x80) | ((c2 & 0xC0) ^ 0x80)) break;
          u = (b & 0x0F) << 12 | (c1 & 0x3F) << 6 | (c2 & 0x3F);
          if (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF)) { u = 0; break; }  // overlong or a surrogate
          len = 3;
        } else if (b >= 0xC2 && b <= 0xDF && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
          u = (b & 0x1F) << 6 | (s[i + 1] & 0x3F);
          len = 2;
        } else {
          break;
        }
        if (compose && zum_codec::is_kana_scalar(u)) { u = 0; break; }
        if (!TableWriter::put_entry<F, Family>(table[u], tags, mode, p)) break;  // put() decides it
        i += len;
        u = 0;
      }
      sink->len += static_cast<size_t>(p - start);
      w.tags_ = tags;
      w.mode_ = mode;
      if (i < end) {
        // A character of the flat table's exceptions (put() alone knows it)
        // goes through put(); anything else is the plain step's.
        if (u == 0 || !w.put(u, sink)) return i;
        i += u < 0x800 ? 2 : 3;
        // A scalar held back (か before a possible semi-voiced mark) is
        // written alone here when the next one cannot join it; else the
        // plain steps take the pair.
        if (w.holding()) {
          if (!w.settles_before(next_scalar(s, n, i))) return i;
          w.settle(sink);
        }
        tags = w.tags_;
        mode = w.mode_;
      }
    }
    return i;
  }
};

// From i on, the characters that go straight across (see Utf8DirectRun::run);
// into UTF-8, the well-formed two- and three-byte ones.
template <class W>
size_t direct_from_utf8(const unsigned char *s, size_t n, size_t i, W &writer, Sink *sink, bool compose,
                        bool ascii) {
  if constexpr (std::is_same_v<W, TableWriter>) {
    return Utf8DirectRun::run(s, n, i, writer, sink, compose, ascii);
  } else {
    while (i + 1 < n) {
      const unsigned b = s[i], c1 = s[i + 1];
      uint32_t u;
      size_t len;
      if (b >= 0xC2 && b <= 0xDF && (c1 & 0xC0) == 0x80) {
        u = (b & 0x1F) << 6 | (c1 & 0x3F);
        len = 2;
      } else if ((b & 0xF0) == 0xE0 && i + 2 < n && (c1 & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
        u = (b & 0x0F) << 12 | (c1 & 0x3F) << 6 | (s[i + 2] & 0x3F);
        len = 3;
        if (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF)) break;  // overlong or a surrogate
      } else {
        break;
      }
      if (compose && zum_codec::is_kana_scalar(u)) break;
      if (!writer.put(u, sink)) break;
      i += len;
    }
    return i;
  }
}

}  // namespace zum_transcode
