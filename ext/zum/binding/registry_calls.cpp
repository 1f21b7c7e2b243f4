// Ruby's view of the registry of codes: every number, name and family that
// the Ruby layer uses, derived here from registry/code_list.h and nowhere in
// Ruby.
#include "registry_calls.h"

#include <ruby/encoding.h>

#include <cstring>

#include "code_registry.h"

namespace {

using namespace zum_codes;

// Interning gives the same Symbol for the same text, so a key written through set() is found again
// by a lookup with sym(), as "symbols" is below.
VALUE sym(const char *name) { return ID2SYM(rb_intern(name)); }

// A frozen Array of the frozen words of a space-separated list.
VALUE words(const char *list) {
  // An empty list gives an empty frozen Array, not nil, so callers can loop over the result
  // unchecked; list itself must not be null.
  VALUE out = rb_ary_new();
  const char *p = list;
  while (*p) {
    while (*p == ' ') ++p;
    const char *end = std::strchr(p, ' ');
    // The last word has no space after it and ends at the terminator.
    if (end == nullptr) end = p + std::strlen(p);
    // The length test drops the empty piece that trailing spaces leave: "a b " yields "a" and "b",
    // then p and end both stand on the terminator and the loop ends.
    if (end > p) rb_ary_push(out, rb_obj_freeze(rb_usascii_str_new(p, end - p)));
    p = end;
  }
  return rb_obj_freeze(out);
}

// The index is negative where Ruby knows no encoding of that name; callers must expect nil.
VALUE encoding_of_code(int c) {
  const int index = rb_enc_find_index(kCodes[c].encoding);
  return index < 0 ? Qnil : rb_enc_from_encoding(rb_enc_from_index(index));
}

VALUE family_symbol(int f) { return sym(kFamilies[f].symbol); }

// Freezing is shallow: Arrays and Strings put into the Hash have to be frozen on their own, as the
// entries below do.
VALUE frozen_hash(VALUE hash) { return rb_obj_freeze(hash); }

void set(VALUE hash, const char *key, VALUE value) { rb_hash_aset(hash, sym(key), value); }

// c indexes kCodes and is also the number published, so it must lie in 0 to kCodeCount - 1.
VALUE code_entry(int c) {
  const Code &code = kCodes[c];
  VALUE h = rb_hash_new();
  set(h, "name", rb_obj_freeze(rb_usascii_str_new_cstr(code.name)));
  set(h, "encoding", encoding_of_code(c));
  set(h, "family", family_symbol(code.family));
  set(h, "member", code.member < 0 ? Qnil : INT2FIX(code.member));
  set(h, "number", INT2FIX(c));
  set(h, "reference", sym(code.reference == kReferencePythonCodecs ? "python_codecs" : "string_encode"));
  set(h, "microsoft", code.microsoft ? Qtrue : Qfalse);
  set(h, "composes_kana", code.composes_kana ? Qtrue : Qfalse);
  set(h, "jis_readings", code.jis_readings ? Qtrue : Qfalse);
  VALUE symbols = rb_ary_new();
  VALUE names = words(code.symbols);
  // words() gives Strings; the API's Symbols are interned from them one by one.
  for (long k = 0; k < RARRAY_LEN(names); ++k) rb_ary_push(symbols, rb_str_intern(RARRAY_AREF(names, k)));
  set(h, "symbols", rb_obj_freeze(symbols));
  set(h, "ruby_aliases", words(code.ruby_aliases));
  set(h, "iconv_names", words(code.iconv_names));
  return frozen_hash(h);
}

VALUE family_entry(int f) {
  VALUE h = rb_hash_new();
  set(h, "family", family_symbol(f));
  set(h, "reader", INT2FIX(family_reader(f)));
  set(h, "writer", INT2FIX(family_writer(f)));
  set(h, "chooses", kFamilies[f].writer >= 0 ? Qtrue : Qfalse);
  VALUE members = rb_ary_new();
  // Members are numbered from 0 without gaps: the first negative answer of family_member ends the
  // list.
  for (int m = 0; family_member(f, m) >= 0; ++m) rb_ary_push(members, encoding_of_code(family_member(f, m)));
  set(h, "members", rb_obj_freeze(members));
  return frozen_hash(h);
}

}  // namespace

VALUE define_code_registry(VALUE zum) {
  VALUE codes = rb_ary_new(), families = rb_ary_new();
  VALUE readers = rb_hash_new(), writers = rb_hash_new(), encodings = rb_hash_new();
  // The Symbols in the order of the codes: a family's where its first
  // member stands, then the code's own.
  for (int c = 0; c < kCodeCount; ++c) {
    const VALUE entry = code_entry(c);
    rb_ary_push(codes, entry);
    // A code that Ruby has no Encoding for is tagged ASCII-8BIT, which names
    // no code: such a code is found by its symbols and names only.
    const VALUE encoding = encoding_of_code(c);
    // A nil key would gather unrelated codes. Should two codes share an Encoding, the later number
    // replaces the earlier.
    if (!NIL_P(encoding) && encoding != rb_enc_from_encoding(rb_ascii8bit_encoding())) {
      rb_hash_aset(encodings, encoding, INT2FIX(c));
    }
    const int f = kCodes[c].family;
    // Entered once per family, before the code's own symbols, since a Ruby Hash keeps the order of
    // insertion.
    if (kCodes[c].member == 0) {
      rb_hash_aset(readers, family_symbol(f), INT2FIX(family_reader(f)));
      rb_hash_aset(writers, family_symbol(f), INT2FIX(family_writer(f)));
    }
    const VALUE own = rb_hash_aref(entry, sym("symbols"));
    for (long k = 0; k < RARRAY_LEN(own); ++k) {
      // A code's own number serves as both reader and writer, while a family's two numbers are
      // asked for separately above.
      rb_hash_aset(readers, RARRAY_AREF(own, k), INT2FIX(c));
      rb_hash_aset(writers, RARRAY_AREF(own, k), INT2FIX(c));
    }
  }
  for (int f = 0; f < kFamilyCount; ++f) rb_ary_push(families, family_entry(f));

  VALUE reader_encodings = rb_hash_new(), reader_families = rb_hash_new();
  for (int r = 0; r < kReaderCount; ++r) {
    // The value may be nil; named() in transcoder_calls.cpp then falls back to the code's name.
    rb_hash_aset(reader_encodings, INT2FIX(r), encoding_of_code(reader_code(r)));
    rb_hash_aset(reader_families, INT2FIX(r), family_symbol(kCodes[reader_code(r)].family));
  }
  VALUE writer_encodings = rb_hash_new(), writer_families = rb_hash_new();
  for (int w = 0; w < kWriterCount; ++w) {
    rb_hash_aset(writer_encodings, INT2FIX(w), encoding_of_code(writer_code(w)));
    rb_hash_aset(writer_families, INT2FIX(w), family_symbol(kCodes[writer_code(w)].family));
  }
  VALUE internal = rb_hash_new();
  // Kept out of writers, so that a lookup among the API's Symbols does not pick up entries from
  // this table.
  for (const InternalWriter &i : kInternalWriters) rb_hash_aset(internal, sym(i.symbol), INT2FIX(i.writer));

  VALUE registry = rb_hash_new();
  set(registry, "codes", rb_obj_freeze(codes));
  set(registry, "families", rb_obj_freeze(families));
  set(registry, "readers", frozen_hash(readers));
  set(registry, "writers", frozen_hash(writers));
  set(registry, "encodings", frozen_hash(encodings));
  set(registry, "reader_encodings", frozen_hash(reader_encodings));
  set(registry, "writer_encodings", frozen_hash(writer_encodings));
  set(registry, "reader_families", frozen_hash(reader_families));
  set(registry, "writer_families", frozen_hash(writer_families));
  set(registry, "internal_writers", frozen_hash(internal));
  // Frozen only after the last set(), which would raise on a frozen Hash.
  rb_obj_freeze(registry);
  // The constant also keeps the Hash reachable for the GC after this returns, and must exist
  // before private_constant can name it.
  rb_define_const(zum, "CODE_REGISTRY", registry);
  rb_funcall(zum, rb_intern("private_constant"), 1, sym("CODE_REGISTRY"));
  return registry;
}
