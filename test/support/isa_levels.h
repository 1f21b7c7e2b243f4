// The instruction-set levels for the core tests: every comparison of a fast
// form with the plain path runs once at each level this CPU has.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "isa.h"

namespace zum {

// The levels this CPU runs, lowest first.
inline std::vector<Isa> levels() {
  std::vector<Isa> all;
  for (Isa l : {Isa::kScalar, Isa::kSse2, Isa::kAvx2, Isa::kAvx512}) {
    if (l <= best_isa()) all.push_back(l);
  }
  return all;
}

// Sets the instruction-set level for one scope and restores it after.
class IsaLevel {
 public:
  explicit IsaLevel(Isa level) : saved_(isa_in_use()) { EXPECT_TRUE(use_isa(level)); }
  ~IsaLevel() { use_isa(saved_); }

 private:
  Isa saved_;
};

}  // namespace zum
