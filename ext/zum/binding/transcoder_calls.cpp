// Ruby binding of the transcoder behind ZUM.convert: the private
// ZUM.transcode and ZUM.transcode_on, and the result strings tagged with the
// encoding of the code they are in.
#include "transcoder_calls.h"

#include <ruby/encoding.h>

#include <climits>

#include "transcode.h"
#include "conversion_errors.h"
#include "convert_request.h"
#include "huge_result.h"
#include "lent_memory.h"
#include "without_gvl.h"

namespace {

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

// The registry's Encoding of each reader's and writer's number
// (registry_calls.h), by which an error names the code; where Ruby has none
// for it (the registry gives ASCII-8BIT, the tag of such a code's result),
// the code's name.
VALUE reader_encodings, writer_encodings;

VALUE named(VALUE encoding, int code) {
  if (NIL_P(encoding) || encoding == rb_enc_from_encoding(rb_ascii8bit_encoding())) {
    return rb_str_new_cstr(zum_transcode::kCodes[code].name);
  }
  return encoding;
}
VALUE reader_encoding(int r) { return named(rb_hash_aref(reader_encodings, INT2FIX(r)), zum_transcode::reader_code(r)); }
VALUE writer_encoding_of(int w) { return named(rb_hash_aref(writer_encodings, INT2FIX(w)), zum_transcode::writer_code(w)); }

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

}  // namespace

namespace {

// Whether the lookout finds one anywhere in q's source: searched in one go,
// without the GVL from the release threshold on.
bool look_out_whole(const Lookout *lookout, const zum_transcode::Request &q, bool release) {
  struct Search {
    const Lookout *lookout;
    const zum_transcode::Request *q;
    bool found;
    static void work(void *arg) {
      Search *s = static_cast<Search *>(arg);
      s->found = s->lookout->starts_in(s->lookout->ctx, s->q->src, s->q->len, 0, s->q->len);
    }
  } search{lookout, &q, false};
  if (release) {
    call_without_gvl(Search::work, &search);
  } else {
    Search::work(&search);
  }
  return search.found;
}

}  // namespace

VALUE transcode_string(VALUE source, int r, int w, unsigned flags, const uint32_t *repl, size_t repl_len,
                       zum_transcode::Outcome *failed, const Lookout *lookout) {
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
  // Searched along with a conversion on this thread without the GVL; a
  // source held to the GVL, or long enough for several cores, first.
  bool look_along = lookout != nullptr && release;
  if (lookout != nullptr && (!release || len >= parallel_above_bytes())) {
    const bool found = look_out_whole(lookout, q, release);
    RB_GC_GUARD(pinned);  // read without the GVL
    if (found) {
      failed->status = kStopped;
      return Qnil;
    }
    look_along = false;
  }
  const VALUE shared = shared_transcode_if_unchanged(source, q);
  if (!NIL_P(shared)) {
    const bool found = look_along && look_out_whole(lookout, q, true);
    RB_GC_GUARD(pinned);
    if (!found) return shared;
    failed->status = kStopped;
    return Qnil;
  }

  if (release) {
    // Window and advice for the joined result; the blocks ask for huge pages
    // themselves.
    HugePageWindow huge_pages(bound);
    BeforeRaise before_raise{&huge_pages};
    unsigned tags = 0;
    VALUE str = transcode_in_parallel_without_gvl(q, &tags, &before_raise);
    huge_pages.close();
    if (!NIL_P(str)) {
      RB_GC_GUARD(pinned);
      tag_fresh_string(str, w, tags);
      return str;
    }
  }

  BeforeRaise before_raise{nullptr};
  TranscodeSink t{{nullptr, 0, 0, grow_transcode_sink, nullptr}, Qnil, &before_raise};
  t.sink.ptr = lend_for(bound, release);
  if (t.sink.ptr == scratch) {
    t.sink.cap = kScratchBytes;
  } else {
    t.sink.cap = first_result_capacity(len, bound);
    t.str = rb_str_new(nullptr, static_cast<long>(t.sink.cap));
    t.sink.ptr = reinterpret_cast<unsigned char *>(RSTRING_PTR(t.str));
  }
  // Huge pages only for a result string of its own, fresh memory. Open from
  // here until the grow hook or the end of the conversion: nothing in
  // between raises.
  HugePageWindow huge_pages(NIL_P(t.str) ? 0 : t.sink.cap);
  before_raise.huge_pages = &huge_pages;
  huge_pages.advise(t.sink.ptr, t.sink.cap);
  const Outcome o = release ? transcode_without_gvl(q, &t.sink, &before_raise, nullptr, look_along ? lookout : nullptr)
                            : transcode(q, &t.sink);
  huge_pages.close();
  RB_GC_GUARD(pinned);
  RB_GC_GUARD(source);
  if (o.status != kDone) {
    before_raise.tidy();
    *failed = o;
    return Qnil;
  }
  if (NIL_P(t.str)) {
    t.str = string_from_lent(t.sink.ptr, t.sink.len, static_cast<long>(t.sink.len), &before_raise);
  } else {
    rb_str_resize(t.str, static_cast<long>(t.sink.len));
  }
  tag_fresh_string(t.str, w, o.tags);
  return RB_GC_GUARD(t.str);
}

VALUE transcode_error(VALUE source, const zum_transcode::Outcome &failed, const ConvertRequest &q) {
  return conversion_error(source, failed, reader_encoding(q.reader), NIL_P(q.to) ? writer_encoding_of(q.writer) : q.to,
                          q.note);
}

namespace {

// transcode(source, request) -> String tagged with the result's encoding, as
// the ZUM::Request asks it (convert_request.h); at an error raises
// conversion_error(), naming the reader's Encoding and the request's `to`
// (nil: the writer's), and its note for a character without place.
VALUE zum_transcode_call(VALUE module, VALUE source, VALUE request) {
  Check_Type(source, T_STRING);
  ConvertRequest q;
  read_request(request, &q);
  zum_transcode::Outcome failed{};
  const VALUE result = transcode_string(source, q.reader, q.writer, q.flags, q.replacement, q.replacement_len, &failed);
  RB_GC_GUARD(request);
  if (!NIL_P(result)) return result;
  rb_exc_raise(transcode_error(source, failed, q));
}

// transcode_on(source, request, carry, insert, seen, raising):
// the conversion of source that goes on where an earlier call stopped at a
// character the output code has no place for or the input code does not
// define (ZUM.convert's fallback:).
// carry: nil to start at the beginning, or the Array that call gave; insert:
// UTF-32LE bytes written first in the writer's state, or nil. Returns the
// output of the rest as a String tagged as transcode's are, or at such a
// character [character, output, carry]: the character as String#encode
// hands it to a fallback (error_char of its error for the same bytes: a
// character read from a byte code comes in UTF-8 where Ruby converts through
// UTF-8; else the bytes in the source's code), the output (binary) up to it
// and the carry to go on with. raising: the error of such a character is
// raised instead (conversion_error()), as is any other error (an inserted
// character the writer refuses among them). seen: a Hash the calls of one
// conversion share, which keeps what String#encode says of each piece.
VALUE zum_transcode_on(VALUE module, VALUE source, VALUE request, VALUE carry, VALUE insert, VALUE seen,
                       VALUE raising) {
  using namespace zum_transcode;
  Check_Type(source, T_STRING);
  ConvertRequest rq;
  read_request(request, &rq);
  const int r = rq.reader, w = rq.writer;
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
  const size_t len = static_cast<size_t>(RSTRING_LEN(source));
  // From here to the end of the conversion no Ruby code runs but the grow hook's allocation.
  const Request q{reinterpret_cast<const unsigned char *>(RSTRING_PTR(source)), len, static_cast<Reader>(r),
                  static_cast<Writer>(w), rq.flags, rq.replacement, rq.replacement_len};
  HugePageWindow huge_pages(0);  // pieces between two such characters are short: ordinary pages
  BeforeRaise before_raise{&huge_pages};
  TranscodeSink t{{scratch, 0, kScratchBytes, grow_transcode_sink, nullptr}, Qnil, &before_raise};
  const Outcome o = transcode_on(q, &t.sink, &c);
  huge_pages.close();
  if (!NIL_P(insert_store)) ALLOCV_END(insert_store);
  RB_GC_GUARD(source);
  RB_GC_GUARD(insert);
  RB_GC_GUARD(request);
  if (NIL_P(t.str)) {
    t.str = rb_str_new(reinterpret_cast<const char *>(scratch), static_cast<long>(t.sink.len));
  } else {
    rb_str_resize(t.str, static_cast<long>(t.sink.len));
  }
  if (o.status == kDone) {
    tag_fresh_string(t.str, w, o.tags);
    return t.str;
  }
  if (!NIL_P(seen)) Check_Type(seen, T_HASH);
  const VALUE from = reader_encoding(r), to = NIL_P(rq.to) ? writer_encoding_of(w) : rq.to;
  if (RTEST(raising) || !((o.status == kUndefined || o.status == kUnwritable) && o.length > 0 && c.held)) {
    rb_exc_raise(conversion_error(source, o, from, to, rq.note, seen));
  }
  const VALUE reference = conversion_reference(source, o, from, to, seen);
  const ID id_error_char = rb_intern("error_char");
  VALUE character = rb_respond_to(reference, id_error_char) ? rb_funcall(reference, id_error_char, 0) : Qnil;
  if (NIL_P(character)) {
    character = rb_str_subseq(source, static_cast<long>(o.offset), static_cast<long>(o.length));
    if (RTEST(rb_obj_is_kind_of(from, rb_cEncoding))) rb_enc_associate(character, rb_to_encoding(from));
  } else {
    character = rb_str_dup(character);
  }
  const VALUE next = rb_ary_new_from_args(6, SIZET2NUM(c.at), UINT2NUM(c.reader_mode), SIZET2NUM(c.reader_escape),
                                          UINT2NUM(c.writer_mode), UINT2NUM(c.writer_tags),
                                          c.after_cr ? Qtrue : Qfalse);
  return rb_ary_new_from_args(3, character, t.str, next);
}

}  // namespace

void define_transcoder_calls(VALUE zum, VALUE registry) {
  using namespace zum_transcode;
  reader_encodings = rb_hash_aref(registry, ID2SYM(rb_intern("reader_encodings")));
  writer_encodings = rb_hash_aref(registry, ID2SYM(rb_intern("writer_encodings")));
  rb_gc_register_mark_object(reader_encodings);
  rb_gc_register_mark_object(writer_encodings);
  for (int w = 0; w < kWriterCount; ++w) {
    writer_encoding[w] = rb_enc_find_index(kCodes[writer_code(w)].encoding);
    writer_encoding_inline[w] = writer_encoding[w] >= 0 && writer_encoding[w] < ENCODING_INLINE_MAX;
  }
  rb_define_module_function(zum, "transcode", zum_transcode_call, 2);
  rb_funcall(zum, rb_intern("private_class_method"), 1, ID2SYM(rb_intern("transcode")));
  rb_define_module_function(zum, "transcode_on", zum_transcode_on, 6);
  rb_funcall(zum, rb_intern("private_class_method"), 1, ID2SYM(rb_intern("transcode_on")));
}
