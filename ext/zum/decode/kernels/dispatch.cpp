// Chooses the block kernels once per process: the widest form the CPU runs,
// or a lower one named by ZUM_ISA (scalar, sse2, avx2, avx512) so that tests
// and benchmarks can run every form on one machine. A name the CPU cannot
// run, or an unknown one, leaves the choice to the CPU.
#include <cstdlib>
#include <cstring>

#include "block_kernels.h"
#include "simd.h"

namespace {

constexpr BlockKernels kScalarKernels = {false, nullptr, {{nullptr, nullptr}, {nullptr, nullptr}}, {nullptr, nullptr},
                                           {nullptr, nullptr}};
constexpr BlockKernels kSse2Kernels = {true, nullptr, {{nullptr, nullptr}, {nullptr, nullptr}}, {nullptr, nullptr},
                                           {nullptr, nullptr}};

constexpr Isa kLevels[] = {Isa::kScalar, Isa::kSse2, Isa::kAvx2, Isa::kAvx512};

// The wide forms are built on x86-64 unless the build has no SIMD at all.
#if defined(__x86_64__) && ZUM_SSE2
#define ZUM_WIDE_KERNELS 1
#else
#define ZUM_WIDE_KERNELS 0
#endif

Isa cpu_isa() {
#if ZUM_WIDE_KERNELS
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi")) {
    return Isa::kAvx512;
  }
  if (__builtin_cpu_supports("avx2")) return Isa::kAvx2;
#endif
#if ZUM_SSE2
  return Isa::kSse2;
#else
  return Isa::kScalar;
#endif
}

const BlockKernels &kernels_of(Isa level) {
  switch (level) {
#if ZUM_WIDE_KERNELS
    case Isa::kAvx512: return kAvx512Kernels;
    case Isa::kAvx2: return kAvx2Kernels;
#endif
    case Isa::kSse2: return kSse2Kernels;
    default: return kScalarKernels;
  }
}

Isa level_in_use = Isa::kScalar;
const BlockKernels *in_use = nullptr;

void choose() {
  Isa level = best_isa();
  if (const char *name = std::getenv("ZUM_ISA")) {
    for (Isa l : kLevels) {
      if (std::strcmp(name, isa_name(l)) == 0 && l <= level) level = l;
    }
  }
  level_in_use = level;
  in_use = &kernels_of(level);
}

}  // namespace

const char *isa_name(Isa level) {
  switch (level) {
    case Isa::kScalar: return "scalar";
    case Isa::kSse2: return "sse2";
    case Isa::kAvx2: return "avx2";
    case Isa::kAvx512: return "avx512";
  }
  return "?";
}

namespace {

// Found at the first call. A plain variable, not a function-local static:
// its guard would need the C++ runtime, which zum.so does not link.
bool best_known = false;
Isa best = Isa::kScalar;

}  // namespace

Isa best_isa() {
  if (!best_known) {
    best = cpu_isa();
    best_known = true;
  }
  return best;
}

const BlockKernels &block_kernels() {
  if (!in_use) choose();
  return *in_use;
}

Isa isa_in_use() {
  if (!in_use) choose();
  return level_in_use;
}

bool use_isa(Isa level) {
  if (level > best_isa()) return false;
  level_in_use = level;
  in_use = &kernels_of(level);
  return true;
}
