// How many bytes at the start of a text are ASCII (below 0x80): the runs
// that every reader and writer of the transcoder outside JIS passes across
// unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zum_transcode {

// The length of the longest prefix of s[0, n) whose bytes are all below 0x80.
inline size_t ascii_span(const unsigned char *s, size_t n) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, s + i, 8);
    if (const uint64_t high = w & kHigh) return i + (__builtin_ctzll(high) >> 3);
  }
  while (i < n && s[i] < 0x80) ++i;
  return i;
}

}  // namespace zum_transcode
