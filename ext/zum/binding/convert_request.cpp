// One call of the transcoder as ZUM.convert's keywords ask it (convert_request.h).
#include "convert_request.h"

#include "transcode.h"

namespace {

// Filled once by define_convert_request and only read afterwards. Symbols made through rb_intern
// are never collected or moved, so these need no GC registration and a keyword value can be
// compared with them by plain VALUE equality.
VALUE sym_compose, sym_keep, sym_lf, sym_crlf, sym_replace;

// Nil leaves *flags as it is, :replace adds the bit, and anything else returns false with *flags
// unchanged.
bool replace_flag(VALUE value, unsigned flag, unsigned *flags) {
  if (NIL_P(value)) return true;
  if (value != sym_replace) return false;
  *flags |= flag;
  return true;
}

// The members of ZUM::Request, in their order: the Struct is defined here at
// load, so that their places are known before any call (from any Ractor).
enum Member { kReaderMember, kWriterMember, kKanaMember, kNewlineMember, kInvalidMember, kUndefMember,
              kReplacementMember, kOtherReadingsMember, kToMember, kNoteMember, kMembers };
VALUE request_class = Qnil;

// Reads by position, so the caller must already know that request is a ZUM::Request.
VALUE member(VALUE request, Member m) { return RSTRUCT_GET(request, static_cast<int>(m)); }

// request_flags(request) -> the transcoder's flags for the ZUM::Request, for
// the calls that pass flags (the stream converter's).
VALUE zum_request_flags(VALUE module, VALUE request) {
  ConvertRequest q;
  read_request(request, &q);
  return UINT2NUM(q.flags);
}

}  // namespace

// reader and writer must be in range already: writer indexes kPlans.writers unchecked.
bool request_flags(int reader, int writer, VALUE kana, VALUE newline, VALUE invalid, VALUE undef,
                   VALUE other_readings, unsigned *flags) {
  using namespace zum_transcode;
  unsigned f = 0;
  // The order of these tests matters: false comes first so that it wins even over a writer that
  // composes by itself, while :keep comes last, so such a writer composes in spite of it.
  if (kana == Qfalse) {
    // the passes of the Ruby layer that leave kana as they are for any writer
  } else if (NIL_P(kana) || kana == sym_compose || kCodes[kPlans.writers[writer].members[0]].composes_kana) {
    f |= kComposeKana;
  } else if (kana != sym_keep) {
    return false;
  }
  if (newline == sym_lf) {
    f |= kNewlineLf;
  } else if (newline == sym_crlf) {
    f |= kNewlineCrlf;
  } else if (!NIL_P(newline) && newline != sym_keep) {
    return false;
  }
  if (!replace_flag(invalid, kReplaceInvalid, &f) || !replace_flag(undef, kReplaceUndefined, &f)) return false;
  // Any value but nil counts by its truth, so this keyword never causes a refusal.
  if (NIL_P(other_readings) ? reader != kReadUtf8 : RTEST(other_readings)) f |= kOtherReadings;
  *flags = f;
  return true;
}

size_t utf32_scalars(VALUE str, uint32_t *out, size_t room, const char *what) {
  if (NIL_P(str)) return 0;
  Check_Type(str, T_STRING);
  const size_t bytes = static_cast<size_t>(RSTRING_LEN(str));
  // Checked before the first write to out. With room for 16 scalars, 64 bytes pass and 68 raise,
  // as do 6, which are no whole number of scalars.
  if (bytes % 4 != 0 || bytes / 4 > room) rb_raise(rb_eArgError, "ZUM: %s too long", what);
  const unsigned char *p = reinterpret_cast<const unsigned char *>(RSTRING_PTR(str));
  for (size_t k = 0; k < bytes / 4; ++k) {
    // Put together byte by byte, so neither the string's alignment nor the host's byte order
    // matters: 42 30 00 00 gives 0x3042. The cast keeps a top byte of 0x80 or more from being
    // shifted into an int's sign bit.
    out[k] = p[4 * k] | p[4 * k + 1] << 8 | p[4 * k + 2] << 16 | static_cast<uint32_t>(p[4 * k + 3]) << 24;
  }
  return bytes / 4;
}

void read_request(VALUE request, ConvertRequest *out) {
  using namespace zum_transcode;
  // The class must match exactly, a subclass being refused, because the members are then read by
  // their places.
  if (rb_obj_class(request) != request_class) rb_raise(rb_eArgError, "ZUM: no such request");
  const VALUE reader = member(request, kReaderMember), writer = member(request, kWriterMember);
  // A value that is no Fixnum, nil included, becomes -1 and fails the range check below.
  out->reader = FIXNUM_P(reader) ? FIX2INT(reader) : -1;
  out->writer = FIXNUM_P(writer) ? FIX2INT(writer) : -1;
  if (out->reader < 0 || out->reader >= kReaderCount || out->writer < 0 || out->writer >= kWriterCount) {
    rb_raise(rb_eArgError, "ZUM: no such code");
  }
  // Must follow the range check, since the writer is used as an index there.
  if (!request_flags(out->reader, out->writer, member(request, kKanaMember), member(request, kNewlineMember),
                     member(request, kInvalidMember), member(request, kUndefMember), member(request, kOtherReadingsMember),
                     &out->flags)) {
    rb_raise(rb_eArgError, "ZUM: no such request: %+" PRIsVALUE, request);
  }
  out->replacement_len = utf32_scalars(member(request, kReplacementMember), out->replacement,
                                       sizeof out->replacement / sizeof out->replacement[0], "replacement");
  out->to = member(request, kToMember);
  out->note = member(request, kNoteMember);
  if (!NIL_P(out->to) && !RB_TYPE_P(out->to, T_STRING) && !RTEST(rb_obj_is_kind_of(out->to, rb_cEncoding))) {
    rb_raise(rb_eArgError, "ZUM: a request names its code by an Encoding or a String");
  }
  if (!NIL_P(out->note)) Check_Type(out->note, T_STRING);
}

void define_convert_request(VALUE zum) {
  sym_compose = ID2SYM(rb_intern("compose"));
  sym_keep = ID2SYM(rb_intern("keep"));
  sym_lf = ID2SYM(rb_intern("lf"));
  sym_crlf = ID2SYM(rb_intern("crlf"));
  sym_replace = ID2SYM(rb_intern("replace"));
  // The names must stand in the order of enum Member, which the reads rely on; the assertion below
  // checks only the enum's count, not the order.
  request_class = rb_struct_define_under(zum, "Request", "reader", "writer", "kana", "newline", "invalid", "undef",
                                         "replacement", "other_readings", "to", "note", nullptr);
  static_assert(kMembers == 10, "the members defined above");
  // A C++ static is no GC root: registering keeps the class alive and in place for the comparison
  // in read_request.
  rb_gc_register_mark_object(request_class);
  rb_funcall(zum, rb_intern("private_constant"), 1, ID2SYM(rb_intern("Request")));
  rb_define_module_function(zum, "request_flags", zum_request_flags, 1);
  // rb_define_module_function leaves the module's own method public, so it is made private
  // separately.
  rb_funcall(zum, rb_intern("private_class_method"), 1, ID2SYM(rb_intern("request_flags")));
}
