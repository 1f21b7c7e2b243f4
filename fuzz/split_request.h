// How the split-point targets (fuzz_split_points.cpp, fuzz_parallel.cpp)
// read a fuzz input; the conversion block by block between cuts, which both
// compare with the sequential one, is test/support/split_blocks.h's. The
// first five bytes choose the reader, the writer, the flags, the block size
// (1-64 bytes: cuts at nearly every line end) and, for the threaded target,
// the thread count; the rest is the source.
#pragma once

#include <cstddef>
#include <cstdint>

#include "split_blocks.h"
#include "transcode.h"

namespace zum_transcode {

struct SplitRequest {
  Request q;
  size_t block;
};

inline bool read_split_request(const uint8_t *data, size_t size, SplitRequest *in) {
  if (size < 5) return false;
  static const uint32_t replacement[] = {0x3013, '?'};
  const unsigned flags = data[2] & (kReplaceInvalid | kReplaceUndefined | kComposeKana | kNewlineLf | kNewlineCrlf |
                                    kOtherReadings);
  in->q = Request{data + 5, size - 5, static_cast<Reader>(data[0] % kReaderCount),
                  static_cast<Writer>(data[1] % kWriterCount), flags, replacement, (data[2] & 0x80) ? 2u : 1u};
  in->block = 1 + data[3] % 64;
  return true;
}

}  // namespace zum_transcode
