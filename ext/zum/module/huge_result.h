// Huge pages for large results. A large result is fresh memory, and filling
// it takes a page fault per 4 KiB, which costs as much as the conversion;
// with 2 MiB pages it takes one per 2 MiB. Ruby switches transparent huge
// pages off for its whole process (prctl PR_SET_THP_DISABLE), so while a
// large conversion runs HugePageWindow lets them in again for the memory
// that asks for them (madvise MADV_HUGEPAGE) and then puts back the setting
// exactly as it found it. Where the kernel or the system setting does not
// allow huge pages, everything stays as it is and the result is made of
// ordinary pages. Windows may be open on several threads at once: the
// setting is put back when the last of them closes.
#pragma once

#include <cstddef>

// Results of at least this capacity get huge pages; smaller ones do not pay
// for a huge page's first fault (zeroing 2 MiB).
constexpr size_t kHugeResultBytes = size_t{4} << 20;

class HugePageWindow {
 public:
  // Opens the window when capacity >= kHugeResultBytes.
  // The caller closes it (close()): no destructor, so that the binding,
  // whose errors unwind by longjmp and which links no C++ runtime, needs no
  // unwinding code for it.
  explicit HugePageWindow(size_t capacity);
  HugePageWindow(const HugePageWindow &) = delete;
  HugePageWindow &operator=(const HugePageWindow &) = delete;

  // Asks for huge pages on the whole 2 MiB pages inside [p, p + len), when
  // the window is open.
  void advise(void *p, size_t len);

  // Puts the setting back as it was found (once; later calls do nothing):
  // after the conversion, and before anything that can raise.
  void close();

 private:
  bool open_ = false;
  void *advised_ = nullptr;
  size_t advised_len_ = 0;
};
