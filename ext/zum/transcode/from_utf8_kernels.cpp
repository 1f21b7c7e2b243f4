// The kernel of the direct runs out of UTF-8 for the instruction-set level in
// use (ZUM_ISA and the tests' use_isa move it).
#include "from_utf8_kernels.h"

#include "block_kernels.h"
#include "simd.h"

namespace zum_transcode {

Utf8RunKernel utf8_run_kernel() {
#if defined(__x86_64__) && ZUM_SSE2
  switch (isa_in_use()) {
    case Isa::kAvx512: return kUtf8RunAvx512;
    case Isa::kAvx2: return kUtf8RunAvx2;
    default: break;
  }
#endif
  return nullptr;
}

}  // namespace zum_transcode
