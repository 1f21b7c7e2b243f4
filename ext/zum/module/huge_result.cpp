#include "huge_result.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <pthread.h>
#include <sys/prctl.h>
#endif

namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

#if defined(__linux__)
// Linux 6.18 and later: THP off except for memory advised MADV_HUGEPAGE.
constexpr unsigned long kExceptAdvised = 1UL << 1;

// The setting is the process's, and conversions on several threads may have
// windows open at once: the first to open one saves the setting and lets
// huge pages in, the last to close one puts the setting back.
pthread_mutex_t window_lock = PTHREAD_MUTEX_INITIALIZER;
int windows_open = 0;
int saved_setting = 0;  // PR_GET_THP_DISABLE as the first window found it: 0, or 1 with its flags
#endif

// Opens a window: true when huge pages are allowed until the matching close_window.
bool open_window() {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  pthread_mutex_lock(&window_lock);
  bool ok = true;
  if (windows_open == 0) {
    const int found = prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0);
    ok = found >= 0;
    // Prefer the narrow form, which keeps THP off for all but the advised
    // result; older kernels only know on and off.
    if (ok && found != 0 && prctl(PR_SET_THP_DISABLE, 1, kExceptAdvised, 0, 0) != 0 &&
        prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0) != 0) {
      ok = false;
    }
    if (ok) saved_setting = found;
  }
  if (ok) ++windows_open;
  pthread_mutex_unlock(&window_lock);
  return ok;
#else
  return false;
#endif
}

// Whether THP was off when the windows now open were first opened.
bool setting_was_off() {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  pthread_mutex_lock(&window_lock);
  const bool off = saved_setting != 0;
  pthread_mutex_unlock(&window_lock);
  return off;
#else
  return false;
#endif
}

void close_window() {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  pthread_mutex_lock(&window_lock);
  if (--windows_open == 0) {
    prctl(PR_SET_THP_DISABLE, static_cast<unsigned long>(saved_setting & 1),
          static_cast<unsigned long>(saved_setting & ~1), 0, 0);
  }
  pthread_mutex_unlock(&window_lock);
#endif
}

}  // namespace

HugePageWindow::HugePageWindow(size_t capacity) {
  if (capacity < kHugeResultBytes) return;
  open_ = open_window();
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
  if (advised_ && setting_was_off()) madvise(advised_, advised_len_, MADV_NOHUGEPAGE);
  close_window();
#endif
}
