// Ruby binding of the grammar of JIS escape sequences (codec/jis_escape.h):
// the sequences the core takes, for the Ruby layer's scans of a text that
// it cuts into pieces (ZUM::Converter, ZUM::CoreRoute), so that they read
// escapes as every reader of the extension reads them.
//
//   ZUM::JIS_DESIGNATIONS  {"\e(B" => :ascii, ..., "\e$(B" => :kanji_1983}:
//                          every sequence, short and long form, and its set
//   ZUM::JIS_ASCII_SETS    the sets read as ASCII (reads_as_ascii)
//
// Both private constants, made at load.
#include "jis_escape_calls.h"

#include "jis_escape.h"

namespace {

using zum_codec::JisSet;

// The name of each set of the grammar, in the order of JisSet.
const char *const kSetNames[] = {"none", "ascii", "roman", "swedish", "kana", "kanji_1978", "kanji_1983"};

VALUE set_symbol(JisSet s) { return ID2SYM(rb_intern(kSetNames[static_cast<int>(s)])); }

VALUE sequence(unsigned char intro, bool long_form, unsigned char final) {
  VALUE bytes = rb_str_new(nullptr, 0);
  const unsigned char esc = zum_codec::kEsc, paren = zum_codec::kSingleByteIntro;
  rb_str_cat(bytes, reinterpret_cast<const char *>(&esc), 1);
  rb_str_cat(bytes, reinterpret_cast<const char *>(&intro), 1);
  if (long_form) rb_str_cat(bytes, reinterpret_cast<const char *>(&paren), 1);
  rb_str_cat(bytes, reinterpret_cast<const char *>(&final), 1);
  return rb_obj_freeze(bytes);
}

}  // namespace

void define_jis_escape_calls(VALUE zum) {
  VALUE designations = rb_hash_new();
  VALUE ascii_sets = rb_ary_new();
  for (const zum_codec::JisDesignation &d : zum_codec::kJisDesignations) {
    rb_hash_aset(designations, sequence(d.intro, false, d.final), set_symbol(d.set));
    // The long form ISO 2022 gives every multi-byte set: ESC $ ( F.
    if (zum_codec::is_kanji_set(d.set)) rb_hash_aset(designations, sequence(d.intro, true, d.final), set_symbol(d.set));
    if (zum_codec::reads_as_ascii(d.set)) rb_ary_push(ascii_sets, set_symbol(d.set));
  }
  rb_define_const(zum, "JIS_DESIGNATIONS", rb_obj_freeze(designations));
  rb_define_const(zum, "JIS_ASCII_SETS", rb_obj_freeze(ascii_sets));
  rb_funcall(zum, rb_intern("private_constant"), 2, ID2SYM(rb_intern("JIS_DESIGNATIONS")), ID2SYM(rb_intern("JIS_ASCII_SETS")));
}
