// Ruby binding of the core behind ZUM.zum: ZUM.zum, ZUM.guess and the
// constants of the codes it guesses, and the command line's lean ZUM.zum
// (ZUM::Native#zum_lean). Strings in, the core's bytes out.
#include "core_calls.h"

#include <ruby/encoding.h>

#include <climits>
#include <cstring>

#include "conv_state.h"
#include "conversion.h"
#include "guess.h"
#include "huge_result.h"
#include "lent_memory.h"
#include "without_gvl.h"

namespace {

// Where the conversion under way writes: the scratch buffer (str is Qnil,
// lent_memory.h), or the result string. The VALUE lives on the C stack of zum_convert, a GC root;
// this struct only lets the grow hook find it.
struct RubySink {
  VALUE str;
  unsigned char *lent;
  BeforeRaise *before_raise;  // tidied before anything here can raise (longjmp skips destructors)
};

// Lengthens the output by `extra` bytes of unspecified content. Output that
// outgrows lent memory moves into a result string; the buffer of a string
// may move when it grows, so the pointer is read again.
void grow_ruby_string(void *ctx, ConvState &s, size_t extra) {
  RubySink *sink = static_cast<RubySink *>(ctx);
  sink->before_raise->huge_pages->close();
  size_t cap = s.out_cap;
  if (extra > static_cast<size_t>(LONG_MAX) - cap) {
    sink->before_raise->tidy();
    rb_raise(rb_eNoMemError, "ZUM.zum: result too large");
  }
  if (NIL_P(sink->str)) {
    sink->str = string_from_lent(sink->lent, s.out_len, static_cast<long>(cap + extra), sink->before_raise);
  } else {
    rb_str_resize(sink->str, static_cast<long>(cap + extra));
  }
  s.out_ptr = reinterpret_cast<unsigned char *>(RSTRING_PTR(sink->str));
  s.out_cap = cap + extra;
}

// Converts the String source under the String options into a result whose
// first buffer holds `cap` bytes; the first `prefix` bytes are copied as they
// are (unchanged_prefix). `release`: without the GVL, from frozen options and
// source.
VALUE convert_strings(VALUE options, VALUE source, size_t cap, size_t prefix, bool release) {
  size_t src_len = static_cast<size_t>(RSTRING_LEN(source));
  BeforeRaise before_raise{nullptr};
  unsigned char *lent = lend_for(cap, release);
  if (lent == nullptr) cap = first_result_capacity(src_len, cap);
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
  ConvState state;  // this call's own
  size_t n = release ? core_conversion_without_gvl(state, prefix, opts, opts_len, src, src_len, out, cap,
                                                   grow_ruby_string, &sink, &before_raise)
                     : run_conversion_after(state, prefix, opts, opts_len, src, src_len, out, cap, grow_ruby_string,
                                            &sink);
  huge_pages.close();

  // Ruby 3.1 has no taint mark any more, so there is nothing to copy from the source.
  if (NIL_P(sink.str)) {
    sink.str = string_from_lent(lent, n, static_cast<long>(n), &before_raise);
  } else {
    // Sets the length and the terminator, and gives spare capacity back to
    // the allocator when it far exceeds the length.
    rb_str_resize(sink.str, static_cast<long>(n));
  }
  return RB_GC_GUARD(sink.str);
}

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

// One call of the core on the coerced arguments, the first buffer holding
// `cap` bytes.
VALUE convert_in_core(VALUE options, VALUE source, size_t cap) {
  const bool release = static_cast<size_t>(RSTRING_LEN(source)) >= gvl_release_bytes();
  // A long source converts without the GVL: from frozen Strings, so that
  // Ruby code changing the caller's meanwhile changes copies.
  VALUE opts = release ? rb_str_new_frozen(options) : options;
  VALUE src = release ? rb_str_new_frozen(source) : source;
  size_t prefix = 0;
  VALUE result = shared_result_if_unchanged(opts, src, &prefix, release);
  if (NIL_P(result)) result = convert_strings(opts, src, cap, prefix, release);
  RB_GC_GUARD(opts);
  RB_GC_GUARD(src);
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

}  // namespace

void define_core_calls(VALUE zum, VALUE native) {
  rb_define_module_function(zum, "zum", zum_convert, 2);
  rb_define_module_function(zum, "guess", zum_guess, 1);
  rb_define_const(zum, "AUTO", INT2FIX(0));
  rb_define_const(zum, "JIS", INT2FIX(kGuessJis));
  rb_define_const(zum, "EUC", INT2FIX(kGuessEuc));
  rb_define_const(zum, "SJIS", INT2FIX(kGuessSjis));
  rb_define_const(zum, "BINARY", INT2FIX(kGuessBinary));
  rb_define_const(zum, "NOCONV", INT2FIX(kGuessBinary));
  rb_define_const(zum, "UNKNOWN", INT2FIX(kGuessUnknown));
  rb_define_private_method(native, "zum_lean", zum_lean, 2);
}
