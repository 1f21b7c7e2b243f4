// One run of the transcoder into a sink that moves to a new block at each
// growth and poisons the old one, so a writer that kept a stale pointer
// writes where it is seen (or, under ASan, is reported). For the core tests
// and the fuzz target; nothing of it ships.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "transcode.h"

namespace zum_transcode {

struct MovingSink {
  Sink sink;
  std::vector<unsigned char> bytes;
  int growths = 0;
  size_t ahead = 0;  // bytes added beyond what a growth asks for
};

inline void grow_moving(Sink *sink, size_t need) {
  auto *m = reinterpret_cast<MovingSink *>(sink);
  std::vector<unsigned char> next(sink->len + need + 1 + m->ahead, 0xEE);
  std::copy(m->bytes.begin(), m->bytes.begin() + sink->len, next.begin());
  std::fill(m->bytes.begin(), m->bytes.end(), 0xAA);
  m->bytes.swap(next);
  sink->ptr = m->bytes.data();
  sink->cap = m->bytes.size();
  ++m->growths;
}

struct TranscodeRun {
  Outcome outcome;
  std::string out;
  int growths;
};

// The request's result through a sink whose first block holds first_cap
// bytes (at least one) and that grows by `ahead` bytes more than asked (a
// few dozen spare a long text's plain steps a move at every character).
inline TranscodeRun run_moving(const Request &q, size_t first_cap, size_t ahead = 0) {
  MovingSink m;
  m.ahead = ahead;
  m.bytes.assign(std::max<size_t>(first_cap, 1), 0xEE);
  m.sink = {m.bytes.data(), 0, m.bytes.size(), grow_moving, nullptr};
  const Outcome o = transcode(q, &m.sink);
  return {o, std::string(reinterpret_cast<const char *>(m.sink.ptr), m.sink.len), m.growths};
}

}  // namespace zum_transcode
