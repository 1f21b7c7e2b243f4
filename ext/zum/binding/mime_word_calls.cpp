// Ruby binding of the MIME encoded-word grammar (codec/encoded_word.h): the
// check whether a text holds an encoded-word (the private ZUM.mime_word?),
// which also decides whether ZUM.convert's common call can convert a text
// as it is, and the search of ZUM::Mail for the words it decodes (the
// private ZUM.encoded_word).
#include "mime_word_calls.h"

#include "encoded_word.h"
#include "without_gvl.h"

namespace {

// Whether the n bytes at p hold an encoded-word (codec/encoded_word.h).
bool has_mime_word(const char *p, long n) {
  zum_codec::EncodedWord word;
  return zum_codec::find_encoded_word(reinterpret_cast<const unsigned char *>(p), static_cast<size_t>(n), 0, &word);
}

}  // namespace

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

namespace {

// mime_word?(text) -> whether text holds an encoded-word.
VALUE zum_mime_word_p(VALUE module, VALUE text) {
  Check_Type(text, T_STRING);
  const bool found = mime_word_in(text);
  RB_GC_GUARD(text);
  return found ? Qtrue : Qfalse;
}

// encoded_word(text, from) -> [begin, end, charset, letter, encoded_text] of
// the first encoded-word of the String text at or after byte from (offsets
// in bytes; the three parts as binary Strings), or nil.
VALUE zum_encoded_word(VALUE module, VALUE text, VALUE from) {
  Check_Type(text, T_STRING);
  const long start = NUM2LONG(from);
  const long n = RSTRING_LEN(text);
  if (start < 0 || start > n) rb_raise(rb_eArgError, "offset %ld is outside the text", start);
  const unsigned char *p = reinterpret_cast<const unsigned char *>(RSTRING_PTR(text));
  zum_codec::EncodedWord w;
  if (!zum_codec::find_encoded_word(p, static_cast<size_t>(n), static_cast<size_t>(start), &w)) return Qnil;
  const char *s = RSTRING_PTR(text);
  const VALUE found = rb_ary_new_from_args(5, SIZET2NUM(w.begin), SIZET2NUM(w.end),
                                           rb_str_new(s + w.charset_begin, static_cast<long>(w.charset_end - w.charset_begin)),
                                           rb_str_new(reinterpret_cast<const char *>(&w.encoding), 1),
                                           rb_str_new(s + w.text_begin, static_cast<long>(w.text_end - w.text_begin)));
  RB_GC_GUARD(text);
  return found;
}

}  // namespace

void define_mime_word_calls(VALUE zum) {
  rb_define_module_function(zum, "mime_word?", zum_mime_word_p, 1);
  rb_funcall(zum, rb_intern("private_class_method"), 1, ID2SYM(rb_intern("mime_word?")));
  rb_define_module_function(zum, "encoded_word", zum_encoded_word, 2);
  rb_funcall(zum, rb_intern("private_class_method"), 1, ID2SYM(rb_intern("encoded_word")));
}
