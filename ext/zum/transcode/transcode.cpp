// The transcoding loop: reader and writer joined by a template per kind, so
// a character passes from one to the other without an indirect call. Runs of
// ASCII go across in bulk; line ends and half-width kana are treated between
// reading and writing.
#include "transcode.h"

#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "direct_between_codes.h"
#include "direct_from_utf8.h"
#include "direct_to_utf8.h"
#include "kana_composition.h"
#include "unicode_readers.h"
#include "unicode_writers.h"

namespace zum_transcode {
namespace {

// A JIS X 0208 character of the composition table as its scalar, read as
// EUC-JP reads it.
uint32_t scalar_of(zum_codec::RowCell rc) {
  const uint32_t lead = zum_unicode::kSingleBytes[zum_unicode::kTabEucJp][rc.row | 0x80];
  return zum_unicode::kReaderRows[lead & 0xFFFFFF][rc.cell | 0x80];
}

// The length of the run at s (at most n bytes) of ASCII bytes other than
// the stop bytes; eight bytes a step.
class AsciiRun {
 public:
  explicit AsciiRun(std::initializer_list<unsigned> stops) {
    for (unsigned c : stops) {
      if (c < 0x80) { stop_[count_] = c; pattern_[count_++] = kOnes * c; }
    }
  }

  size_t operator()(const unsigned char *s, size_t n) const {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t w;
      std::memcpy(&w, s + i, 8);
      uint64_t found = w & kHigh;
      for (int k = 0; k < count_; ++k) found |= zero_bytes(w ^ pattern_[k]);
      if (found) return i + (__builtin_ctzll(found) >> 3);
    }
    for (; i < n && s[i] < 0x80 && !is_stop(s[i]); ++i) {
    }
    return i;
  }

  bool is_stop(unsigned c) const {
    for (int k = 0; k < count_; ++k) {
      if (stop_[k] == c) return true;
    }
    return false;
  }

 private:
  static constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  // High bit set in each byte of x that is zero (exact for the lowest such byte).
  static uint64_t zero_bytes(uint64_t x) { return (x - kOnes) & ~x & kHigh; }

  unsigned stop_[5] = {};
  uint64_t pattern_[5] = {};
  int count_ = 0;
};

template <class R, class W>
class Loop {
 public:
  Loop(const Request &q, Sink *sink, R reader, W writer)
      : q_(q), sink_(sink), reader_(reader), writer_(writer),
        compose_(q.flags & kComposeKana),
        runs_(!(q.flags & kPlainPath) && ascii_as_is(q.reader) && writer_.ascii_as_is()) {}

  // Bytes that end an ASCII run: those of the escapes and shifts of JIS, and
  // the line ends that are treated.
  AsciiRun ascii_stops() const {
    const bool newline = q_.flags & (kNewlineLf | kNewlineCrlf);
    const bool jis = R::kStateful || writer_.jis_form();
    return AsciiRun{jis ? 0x1Bu : 0x80u, jis ? 0x0Eu : 0x80u, jis ? 0x0Fu : 0x80u, newline ? 0x0Du : 0x80u,
                    (q_.flags & kNewlineCrlf) ? 0x0Au : 0x80u};
  }

  // True when, from the state a conversion starts in, the whole source is
  // ASCII that passes across as it is (no byte of ascii_stops), so that the
  // result is the source itself and nothing more; *tags then gets the
  // result's tags. Reads no byte twice and writes nothing.
  bool copies_whole(unsigned *tags) const {
    if (!runs_ || !reader_.ascii_state() || !writer_.ascii_state()) return false;
    if (ascii_stops()(q_.src, q_.len) != q_.len) return false;
    *tags = writer_.tags();
    return true;
  }

  // run() from carry's state and place, the inserted scalars written first;
  // carry gets the state of a stop at a character (kUnwritable, kUndefined).
  Outcome run_on(Carry *carry) {
    size_t from = 0;
    if (carry->held) {
      reader_.restore(*carry, q_.len);
      writer_.restore(*carry);
      after_cr_ = carry->after_cr && (q_.flags & (kNewlineLf | kNewlineCrlf));
      from = carry->at < q_.len ? carry->at : q_.len;
      for (size_t k = 0; k < carry->insert_len; ++k) {
        if (!writer_.put(carry->insert[k], sink_)) return error(kUnwritable, from, 0, 0, carry->insert[k]);
      }
    }
    const Outcome o = run(from);
    carry->held = o.status == kUnwritable || o.status == kUndefined;
    if (carry->held) {
      // At such a stop nothing is held back: the kana held before the
      // character have been written or flushed.
      carry->at = o.offset + o.length;
      carry->after_cr = after_cr_;
      reader_.save(carry);
      writer_.save(carry);
    }
    return o;
  }

  Outcome run(size_t from = 0) {
    const unsigned char *s = q_.src;
    const size_t n = q_.len;
    const unsigned flags = q_.flags;
    const bool newline = flags & (kNewlineLf | kNewlineCrlf);
    const AsciiRun ascii_run = ascii_stops();
    const bool runs = runs_;
    // Out of UTF-8 into the byte codes the direct runs take ASCII as well.
    const bool direct_ascii = std::is_same_v<R, Utf8Reader> && std::is_same_v<W, TableWriter> &&
                              !(flags & (kNewlineLf | kNewlineCrlf));
    size_t i = from;
    size_t block_end = next_block_end(from);
    while (i < n) {
      if (i >= block_end) {
        if (!q_.pause->go_on(q_.pause->ctx)) return error(kStopped, i, 0, 0, 0);
        block_end = next_block_end(i);
      }
      // The runs read no further than the block's end: each stops before a
      // character that would cross it, which the plain step below then reads.
      const size_t lim = block_end;
      if (runs && pending_ == 0 && !after_cr_ && !writer_.holding()) {
        if constexpr (kToUtf8) {
          // ASCII and pairs in one run, but for the line ends when they are treated.
          const size_t next = direct_to_utf8(s, lim, i, reader_, sink_, compose_, !newline);
          if (next != i) { i = next; continue; }
        } else if constexpr (kBetweenCodes) {
          const size_t next = ByteDirectRun::run(s, lim, i, reader_, writer_, sink_, compose_, !newline);
          if (next != i) { i = next; continue; }
        }
        if (s[i] < 0x80 && reader_.ascii_state() && writer_.ascii_state() && !direct_ascii) {
          const size_t run = ascii_run(s + i, lim - i);
          if (run) {
            ensure(sink_, run);
            std::memcpy(sink_->ptr + sink_->len, s + i, run);
            sink_->len += run;
            i += run;
            continue;
          }
        } else {
          const size_t next = direct_run(s, lim, i);
          if (next != i) { i = next; continue; }
        }
      }
      const Step st = reader_.step(s, n, i);
      switch (st.kind) {
        case kStepChar:
          if (!take(st.scalar, i, st.length)) return error(kUnwritable, fail_offset_, fail_length_, 0, fail_scalar_);
          // The second scalar of a code for two: a combining mark, which no
          // treatment changes.
          if (st.second != 0 && !write(st.second, i, st.length)) {
            return error(kUnwritable, fail_offset_, fail_length_, 0, fail_scalar_);
          }
          break;
        case kStepNone: break;
        case kStepInvalid:
        case kStepUndefined: {
          const bool invalid = st.kind == kStepInvalid;
          if (!flush()) return error(kUnwritable, fail_offset_, fail_length_, 0, fail_scalar_);
          writer_.settle(sink_);  // a held scalar never joins what replaces the bytes
          after_cr_ = false;
          if (!(flags & (invalid ? kReplaceInvalid : kReplaceUndefined))) {
            return error(invalid ? kInvalid : kUndefined, i, st.length, st.readagain, 0);
          }
          replace();
          break;
        }
      }
      i += st.length;
    }
    if (!flush()) return error(kUnwritable, fail_offset_, fail_length_, 0, fail_scalar_);
    writer_.finish(sink_);
    return error(kDone, 0, 0, 0, 0);
  }

 private:
  // The characters from i on that need none of take()'s treatment (no line
  // end, no half-width kana to compose, nothing held) and that the reader
  // reads and the writer writes without error, passed straight across; returns
  // where the first other one starts. Anything else is left to the plain
  // step, which then meets exactly the state it would have met.
  size_t direct_run(const unsigned char *s, size_t n, size_t i) {
    if constexpr (std::is_same_v<R, Utf8Reader>) {
      return direct_from_utf8(s, n, i, writer_, sink_, compose_,
                              !(q_.flags & (kNewlineLf | kNewlineCrlf)));
    }
    return i;  // into UTF-8 and between the byte codes: taken before the ASCII runs
  }

  // Where the block that starts at i ends: the source's end without a pause hook.
  size_t next_block_end(size_t i) const {
    if (q_.pause == nullptr || q_.len - i <= q_.pause->every) return q_.len;
    return i + q_.pause->every;
  }

  // Whether code r reads ASCII as it is (all but Shift_JIS-2004, whose 5C is
  // YEN SIGN): else no bulk run reads it.
  static bool ascii_as_is(Reader r) {
    const int c = reader_code(r);
    return kCodes[c].table == kTableNone || (zum_unicode::kAsciiAsIs >> c & 1);
  }

  static constexpr bool kToUtf8 = std::is_same_v<W, Utf8Writer> && !std::is_same_v<R, Utf8Reader>;
  static constexpr bool kBetweenCodes = std::is_same_v<W, TableWriter> && !std::is_same_v<R, Utf8Reader>;

  Outcome error(Status status, size_t offset, size_t length, size_t again, uint32_t u) {
    return {status, offset, length, again, u, reader_.state_offset(), writer_.tags()};
  }

  void replace() {
    for (size_t k = 0; k < q_.replacement_len; ++k) writer_.put(q_.replacement[k], sink_);
  }

  // Writes u, read from the source at offset; false when the writer has no
  // place for it and the caller does not want it replaced.
  bool write(uint32_t u, size_t offset, size_t length) {
    if (writer_.put(u, sink_)) return true;
    if (q_.flags & kReplaceUndefined) { replace(); return true; }
    fail_offset_ = offset;
    fail_length_ = length;
    fail_scalar_ = u;
    return false;
  }

  // The held kana, alone.
  bool flush() {
    if (pending_ == 0) return true;
    const uint32_t k = pending_;
    pending_ = 0;
    return write(scalar_of(zum_codec::kana_forms(zum_codec::kana_byte(k)).full), pending_offset_, pending_length_);
  }

  bool take(uint32_t u, size_t offset, size_t length) {
    if (q_.flags & (kNewlineLf | kNewlineCrlf)) {
      if (u == 0x0D || u == 0x0A) {
        if (!flush()) return false;
        const bool skip = u == 0x0A && after_cr_;
        after_cr_ = u == 0x0D;
        if (skip) return true;
        if ((q_.flags & kNewlineCrlf) && !write(0x0D, offset, length)) return false;
        return write(0x0A, offset, length);
      }
      after_cr_ = false;
    }
    if (!compose_) return write(u, offset, length);
    const bool kana = zum_codec::is_kana_scalar(u);
    if (pending_ != 0) {
      const zum_codec::RowCell joined =
          zum_codec::compose_kana(zum_codec::kana_byte(pending_), kana ? zum_codec::kana_byte(u) : -1);
      if (joined.row != 0) {
        pending_ = 0;
        return write(scalar_of(joined), pending_offset_, offset + length - pending_offset_);
      }
      if (!flush()) return false;
    }
    if (!kana) return write(u, offset, length);
    const int k = zum_codec::kana_byte(u);
    if (!zum_codec::kana_takes_mark(k)) return write(scalar_of(zum_codec::kana_forms(k).full), offset, length);
    pending_ = u;
    pending_offset_ = offset;
    pending_length_ = length;
    return true;
  }

  const Request &q_;
  Sink *sink_;
  R reader_;
  W writer_;
  const bool compose_;  // half-width kana are composed
  const bool runs_;     // the bulk runs may be taken: not the plain path, and ASCII as it is both ways
  uint32_t pending_ = 0;  // a half-width kana that a voiced mark may follow
  size_t pending_offset_ = 0, pending_length_ = 0;
  bool after_cr_ = false;
  size_t fail_offset_ = 0, fail_length_ = 0;
  uint32_t fail_scalar_ = 0;
};

// fn(loop) for the loop of q's reader and writer.
template <class R, class Fn>
auto with_writer(const Request &q, Sink *sink, R reader, Fn fn) {
  if (q.writer == kWriteUtf8) {
    Loop<R, Utf8Writer> loop(q, sink, reader, Utf8Writer());
    return fn(loop);
  }
  Loop<R, TableWriter> loop(q, sink, reader, TableWriter(q.writer, q.flags));
  return fn(loop);
}

// The reader of a code is its kind of table's; a family's own reader (JIS)
// reads its first member with what its last member adds.
template <class Fn>
auto with_loop(const Request &q, Sink *sink, Fn fn) {
  const ReaderPlan &plan = kPlans.readers[q.reader];
  switch (plan.table) {
    case kTableJis: return with_writer(q, sink, JisReader(plan.index, plan.more, plan.microsoft), fn);
    case kTableBytes: return with_writer(q, sink, TableReader(plan.index), fn);
    default: return with_writer(q, sink, Utf8Reader(), fn);
  }
}

}  // namespace

size_t output_bound(Reader, Writer writer, size_t len, size_t replacement_len) {
  // Per source byte: a JIS writer may switch sets around every character
  // (ESC $ B and two bytes for one half-width kana byte composed), others write
  // at most three bytes (a one-byte kana as UTF-8, a CR as CR LF, a
  // two-byte UTF-8 letter as a JIS X 0212 triple). A replacement writes its
  // scalars for as little as one byte.
  const bool jis = kPlans.writers[writer].family == kFamilyJis;
  const size_t per_char = jis ? 5 : 4;
  size_t per_byte = per_char;
  if (replacement_len > 0) {
    if (replacement_len > (SIZE_MAX / 2) / per_char) return SIZE_MAX;
    per_byte = per_char * replacement_len + 1;
  }
  if (len > (SIZE_MAX / 2 - 16) / per_byte) return SIZE_MAX;
  return len * per_byte + 16;
}

Outcome transcode(const Request &q, Sink *sink) {
  return with_loop(q, sink, [](auto &loop) { return loop.run(); });
}

Outcome transcode_on(const Request &q, Sink *sink, Carry *carry) {
  return with_loop(q, sink, [carry](auto &loop) { return loop.run_on(carry); });
}

bool may_cut_after_line_end(const Request &q, size_t known, size_t cut) {
  const ReaderPlan &plan = kPlans.readers[q.reader];
  switch (plan.table) {
    case kTableJis: return JisReader(plan.index, plan.more, plan.microsoft).ascii_at_line_end(q.src, q.len, known, cut);
    case kTableBytes: return cut < 2 || !TableReader(plan.index).reads_past_line_end(q.src[cut - 2]);
    default: return true;  // UTF-8 reads a line end as itself, also where a sequence wants more
  }
}

bool transcodes_to_itself(const Request &q, unsigned *tags) {
  return with_loop(q, nullptr, [tags](auto &loop) { return loop.copies_whole(tags); });
}

}  // namespace zum_transcode
