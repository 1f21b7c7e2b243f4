// Ruby binding: registers module ZUM and its native calls, one file for each
// job (core_calls.cpp, transcoder_calls.cpp, piece_transcode.cpp,
// convert_request.cpp, conversion_errors.cpp, quick_convert.cpp, mime_word_calls.cpp,
// jis_escape_calls.cpp,
// option_letter_calls.cpp, files_calls.cpp, detect_calls.cpp,
// registry_calls.cpp, without_gvl.cpp). Only the files of this folder
// include ruby.h.
//
// Long conversions run without the GVL (without_gvl.cpp), so that other
// threads run meanwhile: ZUM.convert's transcoder and ZUM.zum's core each
// keep their state per call, and such calls run in parallel; for the same
// reason the extension declares itself Ractor-safe.
#include <ruby.h>

#include "conversion_errors.h"
#include "convert_request.h"
#include "core_calls.h"
#include "detect_calls.h"
#include "files_calls.h"
#include "jis_escape_calls.h"
#include "mime_word_calls.h"
#include "option_letter_calls.h"
#include "piece_transcode.h"
#include "quick_convert.h"
#include "registry_calls.h"
#include "transcoder_calls.h"
#include "without_gvl.h"
#include "conv_state.h"  // ZUM_EXPORT

extern "C" ZUM_EXPORT void Init_zum(void) {
  // Every function below may be called from any Ractor: conversions keep
  // their state per call, and what the binding keeps for the process is set
  // here at load (or is atomic, or per thread) and only read after.
  rb_ext_ractor_safe(true);
  VALUE m = rb_define_module("ZUM");
  // Private helpers of the command line, mixed into ZUM::CLI.
  VALUE native = rb_define_module_under(m, "Native");
  define_core_calls(m, native);
  zum_define_file_helpers(native);
  const VALUE registry = define_code_registry(m);
  define_convert_request(m);
  define_transcoder_calls(m, registry);
  define_conversion_errors(m);
  define_piece_transcode(m);
  define_mime_word_calls(m);
  define_jis_escape_calls(m);
  define_option_letters(m);
  define_quick_convert(m, registry);
  define_without_gvl(m);
  define_detection(m);
}
