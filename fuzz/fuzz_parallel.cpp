// libFuzzer target over the conversion on several threads
// (module/parallel_transcode.h). The input is read as split_request.h says;
// the fifth byte chooses the thread count (1-4) and where the threads and
// the blocks' memory come from: mostly helpers kept in one pool for the whole
// run and heap memory (ASan fences it; threads and fresh pages for each input
// cost more than converting it), in one input of eight each threads started
// for the conversion and fresh pages, as a host's conversion has them. It
// checks (the cuts
// themselves, without threads and on texts with errors too, are
// fuzz_split_points.cpp's):
//  - every cut follows a line end, rising, inside the source;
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
#include "split_request.h"
#include "transcode.h"
#include "transcode_run.h"

namespace {

using namespace zum_transcode;
using zum_parallel::HelperPool;
using zum_parallel::ParallelTranscode;

[[noreturn]] void fail(const char *what, const uint8_t *data, size_t size) {
  std::fprintf(stderr, "fuzz_parallel: %s\n  input (%zu bytes):", what, size);
  for (size_t i = 0; i < size; ++i) std::fprintf(stderr, " %02x", data[i]);
  std::fprintf(stderr, "\n");
  std::abort();
}

bool always(void *) { return true; }

bool count_down(void *ctx) { return --*static_cast<int *>(ctx) > 0; }

// The helpers of every input's conversions: as many as the most threads an
// input asks, less the caller. Never stopped: they end with the process.
HelperPool &pool() {
  static HelperPool helpers(3);
  return helpers;
}

// Where the fifth byte takes the helpers and the blocks' memory from.
void provide(ParallelTranscode *p, uint8_t choice) {
  if ((choice >> 2) % 8 != 7) p->take_helpers_from(&pool());
  if ((choice >> 5) != 7) p->use_heap_below(SIZE_MAX);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  SplitRequest in;
  if (!read_split_request(data, size, &in)) return 0;
  const Request &q = in.q;
  const size_t block = in.block;
  const Reader reader = q.reader;
  const Writer writer = q.writer;
  const size_t repl_len = q.replacement_len;
  const int threads = 1 + data[4] % 4;

  std::vector<size_t> cuts(q.len / block + 1);
  const size_t found = zum_parallel::find_cuts(q, block, cuts.data(), cuts.size());
  for (size_t k = 0; k < found; ++k) {
    if (cuts[k] == 0 || cuts[k] >= q.len || q.src[cuts[k] - 1] != '\n' || (k > 0 && cuts[k] <= cuts[k - 1])) {
      fail("a cut that does not follow a line end inside the source, rising", data, size);
    }
  }

  const TranscodeRun whole = run_moving(q, output_bound(reader, writer, q.len, repl_len));
  ParallelTranscode p;
  if (p.plan(q, block, threads)) {
    provide(&p, data[4]);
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
    provide(&stopped, data[4]);
    int left = 1 + data[3] / 64;
    stopped.convert(count_down, &left);
    stopped.release();
  }
  return 0;
}
