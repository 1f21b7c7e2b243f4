// The exceptions of ZUM.convert (conversion_errors.h). The error is String#encode's
// own, raised on the offending piece of the source, with ZUM's message: so
// its details are those String#encode gives for the same bytes.
#include "conversion_errors.h"

#include <ruby/encoding.h>

#include <cstring>

#include "foreign_designations.h"
#include "jis_escape.h"

namespace {

VALUE invalid_byte_sequence_error, undefined_conversion_error, byte_offset_module;

// The bytes after the piece that String#encode may read before it reports on
// the piece.
constexpr size_t kContextBytes = 32;

// The texts are Ruby strings (the extension needs no C++ runtime library).
void add_hex(VALUE s, const unsigned char *p, size_t n) {
  rb_str_cat_cstr(s, "\"");
  for (size_t k = 0; k < n; ++k) rb_str_catf(s, "\\x%02X", p[k]);
  rb_str_cat_cstr(s, "\"");
}

// Printable ASCII as it is (but for the quote and the backslash), the rest as hex.
void add_shown(VALUE s, const unsigned char *p, size_t n) {
  rb_str_cat_cstr(s, "\"");
  for (size_t k = 0; k < n; ++k) {
    if (p[k] >= 0x20 && p[k] < 0x7F && p[k] != '"' && p[k] != '\\') {
      rb_str_cat(s, reinterpret_cast<const char *>(p + k), 1);
    } else {
      rb_str_catf(s, "\\x%02X", p[k]);
    }
  }
  rb_str_cat_cstr(s, "\"");
}

// A code is named by its Encoding, or by a String where Ruby has no Encoding for it.
void add_name(VALUE s, VALUE code) {
  if (RB_TYPE_P(code, T_STRING)) {
    rb_str_append(s, code);
  } else if (!NIL_P(code)) {
    rb_str_cat_cstr(s, rb_enc_name(rb_to_encoding(code)));
  }
}

bool is_encoding(VALUE code) { return RTEST(rb_obj_is_kind_of(code, rb_cEncoding)); }

VALUE utf8() { return rb_enc_from_encoding(rb_utf8_encoding()); }

struct EncodeCall {
  VALUE piece, to;
  static VALUE run(VALUE arg) {
    const EncodeCall *c = reinterpret_cast<const EncodeCall *>(arg);
    return rb_str_encode(c->piece, c->to, 0, Qnil);
  }
};

// String#encode's error for the bytes (a binary String) read in from into
// to: nil when it converts them, or raises another EncodingError, or one of
// the codes has no Encoding; anything else that is raised goes on.
VALUE reference_error(VALUE bytes, VALUE from, VALUE to) {
  if (!is_encoding(from) || !is_encoding(to)) return Qnil;
  EncodeCall call{rb_enc_str_new(RSTRING_PTR(bytes), RSTRING_LEN(bytes), rb_to_encoding(from)), to};
  int state = 0;
  rb_protect(EncodeCall::run, reinterpret_cast<VALUE>(&call), &state);
  RB_GC_GUARD(call.piece);
  RB_GC_GUARD(bytes);
  if (state == 0) return Qnil;
  const VALUE error = rb_errinfo();
  if (!RTEST(rb_obj_is_kind_of(error, rb_eEncodingError))) rb_jump_tag(state);
  rb_set_errinfo(Qnil);
  if (RTEST(rb_obj_is_kind_of(error, invalid_byte_sequence_error)) ||
      RTEST(rb_obj_is_kind_of(error, undefined_conversion_error))) {
    return error;
  }
  return Qnil;
}

// Where String#encode stops at the end of the piece wanting more (a
// CP50220/CP50221 reader holding a raw 0x8E), the bytes that follow in the
// source (tail) are read too, as String#encode reads them in the whole text.
// *used_tail tells whether it did.
VALUE whole_reference(VALUE piece, VALUE tail, VALUE from, VALUE to, bool *used_tail) {
  const VALUE error = reference_error(piece, from, to);
  if (RSTRING_LEN(tail) == 0 || !RTEST(rb_obj_is_kind_of(error, invalid_byte_sequence_error)) ||
      !RTEST(rb_funcall(error, rb_intern("incomplete_input?"), 0))) {
    return error;
  }
  *used_tail = true;
  const VALUE longer = reference_error(rb_str_plus(piece, tail), from, to);
  return NIL_P(longer) ? error : longer;
}

// String#encode's error for the piece from `from` into `to`; where it raises
// nothing (its direct converters between two byte codes take a pair that is
// no character, or a raw byte of CP5022x, as if it were one), the error of
// reading the piece into UTF-8.
// A Hash seen keeps the errors of the pieces that did not need the tail,
// for the calls of one conversion (from and to the same): building one
// costs many times a step of the conversion.
VALUE reference(VALUE piece, VALUE tail, VALUE from, VALUE to, VALUE seen) {
  if (!NIL_P(seen)) {
    const VALUE kept = rb_hash_lookup2(seen, piece, Qundef);
    if (kept != Qundef) return kept;
  }
  bool used_tail = false;
  VALUE error = whole_reference(piece, tail, from, to, &used_tail);
  if (NIL_P(error) && from != utf8() && to != utf8()) error = whole_reference(piece, tail, from, utf8(), &used_tail);
  if (!NIL_P(seen) && !used_tail) rb_hash_aset(seen, rb_obj_freeze(piece), error);
  return error;
}

// The escape sequence or shift at state_offset that puts the offending bytes
// in their set, where String#encode reads it in from (it reads no SO or SI
// in ISO-2022-JP, say: the bytes are then given to it alone).
VALUE state_prefix(const unsigned char *src, size_t len, size_t state_offset, VALUE from) {
  if (state_offset >= len) return rb_str_new(nullptr, 0);
  const unsigned char *p = src + state_offset;
  const size_t room = len - state_offset;
  size_t n = 1;
  if (p[0] == zum_codec::kEsc) {
    const zum_codec::JisEscape e = zum_codec::parse_jis_escape(p, room);
    n = e.set != zum_codec::JisSet::kNone ? e.length : (room < 3 ? room : 3);
  }
  const VALUE prefix = rb_str_new(reinterpret_cast<const char *>(p), static_cast<long>(n));
  return NIL_P(reference_error(prefix, from, utf8())) ? prefix : rb_str_new(nullptr, 0);
}

VALUE message_of(const unsigned char *src, size_t len, const zum_transcode::Outcome &o, VALUE from, VALUE to,
                 VALUE note) {
  using namespace zum_transcode;
  const unsigned char *bytes = src + o.offset;
  VALUE m = rb_utf8_str_new(nullptr, 0);
  switch (o.status) {
    case kInvalid:
      add_hex(m, bytes, o.length);
      if (o.readagain > 0) {
        rb_str_cat_cstr(m, " followed by ");
        add_shown(m, bytes + o.length, o.readagain);
      }
      rb_str_catf(m, " at byte %zu is not ", o.offset);
      add_name(m, from);
      if (o.length > 0 && bytes[0] == zum_codec::kEsc) {
        if (const zum_codec::ForeignDesignation *d = zum_codec::foreign_designation_at(bytes, len - o.offset)) {
          rb_str_cat_cstr(m, ": ");
          add_shown(m, reinterpret_cast<const unsigned char *>(d->bytes), std::strlen(d->bytes));
          rb_str_catf(m, " designates %s, designation not supported", d->set);
        }
      }
      break;
    case kUndefined:
      add_hex(m, bytes, o.length);
      rb_str_catf(m, " at byte %zu is no character of ", o.offset);
      add_name(m, from);
      break;
    case kUnwritable:
      rb_str_catf(m, "U+%04X ", static_cast<unsigned>(o.scalar));
      add_hex(m, bytes, o.length);
      rb_str_catf(m, " at byte %zu of ", o.offset);
      add_name(m, from);
      if (NIL_P(note)) {
        rb_str_cat_cstr(m, " has no place in ");
        add_name(m, to);
        return m;
      }
      rb_str_cat_cstr(m, ": ");
      rb_str_append(m, note);
      break;
    default:
      return m;
  }
  rb_str_cat_cstr(m, " (converting to ");
  add_name(m, to);
  rb_str_cat_cstr(m, ")");
  return m;
}

// error_hex(bytes) -> the bytes as an error names them.
VALUE zum_error_hex(VALUE module, VALUE bytes) {
  Check_Type(bytes, T_STRING);
  const VALUE s = error_hex(reinterpret_cast<const unsigned char *>(RSTRING_PTR(bytes)),
                            static_cast<size_t>(RSTRING_LEN(bytes)));
  RB_GC_GUARD(bytes);
  return s;
}

}  // namespace

VALUE error_hex(const unsigned char *p, size_t n) {
  VALUE s = rb_utf8_str_new(nullptr, 0);
  add_hex(s, p, n);
  return s;
}

namespace {

// The outcome with its ranges inside the n bytes of the source.
zum_transcode::Outcome clamped(const zum_transcode::Outcome &outcome, size_t len) {
  zum_transcode::Outcome o = outcome;
  if (o.offset > len) o.offset = len;
  if (o.length > len - o.offset) o.length = len - o.offset;
  if (o.readagain > len - o.offset - o.length) o.readagain = len - o.offset - o.length;
  return o;
}

// reference() for the piece of the source o names, from the escape or shift
// that puts it in its set.
VALUE reference_of(const unsigned char *s, size_t len, const zum_transcode::Outcome &o, VALUE from, VALUE to,
                   VALUE seen) {
  const auto slice = [&](size_t at, size_t n) {
    if (n > len - at) n = len - at;
    return rb_str_new(reinterpret_cast<const char *>(s + at), static_cast<long>(n));
  };
  VALUE piece = slice(o.offset, o.length + o.readagain);
  if (o.state_offset != SIZE_MAX) piece = rb_str_plus(state_prefix(s, len, o.state_offset, from), piece);
  return reference(piece, slice(o.offset + o.length + o.readagain, kContextBytes), from, to, seen);
}

}  // namespace

VALUE conversion_reference(VALUE source, const zum_transcode::Outcome &outcome, VALUE from, VALUE to, VALUE seen) {
  // The bytes are read from a frozen copy: String#encode runs Ruby code.
  VALUE src = rb_str_new_frozen(source);
  const unsigned char *s = reinterpret_cast<const unsigned char *>(RSTRING_PTR(src));
  const size_t len = static_cast<size_t>(RSTRING_LEN(src));
  const VALUE ref = reference_of(s, len, clamped(outcome, len), from, to, seen);
  RB_GC_GUARD(src);
  return ref;
}

VALUE conversion_error(VALUE source, const zum_transcode::Outcome &outcome, VALUE from, VALUE to, VALUE note,
                       VALUE seen) {
  if (!NIL_P(note)) StringValue(note);
  VALUE src = rb_str_new_frozen(source);
  const unsigned char *s = reinterpret_cast<const unsigned char *>(RSTRING_PTR(src));
  const size_t len = static_cast<size_t>(RSTRING_LEN(src));
  const zum_transcode::Outcome o = clamped(outcome, len);
  const VALUE message = message_of(s, len, o, from, to, note);
  const VALUE ref = reference_of(s, len, o, from, to, seen);
  VALUE error;
  if (!NIL_P(ref)) {
    error = rb_funcall(ref, rb_intern("exception"), 1, message);
  } else {
    error = rb_exc_new_str(o.status == zum_transcode::kInvalid ? invalid_byte_sequence_error : undefined_conversion_error,
                           message);
  }
  RB_GC_GUARD(src);
  rb_ivar_set(error, rb_intern("@byte_offset"), SIZET2NUM(o.offset));
  rb_extend_object(error, byte_offset_module);
  return error;
}

void define_conversion_errors(VALUE zum) {
  invalid_byte_sequence_error = rb_path2class("Encoding::InvalidByteSequenceError");
  undefined_conversion_error = rb_path2class("Encoding::UndefinedConversionError");
  // ZUM::ByteOffset: its reader is defined (and documented) in
  // lib/zum/conversion_error.rb; the module is made here, at load.
  byte_offset_module = rb_define_module_under(zum, "ByteOffset");
  rb_define_module_function(zum, "error_hex", zum_error_hex, 1);
  rb_funcall(zum, rb_intern("private_class_method"), 1, ID2SYM(rb_intern("error_hex")));
}
