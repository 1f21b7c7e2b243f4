// Ruby binding of code detection (detect/detect.h): the native methods of
// ZUM::Detection, and the guess that ZUM.convert's common call converts on.
#include "detect_calls.h"

#include <cstring>

#include "detect.h"

namespace {

VALUE code_symbols[zum_detect::kUndecided + 1];
VALUE candidate_symbols[zum_detect::kCandidates];

const unsigned char *bytes_of(VALUE text) { return reinterpret_cast<const unsigned char *>(RSTRING_PTR(text)); }
size_t length_of(VALUE text) { return static_cast<size_t>(RSTRING_LEN(text)); }

zum_detect::Candidate candidate(VALUE code) {
  for (int c = 0; c < zum_detect::kCandidates; ++c) {
    if (candidate_symbols[c] == code) return static_cast<zum_detect::Candidate>(c);
  }
  rb_raise(rb_eArgError, "no table for code %+" PRIsVALUE, code);
}

// native_code(bytes) -> :jis, :utf8, :euc, :sjis, :cp932, nil, or
// :euc_or_sjis / :euc_or_cp932 where EUC-JP and that code both read bytes.
VALUE detection_native_code(VALUE module, VALUE bytes) {
  Check_Type(bytes, T_STRING);
  const zum_detect::Code code = zum_detect::decide(bytes_of(bytes), length_of(bytes));
  RB_GC_GUARD(bytes);
  return code_symbols[code];
}

// native_designation?(bytes) -> whether bytes hold an ISO 2022 designation.
VALUE detection_native_designation_p(VALUE module, VALUE bytes) {
  Check_Type(bytes, T_STRING);
  const bool found = zum_detect::has_designation(bytes_of(bytes), length_of(bytes));
  RB_GC_GUARD(bytes);
  return found ? Qtrue : Qfalse;
}

// native_first_error(bytes, code) -> the offset of the first sequence of
// bytes that is no character of code (:utf8, :euc, :sjis, :cp932), or nil.
VALUE detection_native_first_error(VALUE module, VALUE bytes, VALUE code) {
  Check_Type(bytes, T_STRING);
  const size_t at = zum_detect::first_error(candidate(code), bytes_of(bytes), length_of(bytes));
  RB_GC_GUARD(bytes);
  return at == zum_detect::kNoError ? Qnil : SIZET2NUM(at);
}

// native_errors(bytes, code) -> the number of sequences of bytes that are no
// character of code.
VALUE detection_native_errors(VALUE module, VALUE bytes, VALUE code) {
  Check_Type(bytes, T_STRING);
  const size_t errors = zum_detect::error_count(candidate(code), bytes_of(bytes), length_of(bytes));
  RB_GC_GUARD(bytes);
  return SIZET2NUM(errors);
}

VALUE symbol(const char *name) {
  if (name == nullptr) return Qnil;
  return ID2SYM(rb_intern(name));  // a static Symbol: never collected, never moved
}

}  // namespace

VALUE likely_code_symbol(VALUE text, long *skip) {
  zum_detect::Code code = zum_detect::likely_code(bytes_of(text), length_of(text));
  RB_GC_GUARD(text);
  *skip = 0;
  // Plain ASCII is converted as UTF-8, as ZUM.convert's detected_code does.
  if (code == zum_detect::kNoCode) code = zum_detect::kCodeUtf8;
  if (code == zum_detect::kEucOrSjis || code == zum_detect::kEucOrCp932) return Qnil;
  // A byte order mark tells the code and is no part of the text.
  if (code == zum_detect::kCodeUtf8 && length_of(text) >= 3 && std::memcmp(RSTRING_PTR(text), "\xEF\xBB\xBF", 3) == 0) {
    *skip = 3;
  }
  return code_symbols[code];
}

bool holds_escape(VALUE text) {
  const bool found = std::memchr(RSTRING_PTR(text), 0x1B, length_of(text)) != nullptr;
  RB_GC_GUARD(text);
  return found;
}

void define_detection(VALUE zum) {
  using namespace zum_detect;
  static const char *const codes[kUndecided + 1] = {nullptr, "jis", "utf8", "euc", "sjis", "cp932",
                                                    "euc_or_sjis", "euc_or_cp932", nullptr};
  for (int c = 0; c <= kUndecided; ++c) code_symbols[c] = symbol(codes[c]);
  static const char *const candidates[kCandidates] = {"utf8", "euc", "sjis", "cp932"};
  for (int c = 0; c < kCandidates; ++c) candidate_symbols[c] = symbol(candidates[c]);

  const VALUE detection = rb_define_module_under(zum, "Detection");
  rb_define_module_function(detection, "native_code", detection_native_code, 1);
  rb_define_module_function(detection, "native_designation?", detection_native_designation_p, 1);
  rb_define_module_function(detection, "native_first_error", detection_native_first_error, 2);
  rb_define_module_function(detection, "native_errors", detection_native_errors, 2);
  rb_funcall(detection, rb_intern("private_class_method"), 4, ID2SYM(rb_intern("native_code")),
             ID2SYM(rb_intern("native_designation?")), ID2SYM(rb_intern("native_first_error")),
             ID2SYM(rb_intern("native_errors")));
}
