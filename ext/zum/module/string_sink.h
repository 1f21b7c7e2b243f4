// Header-only helper for C++ tests, fuzzers and benchmarks: one conversion
// into a std::string, the way the Ruby binding does it into a Ruby string.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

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

// A buffer that moves at every growth and poisons the bytes it leaves, so a
// writer that keeps a stale output pointer gives wrong bytes (or, under ASan,
// a use after free).
struct MovingBuffer {
  std::vector<unsigned char> bytes;
};

inline void grow_moving(void *ctx, size_t extra) {
  auto *b = static_cast<MovingBuffer *>(ctx);
  std::vector<unsigned char> next(b->bytes.size() + extra, 0xEE);
  std::copy(b->bytes.begin(), b->bytes.end(), next.begin());
  std::fill(b->bytes.begin(), b->bytes.end(), 0xAA);
  b->bytes.swap(next);
  conv_state.out_ptr = b->bytes.data();
  conv_state.out_cap = b->bytes.size();
}

// One conversion into a MovingBuffer whose first capacity is first_cap
// (instead of the 3n + 10 bytes the host gives).
inline std::string convert_moving(std::string_view opts, std::string_view src, size_t first_cap) {
  MovingBuffer b;
  b.bytes.assign(first_cap, 0xEE);
  size_t n = run_conversion(reinterpret_cast<const unsigned char *>(opts.data()), opts.size(),
                            reinterpret_cast<const unsigned char *>(src.data()), src.size(),
                            b.bytes.data(), b.bytes.size(), grow_moving, &b);
  return std::string(reinterpret_cast<const char *>(b.bytes.data()), n);
}

}  // namespace zum
