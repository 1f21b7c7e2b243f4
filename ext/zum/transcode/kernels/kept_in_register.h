// A constant vector made once before a kernel's loop and kept in a register:
// left to itself GCC makes each broadcast constant again inside the loop (a
// move and a broadcast each time), which cost the from-UTF-8 kernels a fifth
// of their instructions. The empty asm hides the value from the compiler,
// so it can only keep it.
#pragma once

namespace zum_transcode {

template <class V>
inline V kept_in_register(V v) {
  asm("" : "+v"(v));
  return v;
}

}  // namespace zum_transcode
