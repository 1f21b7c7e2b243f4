// The forms of the transcoder's ASCII runs, one per instruction-set level
// (ascii_span.h uses them). Declarations only: the wide forms' units include
// this and no header with inline functions, so that no function compiled
// for a wide ISA there can stand in for the common one at link time.
#pragma once

#include <cstddef>

namespace zum_transcode {

// One instruction-set level's ASCII runs. `span` gives the length of the
// ASCII prefix of s[0, n). `copy` gives the same length and writes those
// bytes to out; it stores whole vectors, so it may also write out[len, n)
// (never past out + n). `copy_text` is copy that also stops at ESC, SO and
// SI, the bytes that switch the sets of JIS.
struct AsciiKernels {
  bool sse2;  // the inline head may use SSE2
  size_t (*span)(const unsigned char *s, size_t n);
  size_t (*copy)(const unsigned char *s, size_t n, unsigned char *out);
  size_t (*copy_text)(const unsigned char *s, size_t n, unsigned char *out);
};

// The forms of common code (ascii_span.cpp; SSE2 where the build has it)
// and the wide forms, defined in their own units (x86-64 only).
extern const AsciiKernels kAsciiScalar, kAsciiSse2, kAsciiAvx2, kAsciiAvx512;

}  // namespace zum_transcode
