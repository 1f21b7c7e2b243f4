/*
 * Hands Ruby the option-letter grammar in two forms, both resting on option_letters.h so that the
 * rules stay in one place. A call splits a run of letters by asking read_option_letter again and
 * again; a constant, built once at load by putting every candidate byte to takes_final, lists what
 * can be asked for beforehand.
 */
#include "option_letter_calls.h"

#include <cstring>

#include "option_letters.h"

namespace {

VALUE zum_option_letters(VALUE module, VALUE run) {
  StringValue(run);
  const long n = RSTRING_LEN(run);
  const VALUE letters = rb_ary_new();
  for (long i = 0; i < n;) {
    // The bytes are read anew each time: Ruby code may run in between and move them.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(RSTRING_PTR(run));
    const OptionLetter l = read_option_letter(p, static_cast<size_t>(n), static_cast<size_t>(i));
    const char *s = RSTRING_PTR(run);
    // An unknown byte may be outside ASCII, so its String is binary; a known letter can be tagged
    // US-ASCII.
    const VALUE letter = l.known ? rb_usascii_str_new(s + i, 1) : rb_str_new(s + i, 1);
    const VALUE argument = l.known ? rb_usascii_str_new(s + l.arg_begin, static_cast<long>(l.arg_end - l.arg_begin)) : Qnil;
    rb_ary_push(letters, rb_assoc_new(letter, argument));
    // The argument's end is the next letter's start, so arg_end must lie past i for an unknown
    // byte too, or the loop would not end.
    i = static_cast<long>(l.arg_end);
  }
  RB_GC_GUARD(run);
  return letters;
}

// The bytes that letter takes as its argument, as one-byte Strings: the
// usual ones first, in the order messages name them, then any other.
VALUE finals_of(unsigned char letter) {
  static const char kUsualFirst[] = "BJH@Q0";
  const VALUE finals = rb_ary_new();
  auto add = [&](char c) {
    if (takes_final(letter, static_cast<unsigned char>(c))) rb_ary_push(finals, rb_obj_freeze(rb_usascii_str_new(&c, 1)));
  };
  for (const char *c = kUsualFirst; *c != 0; ++c) add(*c);
  for (int b = 0x21; b < 0x7F; ++b) {
    // Skips what the first loop has offered, so no final is listed twice.
    if (std::strchr(kUsualFirst, b) == nullptr) add(static_cast<char>(b));
  }
  return rb_obj_freeze(finals);
}

}  // namespace

void define_option_letters(VALUE zum) {
  rb_define_module_function(zum, "option_letters", zum_option_letters, 1);
  rb_funcall(zum, rb_intern("private_class_method"), 1, ID2SYM(rb_intern("option_letters")));
  const VALUE finals = rb_hash_new();
  static const char kTakingFinals[] = {'i', 'o', 'm'};
  for (const char letter : kTakingFinals) {
    rb_hash_aset(finals, rb_obj_freeze(rb_usascii_str_new(&letter, 1)), finals_of(static_cast<unsigned char>(letter)));
  }
  const VALUE grammar = rb_hash_new();
  rb_hash_aset(grammar, ID2SYM(rb_intern("finals")), rb_obj_freeze(finals));
  // The last argument 0 keeps the upper bound in the range.
  rb_hash_aset(grammar, ID2SYM(rb_intern("fold_widths")),
               rb_range_new(INT2FIX(kFoldWidthMin), INT2FIX(kFoldWidthMax), 0));
  // Freezing reaches one level only, hence the separate freezes of Strings, arrays and inner hash:
  // a Ractor other than the main one can read a constant only if it is frozen throughout.
  rb_define_const(zum, "OPTION_GRAMMAR", rb_obj_freeze(grammar));
  rb_funcall(zum, rb_intern("private_constant"), 1, ID2SYM(rb_intern("OPTION_GRAMMAR")));
}
