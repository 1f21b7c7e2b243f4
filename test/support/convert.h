// One conversion into a std::string, the way the Ruby binding makes one into
// a Ruby string, and into a buffer that moves at every growth. For the core
// tests, the fuzz targets and the benchmark programs; nothing of it ships.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "conversion.h"

namespace zum {

// Whether the conversions below use the fast paths (ConvState::
// fast_paths_enabled): tests and fuzzers turn them off to compare with the
// plain loop. Each conversion has a state of its own and takes this setting
// as it starts.
inline bool fast_paths = true;

// A fresh state for one conversion, with the setting above.
inline ConvState fresh_state() {
  ConvState s;
  s.fast_paths_enabled = fast_paths;
  return s;
}

inline void grow_std_string(void *ctx, ConvState &s, size_t extra) {
  auto *buf = static_cast<std::string *>(ctx);
  buf->resize(buf->size() + extra);
  s.out_ptr = reinterpret_cast<unsigned char *>(&(*buf)[0]);
  s.out_cap = buf->size();
}

inline std::string convert(std::string_view opts, std::string_view src) {
  size_t cap = 0;
  initial_capacity(src.size(), &cap);
  std::string out(cap, '\0');
  ConvState s = fresh_state();
  size_t n = run_conversion(s, reinterpret_cast<const unsigned char *>(opts.data()), opts.size(),
                            reinterpret_cast<const unsigned char *>(src.data()), src.size(),
                            reinterpret_cast<unsigned char *>(&out[0]), out.size(), grow_std_string, &out);
  out.resize(n);
  return out;
}

// The output code opts selects, as a conversion under it sets it up.
inline OutputCode output_code_of(std::string_view opts) {
  ConvState s = fresh_state();
  start_conversion(s, reinterpret_cast<const unsigned char *>(opts.data()), opts.size(), nullptr, 0, nullptr, 0,
                   nullptr, nullptr);
  return s.output_code;
}

// What grow_moving throws at the growth a MovingBuffer names, as a host does
// when memory runs out.
struct SimulatedOutOfMemory : std::exception {};

// A buffer that moves at every growth and poisons the bytes it leaves before
// freeing them, so a writer that keeps a stale output pointer gives wrong
// bytes (or, under ASan, a use after free). It records every growth.
struct MovingBuffer {
  std::vector<unsigned char> bytes;
  std::vector<size_t> steps;  // `extra` of each growth, in order
  size_t early_growths = 0;   // growths asked for while the buffer still had room
  size_t throw_at = 0;        // 1-based growth that throws SimulatedOutOfMemory; 0 never
};

inline void grow_moving(void *ctx, ConvState &s, size_t extra) {
  auto *b = static_cast<MovingBuffer *>(ctx);
  b->steps.push_back(extra);
  if (b->throw_at != 0 && b->steps.size() == b->throw_at) throw SimulatedOutOfMemory();
  if (s.out_cap != b->bytes.size() || s.out_len != b->bytes.size()) ++b->early_growths;
  std::vector<unsigned char> next(b->bytes.size() + extra, 0xEE);
  std::copy(b->bytes.begin(), b->bytes.end(), next.begin());
  std::fill(b->bytes.begin(), b->bytes.end(), 0xAA);
  b->bytes.swap(next);  // the old buffer is freed when `next` goes
  s.out_ptr = b->bytes.data();
  s.out_cap = b->bytes.size();
}

// One conversion into b, whose first capacity is first_cap (instead of the
// 3n + 10 bytes the host gives).
inline std::string convert_moving(std::string_view opts, std::string_view src, size_t first_cap, MovingBuffer *b) {
  b->bytes.assign(first_cap, 0xEE);
  ConvState s = fresh_state();
  size_t n = run_conversion(s, reinterpret_cast<const unsigned char *>(opts.data()), opts.size(),
                            reinterpret_cast<const unsigned char *>(src.data()), src.size(), b->bytes.data(),
                            b->bytes.size(), grow_moving, b);
  if (n > b->bytes.size()) throw std::logic_error("the conversion reports more bytes than its buffer holds");
  return std::string(reinterpret_cast<const char *>(b->bytes.data()), n);
}

inline std::string convert_moving(std::string_view opts, std::string_view src, size_t first_cap) {
  MovingBuffer b;
  return convert_moving(opts, src, first_cap, &b);
}

// The host's path for a long source: the start that unchanged_prefix finds
// is copied rather than converted (run_conversion_after), into the first
// buffer the host makes (first_cap 0) or into a MovingBuffer of first_cap
// bytes. *prefix gets that start's length.
inline std::string convert_after_prefix(std::string_view opts, std::string_view src, size_t first_cap,
                                        size_t *prefix) {
  const auto *o = reinterpret_cast<const unsigned char *>(opts.data());
  const auto *in = reinterpret_cast<const unsigned char *>(src.data());
  *prefix = unchanged_prefix(o, opts.size(), in, src.size());
  if (first_cap == 0) {
    size_t cap = 0;
    initial_capacity(src.size(), &cap);
    std::string out(cap, '\0');
    ConvState s = fresh_state();
    out.resize(run_conversion_after(s, *prefix, o, opts.size(), in, src.size(), reinterpret_cast<unsigned char *>(&out[0]),
                                    out.size(), grow_std_string, &out));
    return out;
  }
  MovingBuffer b;
  b.bytes.assign(first_cap, 0xEE);
  ConvState s = fresh_state();
  size_t n = run_conversion_after(s, *prefix, o, opts.size(), in, src.size(), b.bytes.data(), b.bytes.size(),
                                  grow_moving, &b);
  return std::string(reinterpret_cast<const char *>(b.bytes.data()), n);
}

}  // namespace zum
