// The objects of the instruction-set levels (isa/isa.h): each level the CPU
// runs holds the kernels of both engines that the level has, so that the
// differential tests at that level reach them (a kernel left out of its
// level would be neither run nor checked there).
#include <gtest/gtest.h>

#include "isa.h"
#include "isa_levels.h"

namespace {

using zum::IsaLevel;
using zum::levels;

bool cpu_has_vbmi2() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512vbmi2");
#else
  return false;
#endif
}

TEST(IsaObjects, EachLevelHoldsTheKernelsOfBothEngines) {
  for (Isa level : levels()) {
    IsaLevel at(level);
    const IsaKernels &k = isa_kernels();
    SCOPED_TRACE(isa_name(level));
    EXPECT_EQ(k.level, level);
    EXPECT_EQ(isa_in_use(), level);
    ASSERT_NE(k.block, nullptr);
    ASSERT_NE(k.ascii, nullptr);
    EXPECT_TRUE(k.ascii->span && k.ascii->copy && k.ascii->copy_text);
    const bool wide = level >= Isa::kAvx2;
    EXPECT_EQ(k.block->sse2, level >= Isa::kSse2);
    EXPECT_EQ(k.ascii->sse2, level >= Isa::kSse2);
    for (int in = 0; in < 2; ++in) {
      EXPECT_EQ(k.block->jis_in[in] != nullptr, wide);
      EXPECT_EQ(k.block->to_jis[in] != nullptr, wide);
      EXPECT_EQ(k.block->checked.jis_in[in] != nullptr, wide);
      EXPECT_EQ(k.block->checked.to_jis[in] != nullptr, wide);
      for (int out = 0; out < 2; ++out) {
        EXPECT_EQ(k.block->mixed[in][out] != nullptr, wide);
        EXPECT_EQ(k.block->checked.mixed[in][out] != nullptr, wide);
      }
    }
    EXPECT_EQ(k.block->ascii != nullptr, wide);
    EXPECT_EQ(k.utf8_run != nullptr, wide);
    EXPECT_EQ(k.pairs_to_utf8 != nullptr, level == Isa::kAvx512 && cpu_has_vbmi2());
  }
}

TEST(IsaObjects, ALevelTheCpuLacksIsRefused) {
  const Isa best = best_isa();
  const Isa before = isa_in_use();
  if (best != Isa::kAvx512) {
    EXPECT_FALSE(use_isa(static_cast<Isa>(static_cast<int>(best) + 1)));
    EXPECT_EQ(isa_in_use(), before);
  }
  EXPECT_TRUE(use_isa(best));
  EXPECT_EQ(isa_in_use(), best);
  use_isa(before);
}

}  // namespace
