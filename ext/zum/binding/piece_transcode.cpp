// The pieces of a stream (ZUM::Converter) on ZUM.convert's common route:
// a range of the converter's held bytes converted onto the end of a buffer
// that the caller keeps from piece to piece.
//
// Through ZUM.convert each piece is a slice of the held bytes and a result
// String, and the held bytes left over a shared slice: a stream makes two or
// three Strings of a block's size per block, which only the collector frees
// (so memory rises by tens of MiB between collections), and every result is
// fresh memory. Here nothing is made:
// the output goes straight into the caller's buffer, already there and in
// the cache, and the held bytes move down in place.
#include <ruby.h>
#include <ruby/encoding.h>

#include <climits>
#include <cstring>

#include "convert_request.h"
#include "encoded_word.h"
#include "transcoder_calls.h"
#include "transcode.h"
#include "without_gvl.h"

namespace {

using namespace zum_transcode;

// The Encoding that tags each writer's result.
VALUE writer_tag[kWriterCount];

struct BufferSink {
  Sink sink;
  VALUE buffer;  // on the C stack of transcode_into, a GC root
  bool locked;   // converting without the GVL: the buffer is locked (rb_str_locktmp) but while it grows
};

// Lengthens the buffer, at least doubling its capacity, keeping what is written.
void grow_buffer(Sink *sink, size_t need) {
  BufferSink *b = reinterpret_cast<BufferSink *>(sink);
  if (b->locked) {
    rb_str_unlocktmp(b->buffer);
    b->locked = false;
  }
  rb_str_set_len(b->buffer, static_cast<long>(sink->len));
  if (need > static_cast<size_t>(LONG_MAX) - sink->len) rb_raise(rb_eNoMemError, "ZUM::Converter: output too large");
  const size_t more = need > sink->cap ? need : sink->cap;
  rb_str_modify_expand(b->buffer, static_cast<long>(more < static_cast<size_t>(LONG_MAX) - sink->len ? more : need));
  sink->ptr = reinterpret_cast<unsigned char *>(RSTRING_PTR(b->buffer));
  sink->cap = rb_str_capacity(b->buffer);
}

// A piece converted without the GVL: the source and the buffer are locked
// meanwhile (Ruby code of another thread that changes either raises, as for
// the buffer of IO#read), and unlocked whatever happens.
struct Released {
  Request q;
  Carry *carry;  // null: from the start
  BufferSink *b;
  VALUE source;
  long before;
  Outcome o;
  bool source_locked;
  bool converted;  // false when an exception leaves the conversion
};

VALUE convert_released(VALUE arg) {
  Released *r = reinterpret_cast<Released *>(arg);
  rb_str_locktmp(r->source);
  r->source_locked = true;
  rb_str_locktmp(r->b->buffer);
  r->b->locked = true;
  HugePageWindow no_huge_pages(0);
  BeforeRaise before_raise{&no_huge_pages};
  r->o = transcode_without_gvl(r->q, &r->b->sink, &before_raise, r->carry);
  r->converted = true;
  return Qnil;
}

VALUE unlock_released(VALUE arg) {
  Released *r = reinterpret_cast<Released *>(arg);
  if (r->source_locked) rb_str_unlocktmp(r->source);
  r->source_locked = false;
  if (r->b->locked) rb_str_unlocktmp(r->b->buffer);
  r->b->locked = false;
  if (!r->converted) rb_str_set_len(r->b->buffer, r->before);
  return Qnil;
}

// The bytes [start, start + length) of the String str, checked.
const char *range_of(VALUE str, VALUE start, VALUE length, long *len) {
  Check_Type(str, T_STRING);
  const long s = NUM2LONG(start), n = NUM2LONG(length);
  if (s < 0 || n < 0 || s > RSTRING_LEN(str) || n > RSTRING_LEN(str) - s) {
    rb_raise(rb_eIndexError, "ZUM: bytes %ld..%ld outside a String of %ld", s, s + n, RSTRING_LEN(str));
  }
  *len = n;
  return RSTRING_PTR(str) + s;
}

// The state at a cut that ZUM::Converter takes: the reader and the writer
// in ASCII, no CR before, nothing inserted; the writer's members (tags)
// those left by the text before.
Carry carry_at_cut(unsigned tags) { return Carry{true, 0, nullptr, 0, 0, SIZE_MAX, 0, tags, false}; }

// q (whose source is the bytes of the String source) converted onto the end
// of buffer, from carry's state (null: from the start); buffer as it was
// unless the outcome is kDone.
//
// A long piece converts without the GVL when other threads are there to
// run (alone, giving it up and taking it back costs time for nothing);
// interrupts are then taken between blocks as for ZUM.convert.
Outcome convert_onto(VALUE buffer, VALUE source, const Request &q, Carry *carried) {
  const size_t bound = output_bound(q.reader, q.writer, q.len, q.replacement_len);
  const long before = RSTRING_LEN(buffer);
  if (bound > static_cast<size_t>(LONG_MAX - before)) {
    rb_raise(rb_eArgError, "ZUM: a piece of %zu bytes is too large", q.len);
  }
  rb_str_modify_expand(buffer, static_cast<long>(bound));
  // No Ruby code of this thread runs from here to the end (the grow hook
  // only allocates), so the source, a String on the caller's stack, stays
  // where it is; without the GVL it is locked too.
  BufferSink b{{reinterpret_cast<unsigned char *>(RSTRING_PTR(buffer)), static_cast<size_t>(before),
                rb_str_capacity(buffer), grow_buffer, nullptr},
               buffer, false};
  Outcome o;
  if (q.len >= gvl_release_bytes() && !rb_thread_alone()) {
    Released released{q, carried, &b, source, before, {}, false, false};
    rb_ensure(convert_released, reinterpret_cast<VALUE>(&released), unlock_released, reinterpret_cast<VALUE>(&released));
    o = released.o;
  } else {
    o = carried != nullptr ? transcode_on(q, &b.sink, carried) : transcode(q, &b.sink);
  }
  RB_GC_GUARD(source);
  rb_str_set_len(buffer, o.status == kDone ? static_cast<long>(b.sink.len) : before);
  RB_GC_GUARD(buffer);
  return o;
}

// transcode_into(buffer, source, start, length, reader, writer, flags, mime,
// tags) -> [encoding, tags]: the result of source.byteslice(start, length)
// appended to buffer, the Encoding that ZUM.convert would tag it with and
// the writer's tags after it (families: bit i set when member i reads
// everything written alike). nil, buffer as it was, where ZUM.convert would
// take another route or raise: an error in the text, an encoded word (when
// mime). reader, writer and flags are the transcoder's, as ZUM.convert
// settles them. tags: nil, or for a family the members (bits) that read the
// text before the piece alike, so that the piece is written as the whole
// text's conversion writes it there.
VALUE transcode_into(VALUE module, VALUE buffer, VALUE source, VALUE start, VALUE length, VALUE reader, VALUE writer,
                     VALUE flags, VALUE mime, VALUE tags) {
  long len;
  const char *src = range_of(source, start, length, &len);
  Check_Type(buffer, T_STRING);
  if (buffer == source) rb_raise(rb_eArgError, "ZUM: the buffer is the source");
  const int r = NUM2INT(reader), w = NUM2INT(writer);
  if (r < 0 || r >= kReaderCount || w < 0 || w >= kWriterCount) rb_raise(rb_eArgError, "ZUM: no such code");
  const unsigned f = NUM2UINT(flags);
  zum_codec::EncodedWord word;
  if (RTEST(mime) && zum_codec::find_encoded_word(reinterpret_cast<const unsigned char *>(src), static_cast<size_t>(len), 0,
                                                  &word)) {
    return Qnil;
  }
  const Request q{reinterpret_cast<const unsigned char *>(src), static_cast<size_t>(len), static_cast<Reader>(r),
                  static_cast<Writer>(w), f, nullptr, 0};
  Carry carry = carry_at_cut(NIL_P(tags) ? 0u : NUM2UINT(tags));
  const Outcome o = convert_onto(buffer, source, q, NIL_P(tags) ? nullptr : &carry);
  if (o.status != kDone) return Qnil;
  return rb_assoc_new(writer_tag[tagging_writer(w, o.tags)], UINT2NUM(o.tags));
}

// transcode_after(source, request, tags) -> [result, tags]: ZUM.transcode's
// result for source as the ZUM::Request asks it, but for a family writer
// written by the members (bits) tags that the text before source left, as
// the whole text's conversion writes it there; and the members left after
// it. Raises ZUM.transcode's error, which the members left decide as they
// decide the whole text's.
VALUE transcode_after(VALUE module, VALUE source, VALUE request, VALUE tags) {
  Check_Type(source, T_STRING);
  ConvertRequest rq;
  read_request(request, &rq);
  const Request q{reinterpret_cast<const unsigned char *>(RSTRING_PTR(source)), static_cast<size_t>(RSTRING_LEN(source)),
                  static_cast<Reader>(rq.reader), static_cast<Writer>(rq.writer), rq.flags, rq.replacement,
                  rq.replacement_len};
  Carry carry = carry_at_cut(NUM2UINT(tags));
  VALUE result = rb_str_buf_new(0);
  const Outcome o = convert_onto(result, source, q, &carry);
  RB_GC_GUARD(request);
  if (o.status != kDone) rb_exc_raise(transcode_error(source, o, rq));
  rb_enc_associate(result, rb_to_encoding(writer_tag[tagging_writer(rq.writer, o.tags)]));
  return rb_assoc_new(result, UINT2NUM(o.tags));
}

// keep_bytes(str, start, length) -> str, its bytes now its bytes [start,
// start + length), moved down in place: its capacity stays for the bytes a
// stream adds next, where byteslice would leave the whole buffer to the
// collector behind a shared slice.
VALUE keep_bytes(VALUE module, VALUE str, VALUE start, VALUE length) {
  long len;
  const char *from = range_of(str, start, length, &len);
  const long offset = from - RSTRING_PTR(str);
  rb_str_modify(str);
  char *p = RSTRING_PTR(str);
  std::memmove(p, p + offset, static_cast<size_t>(len));
  rb_str_set_len(str, len);
  return str;
}

}  // namespace

void define_piece_transcode(VALUE module) {
  for (int w = 0; w < kWriterCount; ++w) {
    writer_tag[w] = rb_enc_from_encoding(rb_enc_from_index(rb_enc_find_index(kCodes[writer_code(w)].encoding)));
    rb_gc_register_mark_object(writer_tag[w]);
  }
  rb_define_module_function(module, "transcode_into", transcode_into, 9);
  rb_funcall(module, rb_intern("private_class_method"), 1, ID2SYM(rb_intern("transcode_into")));
  rb_define_module_function(module, "transcode_after", transcode_after, 3);
  rb_funcall(module, rb_intern("private_class_method"), 1, ID2SYM(rb_intern("transcode_after")));
  rb_define_module_function(module, "keep_bytes", keep_bytes, 3);
  rb_funcall(module, rb_intern("private_class_method"), 1, ID2SYM(rb_intern("keep_bytes")));
}
