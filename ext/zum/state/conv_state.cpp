// The value carried from call to call, and the growth of the output buffer.
#include "conv_state.h"

extern "C" {
ZUM_EXPORT int iso8859_f_save = 0;
}

void load_carried(ConvState &s) {
  s.word_iso8859 = __atomic_load_n(&iso8859_f_save, __ATOMIC_ACQUIRE);
  s.word_recognised = false;
}

void store_carried(const ConvState &s) {
  if (s.word_recognised) __atomic_store_n(&iso8859_f_save, s.word_iso8859, __ATOMIC_RELEASE);
}

void sink_grow(ConvState &s) {
  size_t step = s.grow_step;
  s.grow_hook(s.grow_ctx, s, step);  // sets out_ptr and out_cap
  s.grow_step = step * 2;
}
