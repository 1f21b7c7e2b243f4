// The long regular stretches between EUC-JP, Shift_JIS and ISO-2022-JP (and
// their kin of the same layout) through the core's block kernels
// (decode/kernels/, the level chosen as the core chooses it): ASCII and
// JIS X 0208 pairs a whole vector at a time, the escapes of JIS between
// them. The kernels know the layouts, not the tables: every stretch they
// convert is checked, in EUC-JP form (the source, or what the kernel made of
// it), against the map of the pairs that go across unchanged
// (regular_cells.h), and cut before the first pair the map lacks. That
// character, and anything else the kernel stops at (a kana byte, a stray
// byte, an escape it does not take, the end of a block), is left to the
// direct runs and the plain steps, which then meet exactly the state they
// would have met; the kernels go on after them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "ascii_span.h"
#include "block_kernels.h"
#include "isa.h"
#include "direct_to_utf8.h"
#include "regular_cells.h"
#include "shift_jis.h"
#include "transcode.h"
#include "unicode_readers.h"
#include "unicode_writers.h"

namespace zum_transcode {

class KernelRun {
 public:
  // Input left below which the kernels are left out: entering them costs
  // more than a line or two gains (as in the core's fast paths).
  static constexpr size_t kMinRun = 128;

  KernelRun(const TableReader &reader, const TableWriter &w, bool compose, bool ascii)
      : layout_(reader.kind == zum_unicode::kTabShiftJis || reader.kind == zum_unicode::kTabWindows31j
                    ? PairLayout::kSjis
                    : PairLayout::kEuc) {
    pairs_[0] = utf8_table::of(reader, compose);
    pairs_[1] = nullptr;
    choose(w, ascii);
  }

  KernelRun(const JisReader &reader, const TableWriter &w, bool compose, bool ascii) : layout_(PairLayout::kJis) {
    pairs_[0] = utf8_table::of(reader, false, compose);
    pairs_[1] = utf8_table::of(reader, true, compose);
    choose(w, ascii);
    // The kernels take ESC ( J and ESC $ @, which ISO-2022-JP-2004 refuses.
    if (reader.x0213()) usable_ = false;
  }

  bool usable() const { return usable_; }

  // From i on, the stretch the kernels carry; returns where it ends, having
  // written it and kept the writer's set (JIS output) and the reader's
  // escapes (JIS input) as the plain steps would.
  template <class R>
  size_t run(const unsigned char *s, size_t n, size_t i, R &reader, TableWriter &w, Sink *sink) {
    if (!usable_ || n - i < kMinRun) return i;
    if (map_ == nullptr || map_tags_ != w.tags_) {
      const CellSource src{layout_, {pairs_[0], pairs_[1]}, w.direct_, w.form_, w.count_ > 1, w.tags_};
      map_ = RegularCellMaps::of(src);
      map_tags_ = w.tags_;
      if (map_ == nullptr) return i;
    }
    // After a long ASCII run the kernels get a short chunk, so that the next
    // long run goes to the ASCII copy again (text that is mostly ASCII);
    // after others, chunks twice as long each time, up to kChunk.
    size_t chunk = kChunk;
    for (;;) {
      if (n - i < kMinRun) return i;
      const size_t ascii = copy_ascii(s + i, n - i, reader, w, sink);
      i += ascii;
      chunk = ascii >= kLongAscii ? kShortChunk : chunk * 2 < kChunk ? chunk * 2 : kChunk;
      if (n - i < kMinRun) return i;
      const size_t len = n - i < chunk ? n - i : chunk;
      size_t taken;
      if constexpr (std::is_same_v<R, JisReader>) {
        if (!reader.ascii_state() && !reader.kanji()) return i;  // the kana set is the plain steps'
        taken = from_jis(s + i, len, reader.kanji(), w, sink);
        if (taken != 0) follow_escapes(s, n, i, taken, reader);
      } else if (layout_ == PairLayout::kEuc) {
        taken = from_euc(s + i, len, w, sink);
      } else {
        taken = from_sjis(s + i, len, w, sink);
      }
      i += taken;
      // Stopped before the end of its chunk (more than the last blocks it
      // leaves): at something it does not take.
      if (taken + kSlack < len || taken + ascii == 0) return i;
    }
  }

 private:
  // Source bytes a kernel call is given at most; SJIS and JIS sources are
  // converted into a scratch block of this size first.
  static constexpr size_t kChunk = 8192;
  static constexpr size_t kShortChunk = 128;
  // An ASCII run at least this long goes through the transcoder's ASCII
  // copy, one pass, where the kernels between two codes take several.
  static constexpr size_t kLongAscii = 128;
  // Bytes past its count that a kernel may store (a whole block and an escape).
  static constexpr size_t kSlack = 64 + 8;

  void choose(const TableWriter &w, bool ascii) {
    const IsaKernels &level = isa_kernels();
    k_ = level.block;
    check_ = level.regular;
    level_ascii_ = level.ascii;
    // Line ends that are treated go through the plain steps, as do
    // sources whose tables could not be made.
    usable_ = ascii && w.direct_ != nullptr && pairs_[0] != nullptr &&
              (layout_ != PairLayout::kJis || pairs_[1] != nullptr);
    if (!usable_) return;
    const bool jis_out = w.form_ == kFormJis;
    switch (layout_) {
      case PairLayout::kEuc: usable_ = jis_out ? k_->to_jis[0] != nullptr : k_->mixed[0][w.form_ == kFormSjis] != nullptr; break;
      case PairLayout::kSjis: usable_ = k_->mixed[1][0] != nullptr && (!jis_out || k_->to_jis[0] != nullptr); break;
      default: usable_ = !jis_out && k_->jis_in[0] != nullptr && k_->mixed[0][1] != nullptr; break;
    }
  }

  // The ASCII run at s, as the direct runs copy it (after ESC ( B where JIS
  // output has another set; a JIS source only in its ASCII set, and in JIS
  // ESC, SO and SI end it); its length.
  template <class R>
  size_t copy_ascii(const unsigned char *s, size_t n, const R &reader, TableWriter &w, Sink *sink) {
    constexpr bool kJisIn = std::is_same_v<R, JisReader>;
    if (s[0] >= 0x80 || !reader.ascii_state()) return 0;
    const bool text = kJisIn || w.form_ == kFormJis;
    if (text && (s[0] == 0x1B || (s[0] & 0xFE) == 0x0E)) return 0;
    const size_t len = n < kChunk ? n : kChunk;
    size_t room;
    unsigned char *o = room_for(sink, len + 3, room);
    unsigned char *q = o;
    if (w.form_ == kFormJis && w.mode_ != TableWriter::kAscii) {
      TableWriter::put_designation(TableWriter::kAscii, q);
      w.mode_ = TableWriter::kAscii;
    }
    const AsciiKernels &k = *level_ascii_;
    const size_t a = text ? ascii_copy_text(k, s, len, q) : ascii_copy(k, s, len, q);
    sink->len += static_cast<size_t>(q - o) + a;
    return a;
  }

  static StopBytes stops() { return StopBytes{{0x1B, 0x1B, 0x1B}}; }  // no byte besides ESC, SO and SI acts

  static unsigned char *room_for(Sink *sink, size_t need, size_t &room) {
    ensure(sink, need + kSlack);
    room = sink->cap - sink->len;
    return sink->ptr + sink->len;
  }

  // EUC-JP pairs and ASCII at e[0, len) into the writer's form at the sink;
  // the input bytes taken.
  size_t from_euc(const unsigned char *e, size_t len, TableWriter &w, Sink *sink) {
    const size_t ok = check_->prefix(e, len, *map_);
    return write_euc(e, ok, w, sink);
  }

  // e[0, ok) is regular EUC-JP: written in the writer's form.
  size_t write_euc(const unsigned char *e, size_t ok, TableWriter &w, Sink *sink) {
    size_t room;
    if (w.form_ == kFormJis) {
      unsigned char *o = room_for(sink, 2 * ok + 64, room);
      JisOut st{jis_charset(w.mode_), 0, 1, zum_codec::JisSet::kAscii, zum_codec::JisSet::kKanji1983, 0};
      const size_t t = k_->to_jis[0](e, ok, o, room, stops(), st);
      sink->len += st.written;
      if (st.charset == 0) w.mode_ = TableWriter::kAscii;
      else if (st.charset == 1) w.mode_ = TableWriter::kKanji;
      return t;
    }
    unsigned char *o = room_for(sink, ok, room);
    const size_t t = k_->mixed[0][w.form_ == kFormSjis](e, ok, o, room, stops());
    sink->len += t;
    return t;
  }

  static int jis_charset(TableWriter::Mode m) { return m == TableWriter::kAscii ? 0 : m == TableWriter::kKanji ? 1 : 2; }

  // Shift_JIS: made EUC-JP (the same length) in scratch, checked there.
  size_t from_sjis(const unsigned char *s, size_t len, TableWriter &w, Sink *sink) {
    if (w.form_ == kFormEuc) {
      size_t room;
      unsigned char *o = room_for(sink, len, room);
      const size_t m = k_->mixed[1][0](s, len, o, room, stops());
      const size_t ok = check_->prefix(o, m, *map_);
      sink->len += ok;
      return ok;
    }
    const size_t m = k_->mixed[1][0](s, len, scratch_, sizeof scratch_, stops());
    const size_t ok = check_->prefix(scratch_, m, *map_);
    if (w.form_ == kFormJis) return write_euc(scratch_, ok, w, sink);
    size_t room;
    std::memcpy(room_for(sink, ok, room), s, ok);  // regular pairs are written as they are
    sink->len += ok;
    return ok;
  }

  // JIS: made EUC-JP in the sink or in scratch, checked there; a check that
  // fails runs the kernel again on less room, which ends it before that
  // pair. The escapes the kernel takes and the reader does not (ESC ( H)
  // end it the same way, on less input.
  size_t from_jis(const unsigned char *s, size_t len, bool kanji, TableWriter &w, Sink *sink) {
    unsigned char *o;
    size_t room;
    if (w.form_ == kFormEuc) {
      o = room_for(sink, len, room);
    } else {
      o = scratch_;
      room = sizeof scratch_;
    }
    size_t limit = len;
    JisRun r{};
    size_t taken;
    for (;;) {
      r = JisRun{kanji, 0, 0};
      taken = k_->jis_in[0](s, limit, o, room, stops(), r);
      const size_t unread = check_->escape_h(s, taken);
      if (unread < taken) { limit = unread; continue; }
      const size_t ok = check_->prefix(o, r.written, *map_);
      if (ok < r.written) { room = ok; continue; }
      break;
    }
    if (w.form_ == kFormEuc) {
      sink->len += r.written;
      return taken;
    }
    write_sjis(scratch_, r.written, sink);
    return taken;
  }

  // The reader takes the last escape of the stretch s[i, i + taken), as its
  // step would have: the set in force and where its escape stands.
  static void follow_escapes(const unsigned char *s, size_t n, size_t i, size_t taken, JisReader &reader) {
    const void *last = memrchr(s + i, 0x1B, taken);
    if (last != nullptr) reader.take_escape(s, n, static_cast<size_t>(static_cast<const unsigned char *>(last) - s));
  }

  // Regular EUC-JP e[0, len) as Shift_JIS at the sink: the kernel, then
  // the end it leaves by the same arithmetic a pair at a time.
  void write_sjis(const unsigned char *e, size_t len, Sink *sink) {
    size_t room;
    unsigned char *o = room_for(sink, len, room);
    size_t t = k_->mixed[0][1](e, len, o, room, stops());
    while (t < len) {
      const unsigned b = e[t];
      if (b < 0x80) {
        o[t] = static_cast<unsigned char>(b);
        ++t;
        continue;
      }
      const int c1 = static_cast<int>(b & 0x7F), c2 = e[t + 1] & 0x7F;
      o[t] = static_cast<unsigned char>(zum_codec::sjis_lead_of(c1));
      o[t + 1] = static_cast<unsigned char>(zum_codec::sjis_trail_of(c1, c2));
      t += 2;
    }
    sink->len += len;
  }

  PairLayout layout_;
  const uint32_t *pairs_[2];
  const BlockKernels *k_ = nullptr;
  const RegularCheck *check_ = nullptr;
  const AsciiKernels *level_ascii_ = nullptr;
  bool usable_ = false;
  const RegularCells *map_ = nullptr;
  unsigned map_tags_ = 0;
  alignas(64) unsigned char scratch_[kChunk + kSlack];
};

}  // namespace zum_transcode
