// Header-only helper for C++ tests, fuzzers and benchmarks: one conversion
// into a std::string, the way the Ruby binding does it into a Ruby string.
#pragma once

#include <string>
#include <string_view>

#include "conversion.h"

namespace zum {

inline void grow_std_string(void *ctx, size_t extra) {
  auto *buf = static_cast<std::string *>(ctx);
  buf->resize(buf->size() + extra);
  conv_state.out_ptr = reinterpret_cast<unsigned char *>(&(*buf)[0]);
  conv_state.out_cap = buf->size();
}

inline std::string convert(std::string_view opts, std::string_view src) {
  size_t cap = 0;
  initial_capacity(src.size(), &cap);
  std::string out(cap, '\0');
  size_t n = run_conversion(reinterpret_cast<const unsigned char *>(opts.data()), opts.size(),
                            reinterpret_cast<const unsigned char *>(src.data()), src.size(),
                            reinterpret_cast<unsigned char *>(&out[0]), out.size(),
                            grow_std_string, &out);
  out.resize(n);
  return out;
}

}  // namespace zum
