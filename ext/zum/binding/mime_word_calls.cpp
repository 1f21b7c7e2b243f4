// Ruby binding of the check whether a text may hold a MIME encoded word
// (the private ZUM.mime_word?), which also decides whether ZUM.convert's
// common call can convert a text as it is.
#include "mime_word_calls.h"

#include <cstring>

#include "without_gvl.h"

namespace {

// Whether the n bytes at p hold the start of an encoded word: "=?", a
// charset of one or more bytes that are neither '?' nor white space (space,
// TAB, LF, VT, FF, CR), then "?B?" or "?Q?" in either case. The charset
// cannot hold a '?', so the first '?' after "=?" decides: one pass, no
// backtracking. memchr skips to each '=' at many times the speed of a
// byte-by-byte scan, and most texts ZUM.convert sees hold no encoded word.
bool has_mime_word(const char *p, long n) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(p);
  const unsigned char *const end = s + n;
  while (end - s >= 2) {
    const unsigned char *eq = static_cast<const unsigned char *>(std::memchr(s, '=', static_cast<size_t>(end - s - 1)));
    if (eq == nullptr) return false;
    s = eq + 1;
    if (*s != '?') continue;
    const unsigned char *q = s + 1;
    while (q < end && *q != '?' && *q != ' ' && !(*q >= '\t' && *q <= '\r')) ++q;
    if (q == s + 1 || end - q < 3 || q[0] != '?') continue;
    if ((q[1] == 'B' || q[1] == 'b' || q[1] == 'Q' || q[1] == 'q') && q[2] == '?') return true;
  }
  return false;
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

// mime_word?(text) -> whether text holds the start of an encoded word.
VALUE zum_mime_word_p(VALUE module, VALUE text) {
  Check_Type(text, T_STRING);
  const bool found = mime_word_in(text);
  RB_GC_GUARD(text);
  return found ? Qtrue : Qfalse;
}

}  // namespace

void define_mime_word_calls(VALUE zum) {
  rb_define_module_function(zum, "mime_word?", zum_mime_word_p, 1);
  rb_funcall(zum, rb_intern("private_class_method"), 1, ID2SYM(rb_intern("mime_word?")));
}
