// Chooses the vector form of the direct runs into UTF-8 (utf8_kernels.h).
#include "utf8_kernels.h"

#include "block_kernels.h"
#include "simd.h"

namespace zum_transcode {

#if defined(__x86_64__) && ZUM_SSE2
namespace {

// Found at the first call (the level in use is AVX-512 only where F, BW and
// VBMI are there; the kernel also needs VBMI2).
int vbmi2 = -1;

}  // namespace
#endif

PairsToUtf8 pairs_to_utf8_kernel() {
#if defined(__x86_64__) && ZUM_SSE2
  if (isa_in_use() != Isa::kAvx512) return nullptr;
  int has = __atomic_load_n(&vbmi2, __ATOMIC_RELAXED);
  if (has < 0) {
    __builtin_cpu_init();
    has = __builtin_cpu_supports("avx512vbmi2") ? 1 : 0;
    __atomic_store_n(&vbmi2, has, __ATOMIC_RELAXED);  // every thread finds the same
  }
  return has ? kUtf8Avx512.pairs : nullptr;
#else
  return nullptr;
#endif
}

}  // namespace zum_transcode
