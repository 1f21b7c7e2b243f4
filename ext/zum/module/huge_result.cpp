#include "huge_result.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/prctl.h>
#endif

namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

#if defined(__linux__)
// Linux 6.18 and later: THP off except for memory advised MADV_HUGEPAGE.
constexpr unsigned long kExceptAdvised = 1UL << 1;
#endif

}  // namespace

HugePageWindow::HugePageWindow(size_t capacity) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (capacity < kHugeResultBytes) return;
  const int found = prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0);
  if (found < 0) return;
  saved_ = found;
  if (found != 0) {
    // Prefer the narrow form, which keeps THP off for all but the advised
    // result; older kernels only know on and off.
    if (prctl(PR_SET_THP_DISABLE, 1, kExceptAdvised, 0, 0) != 0 && prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0) != 0) {
      return;
    }
  }
  open_ = true;
#else
  (void)capacity;
#endif
}

void HugePageWindow::advise(void *p, size_t len) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (!open_) return;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + len) & ~(kHugePage - 1);
  if (to <= from) return;
  if (madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE) == 0) {
    advised_ = reinterpret_cast<void *>(from);
    advised_len_ = to - from;
  }
#else
  (void)p;
  (void)len;
#endif
}

void HugePageWindow::close() {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (!open_) return;
  open_ = false;
  // Where THP was off, the advice goes too, so that memory the allocator
  // hands out again from this range gets no huge pages later; the pages of
  // the result keep theirs.
  if (saved_ != 0 && advised_) madvise(advised_, advised_len_, MADV_NOHUGEPAGE);
  prctl(PR_SET_THP_DISABLE, static_cast<unsigned long>(saved_ & 1), static_cast<unsigned long>(saved_ & ~1), 0, 0);
#endif
}
