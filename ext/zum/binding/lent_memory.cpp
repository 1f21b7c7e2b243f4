// The memory a small result is first written into (lent_memory.h).
#include "lent_memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>


thread_local unsigned char scratch[kScratchBytes];

namespace {

// Results turn to garbage in batches: Ruby's collector frees at once what a
// run of calls allocated (megabytes of results), and glibc then hands the
// top of its heap back to the system (its trim threshold starts at 128 KiB,
// and results above 128 KiB are mappings of their own, unmapped when freed).
// So every result was fresh pages again, a page fault for each 4 KiB it
// filled (about 2 µs here: as long as converting those 4 KiB), 240 faults per
// MB of source at every size from 4 KiB to 4 MiB. glibc raises both
// thresholds by itself once it frees a mapped block: the mapping threshold to
// that block's size, the trim threshold to twice that, up to 32 MiB and
// 64 MiB; any process that frees a 32 MiB string ends up there. One such
// block, mapped and freed before the first result, puts the process there
// from the start (where the thresholds were set by hand, glibc keeps them;
// another allocator just maps and unmaps the block). Freed results up to
// 32 MiB are then reused, their pages still mapped.
constexpr size_t kRaisingBlockBytes = (size_t{32} << 20) - (size_t{8} << 10);
std::atomic<bool> thresholds_raised{false};

void raise_allocator_thresholds() {
  if (thresholds_raised.load(std::memory_order_relaxed)) return;
  thresholds_raised.store(true, std::memory_order_relaxed);
  // Through a volatile pointer: the compiler may not drop the pair.
  void *volatile block = std::malloc(kRaisingBlockBytes);
  std::free(block);
}

}  // namespace

unsigned char *lend_for(size_t cap, bool release) {
  raise_allocator_thresholds();
  return cap <= kScratchBytes && !release ? scratch : nullptr;
}

VALUE string_from_lent(const unsigned char *lent, size_t len, long capa, BeforeRaise *before_raise) {
  before_raise->tidy();
  VALUE str = rb_str_new(nullptr, capa);
  std::memcpy(RSTRING_PTR(str), lent, len);
  return str;
}
