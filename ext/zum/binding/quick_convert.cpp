// Ruby binding of ZUM.convert's common call: codes and kana, newline and MIME
// settings, converted in one step (the private ZUM.quick_convert).
//
// Most calls name the codes and little else. Checking their keywords one by
// one in Ruby costs more than converting a line, so quick_convert settles
// such a call here in one step, from the same tables (the registry's, as
// lib/zum.rb reads them too) and with the same flags as the general route. What it
// does not settle, it leaves to that route by returning nil, without any
// effect: another kind of argument, a text that needs detection or may hold
// an encoded word, an error to report.
#include "quick_convert.h"

#include <ruby/encoding.h>

#include <cstring>

#include "convert_request.h"
#include "detect_calls.h"
#include "encoded_word.h"
#include "transcode.h"
#include "transcoder_calls.h"
#include "without_gvl.h"

namespace {

// The index of an Encoding object, or -1 for another object. Read from the
// object alone: unlike rb_to_encoding_index, it never loads an encoding.
// An Encoding with methods of its own (a singleton class) is left to the
// general route, which calls them.
int encoding_object_index(VALUE value) {
  if (!RB_TYPE_P(value, T_DATA) || RBASIC_CLASS(value) != rb_cEncoding || !RTYPEDDATA_P(value)) return -1;
  return rb_enc_to_index(static_cast<rb_encoding *>(RTYPEDDATA_DATA(value)));
}

// A code the Ruby API takes: a Symbol or the index of an Encoding, and the
// transcoder's code for it. The Symbols are those of the tables, each with an
// ID: immediate values, or symbol objects that live as long as the process
// and never move, so they are compared by identity.
struct CodeName {
  VALUE symbol;  // Qundef for an Encoding
  int encoding;  // -1 for a Symbol
  int code;
};

struct CodeNames {
  CodeName names[32];
  int count = 0;

  int find(VALUE value) const {
    if (RB_SYMBOL_P(value)) {
      for (int k = 0; k < count; ++k) {
        if (names[k].symbol == value) return names[k].code;
      }
      return -1;
    }
    const int index = encoding_object_index(value);
    return index < 0 ? -1 : find_encoding(index);
  }

  int find_encoding(int index) const {
    for (int k = 0; k < count; ++k) {
      if (names[k].symbol == Qundef && names[k].encoding == index) return names[k].code;
    }
    return -1;
  }
};

CodeNames quick_readers, quick_writers;

// Where '?' stand this many to a window of this many bytes, the codec's
// search takes a stretch.
constexpr size_t kDenseMarks = 8;
constexpr size_t kDenseWindow = 1024;
constexpr size_t kDenseStretch = 16 << 10;

// Where the first "=?" of p[from, end) stands, or end. The codec's search
// (zum_codec::find_word_opening) compares every byte with both characters;
// libc's memchr, which looks for the '?' alone and jumps from one to the
// next, runs at several times its speed where '?' is rare, as in the 8-bit
// codes, which hold it only as ASCII, and in Japanese prose, which writes
// the full-width one: a conversion between those codes spent 13 % of its
// time in the search. ('=' is far more frequent: a man page's
// --option=VALUE, 25,120 of them in the ASCII-heavy sample beside 276 '?'.)
// Where '?' is frequent, a call for each would cost more than the
// conversion, so the codec's search takes a stretch from there.
size_t find_opening(const unsigned char *p, size_t end, size_t from) {
  size_t i = from + 1, window = i, seen = 0;  // where the '?' of the next opener may stand
  while (i < end) {
    const void *hit = std::memchr(p + i, '?', end - i);
    if (hit == nullptr) return end;
    const size_t at = static_cast<size_t>(static_cast<const unsigned char *>(hit) - p);
    if (p[at - 1] == '=') return at - 1;
    i = at + 1;
    if (at - window >= kDenseWindow) {
      window = at;
      seen = 0;
    }
    if (++seen < kDenseMarks) continue;
    // The next opener starts at i or later (p[at] is its '?' at best).
    const size_t stretch_end = end - i > kDenseStretch ? i + kDenseStretch : end;
    const size_t found = zum_codec::find_word_opening(p, stretch_end, i);
    if (found < stretch_end) return found;
    // Searched: the openers starting before stretch_end - 1, whose '?'
    // stands before stretch_end.
    i = stretch_end;
    window = i;
    seen = 0;
  }
  return end;
}

// Whether an encoded-word starts in [from, to) of the n bytes at p (it may
// end past `to`): the search of find_encoded_word (codec/encoded_word.h)
// held to the starts in that stretch, so that stretches one after another
// search the text once. ctx: non-null for a text in a JIS code, whose kanji
// bytes hold '=' every few dozen bytes: the codec's search throughout.
bool encoded_word_starts_in(void *ctx, const unsigned char *p, size_t n, size_t from, size_t to) {
  zum_codec::EncodedWord word;
  // The opening "=?" of a start at to - 1 reads the byte at `to`.
  const size_t end = to < n ? to + 1 : n;
  while (from < to) {
    const size_t at = ctx != nullptr ? zum_codec::find_word_opening(p, end, from) : find_opening(p, end, from);
    if (at >= to) return false;
    if (zum_codec::encoded_word_at(p, n, at, &word)) return true;
    from = at + 1;
  }
  return false;
}

// The lookouts for encoded-words: a text that holds one takes the mail route.
bool jis_text = true;
const Lookout kEncodedWordLookout{encoded_word_starts_in, nullptr};
const Lookout kEncodedWordLookoutInJis{encoded_word_starts_in, &jis_text};

bool reads_jis(int r) {
  using namespace zum_transcode;
  const int c = reader_code(r);
  return c >= 0 && kCodes[c].family == kFamilyJis;
}

struct CodeTable {
  CodeNames *names;
  int max_code;
};

int add_code_name(VALUE key, VALUE value, VALUE arg) {
  CodeTable *table = reinterpret_cast<CodeTable *>(arg);
  CodeNames &n = *table->names;
  const int code = FIXNUM_P(value) ? FIX2INT(value) : -1;
  if (code < 0 || code > table->max_code) rb_raise(rb_eArgError, "ZUM: no such code: %+" PRIsVALUE, value);
  if (n.count == static_cast<int>(sizeof n.names / sizeof n.names[0])) rb_raise(rb_eArgError, "ZUM: too many codes");
  if (RB_SYMBOL_P(key)) {
    rb_sym2id(key);  // gives a symbol made at run time its ID: then it stays, and in place
    n.names[n.count++] = {key, -1, code};
  } else if (encoding_object_index(key) >= 0) {
    n.names[n.count++] = {Qundef, encoding_object_index(key), code};
  } else {
    rb_raise(rb_eArgError, "ZUM: a code is named by a Symbol or an Encoding, not %+" PRIsVALUE, key);
  }
  return ST_CONTINUE;
}

// The codes by Symbol for from: and to:, and by Encoding for both, as the
// registry's binding gives them to Ruby (registry_calls.h).
void set_quick_codes(VALUE registry) {
  using namespace zum_transcode;
  const VALUE readers = rb_hash_aref(registry, ID2SYM(rb_intern("readers")));
  const VALUE writers = rb_hash_aref(registry, ID2SYM(rb_intern("writers")));
  const VALUE encodings = rb_hash_aref(registry, ID2SYM(rb_intern("encodings")));
  CodeNames r, w;
  CodeTable rt{&r, kReaderCount - 1}, wt{&w, kWriterCount - 1};
  rb_hash_foreach(readers, add_code_name, reinterpret_cast<VALUE>(&rt));
  rb_hash_foreach(encodings, add_code_name, reinterpret_cast<VALUE>(&rt));
  rb_hash_foreach(writers, add_code_name, reinterpret_cast<VALUE>(&wt));
  rb_hash_foreach(encodings, add_code_name, reinterpret_cast<VALUE>(&wt));
  quick_readers = r;
  quick_writers = w;
}

// quick_convert(text, to, from, mime, kana, newline) -> the result of
// ZUM.convert(text, to:, from:, mime:, kana:, newline:), or nil for the
// general route. The caller has checked that no other keyword is given.
VALUE zum_quick_convert(VALUE module, VALUE text, VALUE to, VALUE from, VALUE mime, VALUE kana, VALUE newline) {
  using namespace zum_transcode;
  // A plain String: the general route calls the methods of any other text.
  if (!RB_TYPE_P(text, T_STRING) || RBASIC_CLASS(text) != rb_cString) return Qnil;
  const int w = quick_writers.find(to);
  if (w < 0) return Qnil;
  // A text in an encoding that is not ASCII-compatible (UTF-16, UTF-32) is
  // read in its tag by the general route, never as bytes of another code.
  const int tag = ENCODING_GET(text);
  if (!rb_enc_asciicompat(rb_enc_from_index(tag)) && quick_readers.find_encoding(tag) < 0) return Qnil;
  int r;
  if (NIL_P(from)) {
    // The code the text is tagged with; UTF-8 only for valid non-ASCII text.
    r = quick_readers.find_encoding(tag);
    // Text tagged UTF-8 is valid when its conversion from UTF-8 succeeds; without an ESC its
    // code is UTF-8 even when it is plain ASCII, so then no scan of Ruby's need come first.
    if (r == kReadUtf8 && (ENC_CODERANGE(text) != ENC_CODERANGE_UNKNOWN || holds_escape(text))) {
      const int cr = rb_enc_str_coderange(text);
      if (cr == ENC_CODERANGE_7BIT || cr == ENC_CODERANGE_BROKEN) r = -1;
    }
    // Else the code is detected: the conversion goes ahead in the likely code and, where it
    // fails, the general route decides by the whole rule.
    long skip = 0;
    if (r < 0) r = quick_readers.find(likely_code_symbol(text, &skip));
    if (r < 0) return Qnil;
    if (skip > 0) text = rb_str_subseq(text, skip, RSTRING_LEN(text) - skip);  // shares the bytes
  } else {
    r = quick_readers.find(from);
    if (r < 0) return Qnil;
  }
  // A text that holds an encoded-word takes the mail route: the conversion
  // looks out for one and gives nil where it finds one.
  if (mime != Qtrue && mime != Qfalse) return Qnil;
  unsigned flags = 0;
  if (kana == Qfalse) return Qnil;  // no value of kana:, which the general route reports
  if (!request_flags(r, w, kana, newline, Qnil, Qnil, Qnil, &flags)) return Qnil;
  Outcome failed{};
  const Lookout *lookout = nullptr;
  if (mime == Qtrue) lookout = reads_jis(r) ? &kEncodedWordLookoutInJis : &kEncodedWordLookout;
  return transcode_string(text, r, w, flags, nullptr, 0, &failed, lookout);
}

}  // namespace

void define_quick_convert(VALUE zum, VALUE registry) {
  set_quick_codes(registry);
  rb_define_module_function(zum, "quick_convert", zum_quick_convert, 6);
  rb_funcall(zum, rb_intern("private_class_method"), 1, ID2SYM(rb_intern("quick_convert")));
}
