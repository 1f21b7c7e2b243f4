// libFuzzer target over the points where the parallel conversion may cut a
// source (zum_parallel::find_cuts), without threads. The input is read as
// split_request.h says. It checks:
//  - every cut follows a line end, rising, inside the source;
//  - the cuts are where the state is known: the blocks between them
//    converted one after the other, each from the state a line end leaves
//    and with the writer's tags the blocks before left, joined in order,
//    give the sequential result and outcome, up to and with its error (so
//    the splitting rules are checked on texts with errors too, which the
//    parallel conversion leaves to the sequential one).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "parallel_transcode.h"
#include "split_request.h"

namespace {

using namespace zum_transcode;

[[noreturn]] void fail(const char *what, const uint8_t *data, size_t size) {
  std::fprintf(stderr, "fuzz_split_points: %s\n  input (%zu bytes):", what, size);
  for (size_t i = 0; i < size; ++i) std::fprintf(stderr, " %02x", data[i]);
  std::fprintf(stderr, "\n");
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  SplitRequest in;
  if (!read_split_request(data, size, &in)) return 0;
  const Request &q = in.q;
  std::vector<size_t> cuts(q.len / in.block + 1);
  const size_t found = zum_parallel::find_cuts(q, in.block, cuts.data(), cuts.size());
  for (size_t k = 0; k < found; ++k) {
    if (cuts[k] == 0 || cuts[k] >= q.len || q.src[cuts[k] - 1] != '\n' || (k > 0 && cuts[k] <= cuts[k - 1])) {
      fail("a cut that does not follow a line end inside the source, rising", data, size);
    }
  }
  const TranscodeRun whole = run_moving(q, output_bound(q.reader, q.writer, q.len, q.replacement_len));
  const TranscodeRun blocks = in_blocks(q, cuts.data(), found);
  if (blocks.out != whole.out) fail("the blocks between the cuts, joined, differ from the sequential result", data, size);
  if (!same_outcome(blocks.outcome, whole.outcome)) {
    fail("the blocks between the cuts end otherwise than the sequential conversion", data, size);
  }
  return 0;
}
