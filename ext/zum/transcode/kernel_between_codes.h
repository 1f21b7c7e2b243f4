// The long regular stretches between EUC-JP, Shift_JIS and ISO-2022-JP (and
// their kin of the same layout) through the core's block kernels
// (decode/kernels/, the level chosen as the core chooses it): ASCII and
// JIS X 0208 pairs a whole vector at a time, the escapes of JIS between
// them. The kernels know the layouts, not the tables: they are given the
// map of the pairs that go across unchanged (regular_cells.h), in the
// source's own bytes, and stop before the first pair it lacks, converting
// and checking in one pass, from the source straight into the sink. That
// character, and anything else a kernel stops at (a kana byte, a stray
// byte, an escape it does not take, the end of a block), is left to the
// direct runs and the plain steps, which then meet exactly the state they
// would have met; the kernels go on after them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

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
    // ISO-2022-JP-2004 refuses ESC ( J and ESC $ @: the kernels stop there,
    // and the pairs are those of ESC $ B alone.
    b_only_ = reader.x0213();
  }

  bool usable() const { return usable_; }

  // From i on, the stretch the kernels carry; returns where it ends, having
  // written it and kept the writer's set (JIS output) and the reader's
  // escapes (JIS input) as the plain steps would.
  template <class R>
  size_t run(const unsigned char *s, size_t n, size_t i, R &reader, TableWriter &w, Sink *sink) {
    if (!usable_ || n - i < kMinRun) return i;
    if (map_ == nullptr || map_tags_ != w.tags_) {
      const CellSource src{layout_, {pairs_[0], pairs_[1]}, w.direct_, w.form_, w.count_ > 1, w.tags_, b_only_};
      map_ = RegularCellMaps::of(src);
      map_tags_ = w.tags_;
      if (map_ == nullptr) return i;
    }
    // The kernels take ASCII too, in the same pass, so a stretch goes to
    // them whole, a chunk at a time.
    for (;;) {
      if (n - i < kMinRun) return i;
      const size_t len = n - i < kChunk ? n - i : kChunk;
      size_t taken;
      if constexpr (std::is_same_v<R, JisReader>) {
        if (!reader.ascii_state() && !reader.kanji()) return i;  // the kana set is the plain steps'
        taken = from_jis(s + i, len, reader.kanji(), w, sink);
        if (taken != 0) follow_escapes(s, n, i, taken, reader);
      } else {
        taken = from_eight_bit(s + i, len, w, sink);
      }
      i += taken;
      // Stopped before the end of its chunk (more than the last blocks it
      // leaves): at something it does not take.
      if (taken + kSlack < len || taken == 0) return i;
    }
  }

 private:
  // Source bytes a kernel call is given at most: the room it needs is made
  // a chunk at a time.
  static constexpr size_t kChunk = 8192;
  // Bytes past its count that a kernel may store (a whole block and an escape).
  static constexpr size_t kSlack = 64 + 8;

  void choose(const TableWriter &w, bool ascii) {
    const IsaKernels &level = isa_kernels();
    k_ = &level.block->checked;
    // Line ends that are treated go through the plain steps, as do
    // sources whose tables could not be made.
    usable_ = ascii && w.direct_ != nullptr && pairs_[0] != nullptr &&
              (layout_ != PairLayout::kJis || pairs_[1] != nullptr) && !w.writes_sequences();
    if (!usable_) return;
    const bool jis_out = w.form_ == kFormJis;
    const bool sjis_out = w.form_ == kFormSjis;
    switch (layout_) {
      case PairLayout::kEuc: usable_ = jis_out ? k_->to_jis[0] != nullptr : k_->mixed[0][sjis_out] != nullptr; break;
      case PairLayout::kSjis: usable_ = jis_out ? k_->to_jis[1] != nullptr : k_->mixed[1][sjis_out] != nullptr; break;
      default: usable_ = !jis_out && k_->jis_in[sjis_out] != nullptr; break;
    }
  }

  static StopBytes stops() { return StopBytes{{0x1B, 0x1B, 0x1B}}; }  // no byte besides ESC, SO and SI acts

  static unsigned char *room_for(Sink *sink, size_t need, size_t &room) {
    ensure(sink, need + kSlack);
    room = sink->cap - sink->len;
    return sink->ptr + sink->len;
  }

  // EUC-JP or Shift_JIS pairs and ASCII at s[0, len) into the writer's
  // form at the sink; the input bytes taken.
  size_t from_eight_bit(const unsigned char *s, size_t len, TableWriter &w, Sink *sink) {
    const bool sjis_in = layout_ == PairLayout::kSjis;
    size_t room;
    if (w.form_ == kFormJis) {
      unsigned char *o = room_for(sink, 2 * len + 64, room);
      JisOut st{jis_charset(w.mode_), 0, 1, zum_codec::JisSet::kAscii, zum_codec::JisSet::kKanji1983, 0};
      const size_t t = k_->to_jis[sjis_in](s, len, o, room, stops(), *map_, st);
      sink->len += st.written;
      if (st.charset == 0) w.mode_ = TableWriter::kAscii;
      else if (st.charset == 1) w.mode_ = TableWriter::kKanji;
      return t;
    }
    unsigned char *o = room_for(sink, len, room);
    const size_t t = k_->mixed[sjis_in][w.form_ == kFormSjis](s, len, o, room, stops(), *map_);
    sink->len += t;
    return t;
  }

  static int jis_charset(TableWriter::Mode m) { return m == TableWriter::kAscii ? 0 : m == TableWriter::kKanji ? 1 : 2; }

  // JIS into EUC-JP or Shift_JIS at the sink (never longer than the input).
  size_t from_jis(const unsigned char *s, size_t len, bool kanji, TableWriter &w, Sink *sink) {
    size_t room;
    unsigned char *o = room_for(sink, len, room);
    JisRun r{kanji, 0, 0};
    const size_t taken = k_->jis_in[w.form_ == kFormSjis](s, len, o, room, stops(), *map_, r);
    sink->len += r.written;
    return taken;
  }

  // The reader takes the last escape of the stretch s[i, i + taken), as its
  // step would have: the set in force and where its escape stands.
  static void follow_escapes(const unsigned char *s, size_t n, size_t i, size_t taken, JisReader &reader) {
    const void *last = memrchr(s + i, 0x1B, taken);
    if (last != nullptr) reader.take_escape(s, n, static_cast<size_t>(static_cast<const unsigned char *>(last) - s));
  }

  PairLayout layout_;
  const uint32_t *pairs_[2];
  const CheckedKernels *k_ = nullptr;
  bool usable_ = false;
  bool b_only_ = false;
  const PairMap *map_ = nullptr;
  unsigned map_tags_ = 0;
};

}  // namespace zum_transcode
