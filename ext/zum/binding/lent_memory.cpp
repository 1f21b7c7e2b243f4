// The memory a small result is first written into (lent_memory.h).
#include "lent_memory.h"

#include <cstring>

#include "thread_buffer.h"

thread_local unsigned char scratch[kScratchBytes];

unsigned char *lend_for(size_t cap, bool release, BeforeRaise *before_raise) {
  if (cap <= kScratchBytes && !release) return scratch;
  before_raise->lent = borrow_thread_buffer(cap);
  return before_raise->lent;
}

VALUE string_from_lent(const unsigned char *lent, size_t len, long capa, BeforeRaise *before_raise) {
  before_raise->tidy();
  VALUE str = rb_str_new(nullptr, capa);
  std::memcpy(RSTRING_PTR(str), lent, len);
  return str;
}

