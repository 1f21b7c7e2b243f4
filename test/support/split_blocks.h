// The conversion of a source block by block between cuts, as the parallel
// conversion (module/parallel_transcode.h) makes it but on one thread, and
// the comparison of its outcome with the sequential one's. For the core
// tests and the split-point fuzz targets; nothing of it ships.
#pragma once

#include <cstddef>
#include <string>

#include "transcode.h"
#include "transcode_run.h"

namespace zum_transcode {

// The source converted block by block between the cuts, in order: each
// block a request of its own, from a fresh writer for the first and then
// from the tags the one before it left. Stops at the first block that does
// not end kDone; its outcome's offsets are made the whole source's.
inline TranscodeRun in_blocks(const Request &q, const size_t *cuts, size_t found) {
  TranscodeRun joined{};
  joined.outcome.status = kDone;
  unsigned tags = 0;
  for (size_t k = 0; k <= found; ++k) {
    const size_t start = k == 0 ? 0 : cuts[k - 1];
    const size_t end = k == found ? q.len : cuts[k];
    Request b = q;
    b.src = q.src + start;
    b.len = end - start;
    MovingSink m;
    m.bytes.assign(output_bound(q.reader, q.writer, b.len, q.replacement_len) + 1, 0xEE);
    m.sink = {m.bytes.data(), 0, m.bytes.size(), grow_moving, nullptr};
    Carry carry{};
    carry.held = tags != 0;
    carry.reader_escape = SIZE_MAX;
    carry.writer_tags = tags;
    Outcome o = carry.held ? transcode_on(b, &m.sink, &carry) : transcode(b, &m.sink);
    joined.out.append(reinterpret_cast<const char *>(m.sink.ptr), m.sink.len);
    if (o.status != kDone) {
      o.offset += start;
      if (o.state_offset != SIZE_MAX) o.state_offset += start;
      joined.outcome = o;
      return joined;
    }
    tags = o.tags;
    joined.outcome.tags = tags;
  }
  return joined;
}

// Whether two outcomes tell the same: status, the bytes named, the
// character, and the tags of a finished conversion.
inline bool same_outcome(const Outcome &a, const Outcome &b) {
  if (a.status != b.status) return false;
  if (a.status == kDone) return a.tags == b.tags;
  return a.offset == b.offset && a.length == b.length && a.readagain == b.readagain && a.scalar == b.scalar;
}

}  // namespace zum_transcode
