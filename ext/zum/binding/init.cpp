// Ruby binding: registers module ZUM and its native calls, one file for each
// job (core_calls.cpp, transcoder_calls.cpp, quick_convert.cpp,
// mime_word_calls.cpp, option_letter_calls.cpp, files_calls.cpp, detect_calls.cpp, registry_calls.cpp,
// without_gvl.cpp). Only the files of this folder include ruby.h.
//
// Long conversions run without the GVL (without_gvl.cpp), so that other
// threads run meanwhile: ZUM.convert's transcoder keeps its state per call,
// and such calls run in parallel; ZUM.zum's core keeps its state in one
// process-wide record, and its calls take turns. It is not Ractor-safe and
// does not declare itself so.
#include <ruby.h>

#include "core_calls.h"
#include "detect_calls.h"
#include "files_calls.h"
#include "mime_word_calls.h"
#include "option_letter_calls.h"
#include "quick_convert.h"
#include "registry_calls.h"
#include "transcoder_calls.h"
#include "without_gvl.h"
#include "conv_state.h"  // ZUM_EXPORT

extern "C" ZUM_EXPORT void Init_zum(void) {
  VALUE m = rb_define_module("ZUM");
  // Private helpers of the command line, mixed into ZUM::CLI.
  VALUE native = rb_define_module_under(m, "Native");
  define_core_calls(m, native);
  zum_define_file_helpers(native);
  const VALUE registry = define_code_registry(m);
  define_transcoder_calls(m);
  define_mime_word_calls(m);
  define_option_letters(m);
  define_quick_convert(m, registry);
  define_without_gvl(m);
  define_detection(m);
}
