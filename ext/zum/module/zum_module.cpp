// Ruby binding: registers module ZUM and turns Ruby strings into the bytes the
// core converts and back. The only file that includes ruby.h.
//
// Long conversions run without the GVL (without_gvl.cpp), so that other
// threads run meanwhile: ZUM.convert's transcoder keeps its state per call,
// and such calls run in parallel; ZUM.zum's core keeps its state in one
// process-wide record, and its calls take turns. It is not Ractor-safe and
// does not declare itself so.
#include <ruby.h>
#include <ruby/encoding.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "conv_state.h"
#include "conversion.h"
#include "detect_module.h"
#include "guess.h"
#include "huge_result.h"
#include "mime_word_scan.h"
#include "piece_transcode.h"
#include "registry_module.h"
#include "transcode.h"
#include "without_gvl.h"

// The file helpers, defined in files_binding.cpp.
void zum_define_file_helpers(VALUE native);

namespace {

// Small conversions write into this scratch buffer, always at hand in the
// cache, and their result is made from it at its exact size: one allocation
// per call instead of an oversized one cut down afterwards. Only conversions
// that hold the GVL throughout use it (those that release it have sources
// far longer than it holds), and no Ruby code runs while they convert, so
// one buffer serves them all.
constexpr size_t kScratchBytes = 4096;
unsigned char scratch[kScratchBytes];

// Where the conversion under way writes: lent memory (str is Qnil), which is
// the scratch buffer or this thread's buffer (thread_buffer.h), or the
// result string. The VALUE lives on the C stack of zum_convert, a GC root;
// this struct only lets the grow hook find it.
struct RubySink {
  VALUE str;
  unsigned char *lent;
  BeforeRaise *before_raise;  // tidied before anything here can raise (longjmp skips destructors)
};

// The memory a result of at most `cap` bytes is first written into: the
// scratch buffer, this thread's buffer (then also in *before_raise), or
// null for a result string of its own.
unsigned char *lend_for(size_t cap, BeforeRaise *before_raise) {
  if (cap <= kScratchBytes) return scratch;
  before_raise->lent = borrow_thread_buffer(cap);
  return before_raise->lent;
}

// The result string made from the first `len` bytes of lent memory, which
// goes back first: nothing in rb_str_new runs Ruby code that could borrow
// it, so its bytes are still there to copy.
VALUE string_from_lent(const unsigned char *lent, size_t len, long capa, BeforeRaise *before_raise) {
  before_raise->tidy();
  VALUE str = rb_str_new(nullptr, capa);
  std::memcpy(RSTRING_PTR(str), lent, len);
  return str;
}

// Lengthens the output by `extra` bytes of unspecified content. Output that
// outgrows lent memory moves into a result string; the buffer of a string
// may move when it grows, so the pointer is read again.
void grow_ruby_string(void *ctx, size_t extra) {
  RubySink *sink = static_cast<RubySink *>(ctx);
  sink->before_raise->huge_pages->close();
  size_t cap = conv_state.out_cap;
  if (extra > static_cast<size_t>(LONG_MAX) - cap) {
    sink->before_raise->tidy();
    rb_raise(rb_eNoMemError, "ZUM.zum: result too large");
  }
  if (NIL_P(sink->str)) {
    sink->str = string_from_lent(sink->lent, conv_state.out_len, static_cast<long>(cap + extra), sink->before_raise);
  } else {
    rb_str_resize(sink->str, static_cast<long>(cap + extra));
  }
  conv_state.out_ptr = reinterpret_cast<unsigned char *>(RSTRING_PTR(sink->str));
  conv_state.out_cap = cap + extra;
}

// Converts the String source under the String options into a result whose
// first buffer holds `cap` bytes; the first `prefix` bytes are copied as they
// are (unchanged_prefix). `release`: without the GVL (with_core_state), from
// frozen options and source.
VALUE convert_strings(VALUE options, VALUE source, size_t cap, size_t prefix, bool release) {
  size_t src_len = static_cast<size_t>(RSTRING_LEN(source));
  BeforeRaise before_raise{nullptr, nullptr};
  unsigned char *lent = lend_for(cap, &before_raise);
  RubySink sink{lent ? Qnil : rb_str_new(nullptr, static_cast<long>(cap)), lent, &before_raise};
  unsigned char *out = lent ? lent : reinterpret_cast<unsigned char *>(RSTRING_PTR(sink.str));
  // Huge pages only for a result string of its own, fresh memory. Open from
  // here until the grow hook or the end of the conversion: nothing in
  // between raises.
  HugePageWindow huge_pages(lent ? 0 : cap);
  before_raise.huge_pages = &huge_pages;
  huge_pages.advise(out, cap);

  // The source may be shared or frozen: it is only read. Its bytes do not
  // move during the call: released, it is a frozen String of the caller's
  // stack; else no Ruby code runs below that could change it (the result
  // string is the only object allocated, in the grow hook).
  const unsigned char *opts = reinterpret_cast<const unsigned char *>(RSTRING_PTR(options));
  const size_t opts_len = static_cast<size_t>(RSTRING_LEN(options));
  const unsigned char *src = reinterpret_cast<const unsigned char *>(RSTRING_PTR(source));
  size_t n = release ? core_conversion_without_gvl(prefix, opts, opts_len, src, src_len, out, cap, grow_ruby_string,
                                                   &sink, &before_raise)
                     : run_conversion_after(prefix, opts, opts_len, src, src_len, out, cap, grow_ruby_string, &sink);
  huge_pages.close();

  // Ruby 3.1 has no taint mark any more, so there is nothing to copy from the source.
  if (NIL_P(sink.str)) {
    sink.str = string_from_lent(lent, n, static_cast<long>(n), &before_raise);
  } else {
    // Sets the length and the terminator, and gives spare capacity back to
    // the allocator when it far exceeds the length.
    rb_str_resize(sink.str, static_cast<long>(n));
  }
  conv_state.out_ptr = nullptr;
  conv_state.grow_ctx = nullptr;
  return RB_GC_GUARD(sink.str);
}

// Above the scratch buffer's size, a source is first scanned for the part
// that converts to itself (a shorter one is copied in a moment, and the scan
// would cost more).
constexpr long kShareAboveBytes = static_cast<long>(kScratchBytes);

// ZUM.zum's result for a source that converts to itself byte for byte: a new
// binary String that shares the source's buffer, copy on write (whichever of
// the two is changed first takes its own copy), or Qnil when the source has
// to be converted; *prefix then gets the length of its start that converts
// to itself, which the conversion copies instead of converting again. Only
// for sources whose encoding ends a string with a single zero byte, as the
// binary result's does.
VALUE shared_result_if_unchanged(VALUE options, VALUE source, size_t *prefix, bool release) {
  *prefix = 0;
  const long len = RSTRING_LEN(source);
  if (len <= kShareAboveBytes || rb_enc_mbminlen(rb_enc_get(source)) != 1) return Qnil;
  struct Scan {
    const unsigned char *opts, *src;
    size_t opts_len, len, prefix;
    static void work(void *arg) {
      Scan *s = static_cast<Scan *>(arg);
      s->prefix = unchanged_prefix(s->opts, s->opts_len, s->src, s->len);
    }
  } scan{reinterpret_cast<const unsigned char *>(RSTRING_PTR(options)),
         reinterpret_cast<const unsigned char *>(RSTRING_PTR(source)), static_cast<size_t>(RSTRING_LEN(options)),
         static_cast<size_t>(len), 0};
  // An ASCII text is scanned to its end: as long as converting it.
  if (release) {
    call_without_gvl(Scan::work, &scan);
  } else {
    Scan::work(&scan);
  }
  *prefix = scan.prefix;
  if (*prefix != static_cast<size_t>(len)) return Qnil;
  // A String (never the source's subclass) on the source's bytes.
  VALUE result = rb_str_subseq(source, 0, len);
  rb_enc_associate_index(result, rb_ascii8bit_encindex());
  return result;
}

// One call of the core, run by with_core_state: the coerced arguments and the
// first buffer's capacity.
struct CoreArgs {
  VALUE options, source;
  size_t cap;
  bool release;
};

VALUE convert_with_core(VALUE arg) {
  const CoreArgs *a = reinterpret_cast<const CoreArgs *>(arg);
  // A long source converts without the GVL: from frozen Strings, so that
  // Ruby code changing the caller's meanwhile changes copies.
  VALUE options = a->release ? rb_str_new_frozen(a->options) : a->options;
  VALUE source = a->release ? rb_str_new_frozen(a->source) : a->source;
  size_t prefix = 0;
  VALUE result = shared_result_if_unchanged(options, source, &prefix, a->release);
  if (NIL_P(result)) result = convert_strings(options, source, a->cap, prefix, a->release);
  RB_GC_GUARD(options);
  RB_GC_GUARD(source);
  return result;
}

VALUE convert_in_core(VALUE options, VALUE source, size_t cap) {
  CoreArgs a{options, source, cap, static_cast<size_t>(RSTRING_LEN(source)) >= gvl_release_bytes()};
  VALUE result = with_core_state(convert_with_core, reinterpret_cast<VALUE>(&a), a.release);
  RB_GC_GUARD(options);
  RB_GC_GUARD(source);
  return result;
}

VALUE zum_convert(VALUE module, VALUE options, VALUE source) {
  // Coerce both arguments before the state is touched: to_str runs Ruby code,
  // which could even call ZUM.zum itself.
  StringValue(options);
  StringValue(source);

  size_t src_len = static_cast<size_t>(RSTRING_LEN(source));
  size_t cap = 0;
  if (!initial_capacity(src_len, &cap) || cap > static_cast<size_t>(LONG_MAX)) {
    rb_raise(rb_eArgError, "ZUM.zum: source of %zu bytes is too large to convert", src_len);
  }
  return convert_in_core(options, source, cap);
}

VALUE zum_guess(VALUE module, VALUE source) {
  Check_Type(source, T_STRING);  // strict: no to_str, nothing runs before the check
  int code = guess_code(reinterpret_cast<const unsigned char *>(RSTRING_PTR(source)),
                        static_cast<size_t>(RSTRING_LEN(source)));
  RB_GC_GUARD(source);
  return INT2FIX(code);
}

// ---- Helpers of the command line (ZUM::Native, private) ----

// zum_lean(options, source): ZUM.zum's result, made in a buffer that starts
// at the source's size plus a little and grows as needed, rather than at
// three bytes per source byte: a large file converts in about half the
// address space.
VALUE zum_lean(VALUE self, VALUE options, VALUE source) {
  StringValue(options);
  StringValue(source);
  size_t src_len = static_cast<size_t>(RSTRING_LEN(source));
  if (src_len > static_cast<size_t>(LONG_MAX) - 4096) {
    rb_raise(rb_eNoMemError, "source of %zu bytes is too large to convert", src_len);
  }
  return convert_in_core(options, source, src_len + 4096);
}

// --- The transcoder (ZUM.convert's path for text it converts exactly). ---

// Encoding index of each writer's result, and of the members of the families
// in the order of their tag bits (the first eight writers).
int writer_encoding[zum_transcode::kWriterCount];

struct TranscodeSink {
  zum_transcode::Sink sink;
  VALUE str;  // Qnil while the output is in lent memory (sink.ptr), as for RubySink
  BeforeRaise *before_raise;  // tidied before anything here can raise (longjmp skips destructors)
};

void grow_transcode_sink(zum_transcode::Sink *sink, size_t need) {
  TranscodeSink *t = reinterpret_cast<TranscodeSink *>(sink);
  t->before_raise->huge_pages->close();
  if (need > static_cast<size_t>(LONG_MAX) - sink->len) {
    t->before_raise->tidy();
    rb_raise(rb_eNoMemError, "ZUM.convert: result too large");
  }
  size_t cap = sink->len + need;
  if (cap < static_cast<size_t>(LONG_MAX) / 2 && cap < 2 * sink->cap) cap = 2 * sink->cap;
  if (NIL_P(t->str)) {
    t->str = string_from_lent(sink->ptr, sink->len, static_cast<long>(cap), t->before_raise);
  } else {
    rb_str_resize(t->str, static_cast<long>(cap));
  }
  sink->ptr = reinterpret_cast<unsigned char *>(RSTRING_PTR(t->str));
  sink->cap = cap;
}

// The encoding index of each writer's result, written straight into the
// flags of a fresh string where it fits there (as it does for every built-in
// encoding): rb_enc_associate_index would look the encoding up and check the
// string first, which costs as much as a short conversion.
bool writer_encoding_inline[zum_transcode::kWriterCount];

// The writer whose encoding tags writer w's result: for a family, its first
// member that reads the whole result alike (bit i of tags for writer i).
int result_writer(int w, unsigned tags) { return zum_codes::tagging_writer(w, tags); }

void tag_fresh_string(VALUE str, int w, unsigned tags) {
  w = result_writer(w, tags);
  if (writer_encoding_inline[w]) {
    ENCODING_SET_INLINED(str, writer_encoding[w]);
  } else {
    rb_enc_associate_index(str, writer_encoding[w]);
  }
}

// ZUM.convert's result for a long source that transcodes to itself byte for
// byte: a String sharing the source's buffer (copy on write), tagged as the
// converted result would be, or Qnil when it has to be converted. As for
// ZUM.zum, only for sources whose strings end in a single zero byte. (Not a
// fresh string: its flags hold the source's code range, which the tag
// must clear where it does not hold.)
VALUE shared_transcode_if_unchanged(VALUE source, const zum_transcode::Request &q) {
  if (q.len <= static_cast<size_t>(kShareAboveBytes) || rb_enc_mbminlen(rb_enc_get(source)) != 1) return Qnil;
  unsigned tags = 0;
  if (!zum_transcode::transcodes_to_itself(q, &tags)) return Qnil;
  VALUE result = rb_str_subseq(source, 0, static_cast<long>(q.len));
  rb_enc_associate_index(result, writer_encoding[result_writer(q.writer, tags)]);
  return result;
}

// Converts the bytes of the String source; the result String tagged with
// the result's encoding, or the outcome Array of transcode() at an error.
VALUE transcode_string(VALUE source, int r, int w, unsigned flags, const uint32_t *repl, size_t repl_len) {
  using namespace zum_transcode;
  const size_t len = static_cast<size_t>(RSTRING_LEN(source));
  const size_t bound = output_bound(static_cast<Reader>(r), static_cast<Writer>(w), len, repl_len);
  if (bound > static_cast<size_t>(LONG_MAX)) rb_raise(rb_eArgError, "ZUM.convert: source of %zu bytes is too large", len);

  // A long text converts without the GVL, from a frozen String: Ruby code
  // that changes the caller's meanwhile changes a copy.
  const bool release = len >= gvl_release_bytes();
  VALUE pinned = release ? rb_str_new_frozen(source) : source;
  const Request q{reinterpret_cast<const unsigned char *>(RSTRING_PTR(pinned)), len, static_cast<Reader>(r),
                  static_cast<Writer>(w), flags, repl, repl_len};
  const VALUE shared = shared_transcode_if_unchanged(source, q);
  if (!NIL_P(shared)) return shared;

  if (release) {
    // Window and advice for the joined result; the blocks ask for huge pages
    // themselves.
    HugePageWindow huge_pages(bound);
    BeforeRaise before_raise{&huge_pages, nullptr};
    unsigned tags = 0;
    VALUE str = transcode_in_parallel_without_gvl(q, &tags, &before_raise);
    huge_pages.close();
    if (!NIL_P(str)) {
      RB_GC_GUARD(pinned);
      tag_fresh_string(str, w, tags);
      return str;
    }
  }

  BeforeRaise before_raise{nullptr, nullptr};
  TranscodeSink t{{nullptr, 0, 0, grow_transcode_sink, nullptr}, Qnil, &before_raise};
  t.sink.ptr = lend_for(bound, &before_raise);
  if (t.sink.ptr == scratch) {
    t.sink.cap = kScratchBytes;
  } else if (t.sink.ptr != nullptr) {
    t.sink.cap = bound;
  } else {
    t.str = rb_str_new(nullptr, static_cast<long>(bound));
    t.sink.ptr = reinterpret_cast<unsigned char *>(RSTRING_PTR(t.str));
    t.sink.cap = bound;
  }
  // Huge pages only for a result string of its own, fresh memory. Open from
  // here until the grow hook or the end of the conversion: nothing in
  // between raises.
  HugePageWindow huge_pages(NIL_P(t.str) ? 0 : t.sink.cap);
  before_raise.huge_pages = &huge_pages;
  huge_pages.advise(t.sink.ptr, t.sink.cap);
  const Outcome o = release ? transcode_without_gvl(q, &t.sink, &before_raise) : transcode(q, &t.sink);
  huge_pages.close();
  RB_GC_GUARD(pinned);
  RB_GC_GUARD(source);
  if (o.status != kDone) {
    before_raise.tidy();
    return rb_ary_new_from_args(6, INT2FIX(o.status), SIZET2NUM(o.offset), SIZET2NUM(o.length),
                                SIZET2NUM(o.readagain), UINT2NUM(o.scalar),
                                o.state_offset == SIZE_MAX ? Qnil : SIZET2NUM(o.state_offset));
  }
  if (NIL_P(t.str)) {
    t.str = string_from_lent(t.sink.ptr, t.sink.len, static_cast<long>(t.sink.len), &before_raise);
  } else {
    rb_str_resize(t.str, static_cast<long>(t.sink.len));
  }
  tag_fresh_string(t.str, w, o.tags);
  return RB_GC_GUARD(t.str);
}

// The scalars of a String of UTF-32LE bytes, at most `room` of them; nil is none.
size_t utf32_scalars(VALUE str, uint32_t *out, size_t room, const char *what) {
  if (NIL_P(str)) return 0;
  Check_Type(str, T_STRING);
  const size_t bytes = static_cast<size_t>(RSTRING_LEN(str));
  if (bytes % 4 != 0 || bytes / 4 > room) rb_raise(rb_eArgError, "ZUM: %s too long", what);
  const unsigned char *p = reinterpret_cast<const unsigned char *>(RSTRING_PTR(str));
  for (size_t k = 0; k < bytes / 4; ++k) {
    out[k] = p[4 * k] | p[4 * k + 1] << 8 | p[4 * k + 2] << 16 | static_cast<uint32_t>(p[4 * k + 3]) << 24;
  }
  return bytes / 4;
}

void check_codes(int r, int w) {
  if (r < 0 || r >= zum_transcode::kReaderCount || w < 0 || w >= zum_transcode::kWriterCount) {
    rb_raise(rb_eArgError, "ZUM: no such code");
  }
}

// transcode(source, reader, writer, flags, replacement) -> String tagged with
// the result's encoding, or [status, offset, length, readagain, scalar,
// state_offset] when it stops at an error. replacement: UTF-32LE bytes or nil.
VALUE zum_transcode_call(VALUE module, VALUE source, VALUE reader, VALUE writer, VALUE flags, VALUE replacement) {
  Check_Type(source, T_STRING);
  const int r = NUM2INT(reader), w = NUM2INT(writer);
  check_codes(r, w);
  uint32_t repl[16];
  const size_t repl_len = utf32_scalars(replacement, repl, sizeof repl / sizeof repl[0], "replacement");
  return transcode_string(source, r, w, NUM2UINT(flags), repl, repl_len);
}

// transcode_on(source, reader, writer, flags, replacement, carry, insert):
// the conversion of source that goes on where an earlier call stopped at a
// character the output code has no place for or the input code does not
// define (ZUM.convert's fallback:).
// carry: nil to start at the beginning, or the Array that call gave; insert:
// UTF-32LE bytes written first in the writer's state, or nil. Returns the
// output of the rest as a String tagged as transcode's are, or at an error
// [status, offset, length, readagain, scalar, state_offset, output, carry]
// with the output (binary) up to the character and, at such a character, the
// carry to go on with (nil otherwise). Offsets are those of source.
VALUE zum_transcode_on(VALUE module, VALUE source, VALUE reader, VALUE writer, VALUE flags, VALUE replacement,
                       VALUE carry, VALUE insert) {
  using namespace zum_transcode;
  Check_Type(source, T_STRING);
  const int r = NUM2INT(reader), w = NUM2INT(writer);
  check_codes(r, w);
  uint32_t repl[16];
  const size_t repl_len = utf32_scalars(replacement, repl, sizeof repl / sizeof repl[0], "replacement");
  Carry c{};
  if (!NIL_P(carry)) {
    Check_Type(carry, T_ARRAY);
    if (RARRAY_LEN(carry) != 6) rb_raise(rb_eArgError, "ZUM: no such carry");
    c.held = true;
    c.at = NUM2SIZET(RARRAY_AREF(carry, 0));
    c.reader_mode = NUM2UINT(RARRAY_AREF(carry, 1));
    c.reader_escape = NUM2SIZET(RARRAY_AREF(carry, 2));
    c.writer_mode = NUM2UINT(RARRAY_AREF(carry, 3));
    c.writer_tags = NUM2UINT(RARRAY_AREF(carry, 4));
    c.after_cr = RTEST(RARRAY_AREF(carry, 5));
  }
  // A fallback's text has no limit of its own: its scalars go in a string.
  VALUE insert_store = Qnil;
  if (!NIL_P(insert)) {
    Check_Type(insert, T_STRING);
    const size_t room = static_cast<size_t>(RSTRING_LEN(insert)) / 4;
    uint32_t *scalars = static_cast<uint32_t *>(ALLOCV_N(uint32_t, insert_store, room == 0 ? 1 : room));
    c.insert = scalars;
    c.insert_len = utf32_scalars(insert, scalars, room, "insert");
  }
  const unsigned f = NUM2UINT(flags);
  const size_t len = static_cast<size_t>(RSTRING_LEN(source));
  // From here to the end of the conversion no Ruby code runs but the grow hook's allocation.
  const Request q{reinterpret_cast<const unsigned char *>(RSTRING_PTR(source)), len, static_cast<Reader>(r),
                  static_cast<Writer>(w), f, repl, repl_len};
  HugePageWindow huge_pages(0);  // pieces between two such characters are short: ordinary pages
  BeforeRaise before_raise{&huge_pages, nullptr};
  TranscodeSink t{{scratch, 0, kScratchBytes, grow_transcode_sink, nullptr}, Qnil, &before_raise};
  const Outcome o = transcode_on(q, &t.sink, &c);
  huge_pages.close();
  if (!NIL_P(insert_store)) ALLOCV_END(insert_store);
  RB_GC_GUARD(source);
  RB_GC_GUARD(insert);
  if (NIL_P(t.str)) {
    t.str = rb_str_new(reinterpret_cast<const char *>(scratch), static_cast<long>(t.sink.len));
  } else {
    rb_str_resize(t.str, static_cast<long>(t.sink.len));
  }
  if (o.status == kDone) {
    tag_fresh_string(t.str, w, o.tags);
    return t.str;
  }
  const VALUE next = c.held ? rb_ary_new_from_args(6, SIZET2NUM(c.at), UINT2NUM(c.reader_mode),
                                                   SIZET2NUM(c.reader_escape), UINT2NUM(c.writer_mode),
                                                   UINT2NUM(c.writer_tags), c.after_cr ? Qtrue : Qfalse)
                            : Qnil;
  return rb_ary_new_from_args(8, INT2FIX(o.status), SIZET2NUM(o.offset), SIZET2NUM(o.length),
                              SIZET2NUM(o.readagain), UINT2NUM(o.scalar),
                              o.state_offset == SIZE_MAX ? Qnil : SIZET2NUM(o.state_offset), t.str, next);
}

// has_mime_word on the bytes of the String text; a long text is scanned
// without the GVL, from a frozen String.
bool mime_word_in(VALUE text) {
  if (static_cast<size_t>(RSTRING_LEN(text)) < gvl_release_bytes()) {
    return has_mime_word(RSTRING_PTR(text), RSTRING_LEN(text));
  }
  VALUE pinned = rb_str_new_frozen(text);
  struct Scan {
    const char *p;
    long n;
    bool found;
    static void work(void *arg) {
      Scan *s = static_cast<Scan *>(arg);
      s->found = has_mime_word(s->p, s->n);
    }
  } scan{RSTRING_PTR(pinned), RSTRING_LEN(pinned), false};
  call_without_gvl(Scan::work, &scan);
  RB_GC_GUARD(pinned);
  return scan.found;
}

// mime_word?(text) -> whether text holds the start of an encoded word.
VALUE zum_mime_word_p(VALUE module, VALUE text) {
  Check_Type(text, T_STRING);
  const bool found = mime_word_in(text);
  RB_GC_GUARD(text);
  return found ? Qtrue : Qfalse;
}

// --- ZUM.convert's common call: codes and kana, newline and MIME settings. ---
//
// Most calls name the codes and little else. Checking their keywords one by
// one in Ruby costs more than converting a line, so quick_convert settles
// such a call here in one step, from the same tables (the registry's, as
// lib/zum.rb reads them too) and with the same flags as the general route. What it
// does not settle, it leaves to that route by returning nil, without any
// effect: another kind of argument, a text that needs detection or may hold
// an encoded word, an error to report.

// The index of an Encoding object, or -1 for another object. Read from the
// object alone: unlike rb_to_encoding_index, it never loads an encoding.
// An Encoding with methods of its own (a singleton class) is left to the
// general route, which calls them.
int encoding_object_index(VALUE value) {
  if (!RB_TYPE_P(value, T_DATA) || RBASIC_CLASS(value) != rb_cEncoding || !RTYPEDDATA_P(value)) return -1;
  return rb_enc_to_index(static_cast<rb_encoding *>(RTYPEDDATA_DATA(value)));
}

// A code the Ruby API takes: a Symbol or the index of an Encoding, and the
// transcoder's code for it. The Symbols are those of the tables, each with an
// ID: immediate values, or symbol objects that live as long as the process
// and never move, so they are compared by identity.
struct CodeName {
  VALUE symbol;  // Qundef for an Encoding
  int encoding;  // -1 for a Symbol
  int code;
};

struct CodeNames {
  CodeName names[32];
  int count = 0;

  int find(VALUE value) const {
    if (RB_SYMBOL_P(value)) {
      for (int k = 0; k < count; ++k) {
        if (names[k].symbol == value) return names[k].code;
      }
      return -1;
    }
    const int index = encoding_object_index(value);
    return index < 0 ? -1 : find_encoding(index);
  }

  int find_encoding(int index) const {
    for (int k = 0; k < count; ++k) {
      if (names[k].symbol == Qundef && names[k].encoding == index) return names[k].code;
    }
    return -1;
  }
};

CodeNames quick_readers, quick_writers;
VALUE sym_compose, sym_keep, sym_lf, sym_crlf;

struct CodeTable {
  CodeNames *names;
  int max_code;
};

int add_code_name(VALUE key, VALUE value, VALUE arg) {
  CodeTable *table = reinterpret_cast<CodeTable *>(arg);
  CodeNames &n = *table->names;
  const int code = FIXNUM_P(value) ? FIX2INT(value) : -1;
  if (code < 0 || code > table->max_code) rb_raise(rb_eArgError, "ZUM: no such code: %+" PRIsVALUE, value);
  if (n.count == static_cast<int>(sizeof n.names / sizeof n.names[0])) rb_raise(rb_eArgError, "ZUM: too many codes");
  if (RB_SYMBOL_P(key)) {
    rb_sym2id(key);  // gives a symbol made at run time its ID: then it stays, and in place
    n.names[n.count++] = {key, -1, code};
  } else if (encoding_object_index(key) >= 0) {
    n.names[n.count++] = {Qundef, encoding_object_index(key), code};
  } else {
    rb_raise(rb_eArgError, "ZUM: a code is named by a Symbol or an Encoding, not %+" PRIsVALUE, key);
  }
  return ST_CONTINUE;
}

// The codes by Symbol for from: and to:, and by Encoding for both, as the
// registry's binding gives them to Ruby (registry_module.h).
void set_quick_codes(VALUE registry) {
  using namespace zum_transcode;
  const VALUE readers = rb_hash_aref(registry, ID2SYM(rb_intern("readers")));
  const VALUE writers = rb_hash_aref(registry, ID2SYM(rb_intern("writers")));
  const VALUE encodings = rb_hash_aref(registry, ID2SYM(rb_intern("encodings")));
  CodeNames r, w;
  CodeTable rt{&r, kReaderCount - 1}, wt{&w, kWriterCount - 1};
  rb_hash_foreach(readers, add_code_name, reinterpret_cast<VALUE>(&rt));
  rb_hash_foreach(encodings, add_code_name, reinterpret_cast<VALUE>(&rt));
  rb_hash_foreach(writers, add_code_name, reinterpret_cast<VALUE>(&wt));
  rb_hash_foreach(encodings, add_code_name, reinterpret_cast<VALUE>(&wt));
  quick_readers = r;
  quick_writers = w;
}

// quick_convert(text, to, from, mime, kana, newline) -> the result of
// ZUM.convert(text, to:, from:, mime:, kana:, newline:), or nil for the
// general route. The caller has checked that no other keyword is given.
VALUE zum_quick_convert(VALUE module, VALUE text, VALUE to, VALUE from, VALUE mime, VALUE kana, VALUE newline) {
  using namespace zum_transcode;
  // A plain String: the general route calls the methods of any other text.
  if (!RB_TYPE_P(text, T_STRING) || RBASIC_CLASS(text) != rb_cString) return Qnil;
  const int w = quick_writers.find(to);
  if (w < 0) return Qnil;
  // A text in an encoding that is not ASCII-compatible (UTF-16, UTF-32) is
  // read in its tag by the general route, never as bytes of another code.
  const int tag = ENCODING_GET(text);
  if (!rb_enc_asciicompat(rb_enc_from_index(tag)) && quick_readers.find_encoding(tag) < 0) return Qnil;
  int r;
  if (NIL_P(from)) {
    // The code the text is tagged with; UTF-8 only for valid non-ASCII text.
    r = quick_readers.find_encoding(tag);
    // Text tagged UTF-8 is valid when its conversion from UTF-8 succeeds; without an ESC its
    // code is UTF-8 even when it is plain ASCII, so then no scan of Ruby's need come first.
    if (r == kReadUtf8 && (ENC_CODERANGE(text) != ENC_CODERANGE_UNKNOWN || holds_escape(text))) {
      const int cr = rb_enc_str_coderange(text);
      if (cr == ENC_CODERANGE_7BIT || cr == ENC_CODERANGE_BROKEN) r = -1;
    }
    // Else the code is detected: the conversion goes ahead in the likely code and, where it
    // fails, the general route decides by the whole rule.
    long skip = 0;
    if (r < 0) r = quick_readers.find(likely_code_symbol(text, &skip));
    if (r < 0) return Qnil;
    if (skip > 0) text = rb_str_subseq(text, skip, RSTRING_LEN(text) - skip);  // shares the bytes
  } else {
    r = quick_readers.find(from);
    if (r < 0) return Qnil;
  }
  if (mime == Qtrue) {
    if (mime_word_in(text)) return Qnil;
  } else if (mime != Qfalse) {
    return Qnil;
  }
  unsigned flags;
  if (NIL_P(kana) || kana == sym_compose || kCodes[kPlans.writers[w].members[0]].composes_kana) {
    flags = kComposeKana;
  } else if (kana == sym_keep) {
    flags = 0;
  } else {
    return Qnil;
  }
  if (newline == sym_lf) {
    flags |= kNewlineLf;
  } else if (newline == sym_crlf) {
    flags |= kNewlineCrlf;
  } else if (!NIL_P(newline) && newline != sym_keep) {
    return Qnil;
  }
  if (r != kReadUtf8) flags |= kOtherReadings;
  const VALUE result = transcode_string(text, r, w, flags, nullptr, 0);
  return RB_TYPE_P(result, T_STRING) ? result : Qnil;
}

void define_transcoder(VALUE m, VALUE registry) {
  using namespace zum_transcode;
  for (int w = 0; w < kWriterCount; ++w) {
    writer_encoding[w] = rb_enc_find_index(kCodes[writer_code(w)].encoding);
    writer_encoding_inline[w] = writer_encoding[w] >= 0 && writer_encoding[w] < ENCODING_INLINE_MAX;
  }
  rb_define_module_function(m, "transcode", zum_transcode_call, 5);
  rb_funcall(m, rb_intern("private_class_method"), 1, ID2SYM(rb_intern("transcode")));
  rb_define_module_function(m, "transcode_on", zum_transcode_on, 7);
  rb_funcall(m, rb_intern("private_class_method"), 1, ID2SYM(rb_intern("transcode_on")));
  rb_define_module_function(m, "mime_word?", zum_mime_word_p, 1);
  rb_funcall(m, rb_intern("private_class_method"), 1, ID2SYM(rb_intern("mime_word?")));
  sym_compose = ID2SYM(rb_intern("compose"));
  sym_keep = ID2SYM(rb_intern("keep"));
  sym_lf = ID2SYM(rb_intern("lf"));
  sym_crlf = ID2SYM(rb_intern("crlf"));
  set_quick_codes(registry);
  rb_define_module_function(m, "quick_convert", zum_quick_convert, 6);
  rb_funcall(m, rb_intern("private_class_method"), 1, ID2SYM(rb_intern("quick_convert")));
  define_without_gvl(m);
}

}  // namespace

extern "C" ZUM_EXPORT void Init_zum(void) {
  VALUE m = rb_define_module("ZUM");
  rb_define_module_function(m, "zum", zum_convert, 2);
  rb_define_module_function(m, "guess", zum_guess, 1);
  rb_define_const(m, "AUTO", INT2FIX(0));
  rb_define_const(m, "JIS", INT2FIX(kGuessJis));
  rb_define_const(m, "EUC", INT2FIX(kGuessEuc));
  rb_define_const(m, "SJIS", INT2FIX(kGuessSjis));
  rb_define_const(m, "BINARY", INT2FIX(kGuessBinary));
  rb_define_const(m, "NOCONV", INT2FIX(kGuessBinary));
  rb_define_const(m, "UNKNOWN", INT2FIX(kGuessUnknown));

  // Private helpers of the command line, mixed into ZUM::CLI.
  VALUE native = rb_define_module_under(m, "Native");
  zum_define_file_helpers(native);
  rb_define_private_method(native, "zum_lean", zum_lean, 2);
  define_transcoder(m, define_code_registry(m));
  define_piece_transcode(m);
  define_detection(m);
}
