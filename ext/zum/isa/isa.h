// The instruction-set level of the process: one object per level holding
// every vector kernel of both engines (the core's block kernels, the
// transcoder's ASCII runs and its direct runs into and out of UTF-8), one of
// them chosen once per process from the CPU, or a lower one named by
// ZUM_ISA (scalar, sse2, avx2, avx512) so that tests and benchmarks run every
// level on one machine. A name the CPU cannot run, or an unknown one, leaves
// the choice to the CPU.
//
// The choice is published with an atomic store and read with an atomic
// load, so conversions on several threads at once all see one whole object;
// threads that choose at the same moment find the same one.
#pragma once

#include "ascii_kernels.h"
#include "block_kernels.h"
#include "from_utf8_kernels.h"
#include "utf8_kernels.h"

enum class Isa { kScalar, kSse2, kAvx2, kAvx512 };

struct IsaKernels {
  Isa level;
  // The core (decode/kernels/block_kernels.h).
  const BlockKernels *block;
  // The transcoder's ASCII runs (transcode/kernels/ascii_kernels.h).
  const zum_transcode::AsciiKernels *ascii;
  // The direct run from the byte codes into UTF-8; null where the level has
  // none (AVX-512 without VBMI2 included).
  zum_transcode::PairsToUtf8 pairs_to_utf8;
  // The direct run out of UTF-8; null where the level has none.
  zum_transcode::Utf8RunKernel utf8_run;
  // The direct run from JIS into UTF-8; null where the level has none
  // (AVX-512 without VBMI2 included).
  zum_transcode::JisToUtf8 jis_to_utf8;
};

// The kernels of the level in use; chosen at the first call.
const IsaKernels &isa_kernels();

// The highest level this CPU runs, and the level in use.
Isa best_isa();
Isa isa_in_use();

// Switches to `level` for tests and benchmarks; false (and no change) when the
// CPU cannot run it. Not for use while conversions run on other threads.
bool use_isa(Isa level);

const char *isa_name(Isa level);
