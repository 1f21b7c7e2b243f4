// libFuzzer target over the conversion on several threads
// (module/parallel_transcode.h). The first five bytes choose the reader, the
// writer, the flags, the block size (1-64 bytes: cuts at nearly every line
// end) and the thread count (1-4); the rest is the source. It checks:
//  - every cut follows a line end, rising, inside the source;
//  - the cuts are where the state is known: the blocks between them
//    converted one after the other, each from the state a line end leaves
//    and with the writer's tags the blocks before left, joined in order,
//    give the sequential result and outcome, up to and with its error (so
//    the splitting rules are checked on texts with errors too, which the
//    parallel conversion leaves to the sequential one);
//  - the joined result is the sequential one byte for byte, with its tags;
//  - the whole is left to the sequential conversion only where that stops
//    at an error;
//  - a host that asks to stop partway gets the fallback and all memory back
//    (LeakSanitizer).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "parallel_transcode.h"
#include "transcode.h"
#include "transcode_run.h"

namespace {

using namespace zum_transcode;
using zum_parallel::ParallelTranscode;

[[noreturn]] void fail(const char *what, const uint8_t *data, size_t size) {
  std::fprintf(stderr, "fuzz_parallel: %s\n  input (%zu bytes):", what, size);
  for (size_t i = 0; i < size; ++i) std::fprintf(stderr, " %02x", data[i]);
  std::fprintf(stderr, "\n");
  std::abort();
}

bool always(void *) { return true; }

// The source converted block by block between the cuts, in order: each
// block a request of its own, from a fresh writer for the first and then
// from the tags the one before it left. Stops at the first block that does
// not end kDone; its outcome's offsets are made the whole source's.
TranscodeRun in_blocks(const Request &q, const size_t *cuts, size_t found) {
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
bool same_outcome(const Outcome &a, const Outcome &b) {
  if (a.status != b.status) return false;
  if (a.status == kDone) return a.tags == b.tags;
  return a.offset == b.offset && a.length == b.length && a.readagain == b.readagain && a.scalar == b.scalar;
}

bool count_down(void *ctx) { return --*static_cast<int *>(ctx) > 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 5) return 0;
  const auto reader = static_cast<Reader>(data[0] % kReaderCount);
  const auto writer = static_cast<Writer>(data[1] % kWriterCount);
  const unsigned flags = data[2] & (kReplaceInvalid | kReplaceUndefined | kComposeKana | kNewlineLf | kNewlineCrlf |
                                    kOtherReadings);
  const size_t block = 1 + data[3] % 64;
  const int threads = 1 + data[4] % 4;
  static const uint32_t replacement[] = {0x3013, '?'};
  const size_t repl_len = (data[2] & 0x80) ? 2 : 1;
  const Request q{data + 5, size - 5, reader, writer, flags, replacement, repl_len};

  std::vector<size_t> cuts(q.len / block + 1);
  const size_t found = zum_parallel::find_cuts(q, block, cuts.data(), cuts.size());
  for (size_t k = 0; k < found; ++k) {
    if (cuts[k] == 0 || cuts[k] >= q.len || q.src[cuts[k] - 1] != '\n' || (k > 0 && cuts[k] <= cuts[k - 1])) {
      fail("a cut that does not follow a line end inside the source, rising", data, size);
    }
  }

  const TranscodeRun whole = run_moving(q, output_bound(reader, writer, q.len, repl_len));
  const TranscodeRun blocks = in_blocks(q, cuts.data(), found);
  if (blocks.out != whole.out) fail("the blocks between the cuts, joined, differ from the sequential result", data, size);
  if (!same_outcome(blocks.outcome, whole.outcome)) {
    fail("the blocks between the cuts end otherwise than the sequential conversion", data, size);
  }
  ParallelTranscode p;
  if (p.plan(q, block, threads)) {
    p.convert(always, nullptr);
    if (p.fallback()) {
      if (whole.outcome.status == kDone) fail("left to the sequential conversion, which has no error", data, size);
    } else {
      std::string joined(p.total(), '\0');
      p.copy(reinterpret_cast<unsigned char *>(&joined[0]));
      if (whole.outcome.status != kDone) fail("joined a result where the whole stops at an error", data, size);
      if (joined != whole.out) fail("the joined result differs from the sequential one", data, size);
      if (p.tags() != whole.outcome.tags) fail("the joined result has other tags", data, size);
    }
    p.release();
  }

  ParallelTranscode stopped;
  if (stopped.plan(q, block, threads)) {
    int left = 1 + data[3] / 64;
    stopped.convert(count_down, &left);
    stopped.release();
  }
  return 0;
}
