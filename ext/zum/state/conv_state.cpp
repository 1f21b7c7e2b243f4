// The process-wide conversion state and the growth of the output buffer.
#include "conv_state.h"

ConvState conv_state{};

extern "C" {
ZUM_EXPORT int iso8859_f_save = 0;
}

void sink_grow() {
  ConvState &s = conv_state;
  size_t step = s.grow_step;
  s.grow_hook(s.grow_ctx, step);  // sets out_ptr and out_cap
  s.grow_step = step * 2;
}
