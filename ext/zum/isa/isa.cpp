// The objects of the instruction-set levels, and the choice of one per
// process (isa.h). The wide kernels live in units of their own built with
// their own -m flags; only their addresses are taken here, so nothing wide
// runs unless the CPU check below found the level.
#include "isa.h"

#include <cstdlib>
#include <cstring>

#include "simd.h"

namespace {

using namespace zum_transcode;

// The wide forms are built on x86-64 unless the build has no SIMD at all.
#if defined(__x86_64__) && ZUM_SSE2
#define ZUM_WIDE_KERNELS 1
#else
#define ZUM_WIDE_KERNELS 0
#endif

// Below AVX2 the core has no block kernels; at SSE2 its own SSE2 steps run.
constexpr BlockKernels kScalarBlocks = {false, nullptr, {{nullptr, nullptr}, {nullptr, nullptr}}, {nullptr, nullptr},
                                        {nullptr, nullptr}, {}};
constexpr BlockKernels kSse2Blocks = {true, nullptr, {{nullptr, nullptr}, {nullptr, nullptr}}, {nullptr, nullptr},
                                      {nullptr, nullptr}, {}};

constexpr IsaKernels kScalar = {Isa::kScalar, &kScalarBlocks, &kAsciiScalar, nullptr, nullptr, nullptr};
#if ZUM_SSE2
constexpr IsaKernels kSse2 = {Isa::kSse2, &kSse2Blocks, &kAsciiSse2, nullptr, nullptr, nullptr};
#endif
#if ZUM_WIDE_KERNELS
constexpr IsaKernels kAvx2 = {Isa::kAvx2, &kAvx2Kernels, &kAsciiAvx2, nullptr, utf8_run_avx2, nullptr};
// The direct runs into UTF-8 and the mixed steps out of it also need VBMI2,
// which the level does not.
constexpr IsaKernels kAvx512 = {Isa::kAvx512, &kAvx512Kernels, &kAsciiAvx512, nullptr, utf8_run_avx512, nullptr};
constexpr IsaKernels kAvx512Vbmi2 = {Isa::kAvx512, &kAvx512Kernels, &kAsciiAvx512, pairs_to_utf8_avx512,
                                     utf8_run_avx512_vbmi2, jis_to_utf8_avx512};
#endif

constexpr Isa kLevels[] = {Isa::kScalar, Isa::kSse2, Isa::kAvx2, Isa::kAvx512};

// What the CPU runs, found once: bit 0-3 the level + 1, bit 4 VBMI2; 0 until
// found. Plain atomics, not a function-local static, whose guard would need
// the C++ runtime, which zum.so does not link; threads that probe at once
// store the same value.
int cpu_found = 0;

int probe_cpu() {
  Isa level = Isa::kScalar;
  bool vbmi2 = false;
#if ZUM_SSE2
  level = Isa::kSse2;
#endif
#if ZUM_WIDE_KERNELS
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) level = Isa::kAvx2;
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi")) {
    level = Isa::kAvx512;
  }
  vbmi2 = __builtin_cpu_supports("avx512vbmi2");
#endif
  return (static_cast<int>(level) + 1) | (vbmi2 ? 16 : 0);
}

int cpu() {
  int found = __atomic_load_n(&cpu_found, __ATOMIC_RELAXED);
  if (found == 0) {
    found = probe_cpu();
    __atomic_store_n(&cpu_found, found, __ATOMIC_RELAXED);
  }
  return found;
}

// The object of `level`, which the CPU runs.
const IsaKernels &kernels_of(Isa level) {
  switch (level) {
#if ZUM_WIDE_KERNELS
    case Isa::kAvx512: return (cpu() & 16) ? kAvx512Vbmi2 : kAvx512;
    case Isa::kAvx2: return kAvx2;
#endif
#if ZUM_SSE2
    case Isa::kSse2: return kSse2;
#endif
    default: return kScalar;
  }
}

// The level in use; null until the first call chooses it.
const IsaKernels *in_use = nullptr;

const IsaKernels &choose() {
  Isa level = best_isa();
  if (const char *name = std::getenv("ZUM_ISA")) {
    for (Isa l : kLevels) {
      if (std::strcmp(name, isa_name(l)) == 0 && l <= level) level = l;
    }
  }
  const IsaKernels *chosen = &kernels_of(level);
  // Threads that choose at once choose alike; the first store stands.
  const IsaKernels *none = nullptr;
  if (!__atomic_compare_exchange_n(&in_use, &none, chosen, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return *none;
  return *chosen;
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

Isa best_isa() { return static_cast<Isa>((cpu() & 15) - 1); }

const IsaKernels &isa_kernels() {
  if (const IsaKernels *k = __atomic_load_n(&in_use, __ATOMIC_ACQUIRE)) return *k;
  return choose();
}

Isa isa_in_use() { return isa_kernels().level; }

bool use_isa(Isa level) {
  if (level > best_isa()) return false;
  __atomic_store_n(&in_use, &kernels_of(level), __ATOMIC_RELEASE);
  return true;
}
