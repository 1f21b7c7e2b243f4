// The conversion on several threads with its helpers lent by a HelperPool
// and its blocks in heap memory, as the fuzz target runs it: the same bytes
// and tags as the sequential conversion and as threads and pages of its own,
// for conversion after conversion on the same pool.
#include <gtest/gtest.h>

#include <string>

#include "parallel_transcode.h"
#include "transcode.h"
#include "transcode_run.h"

namespace {

using namespace zum_transcode;
using zum_parallel::HelperPool;
using zum_parallel::ParallelTranscode;

struct PoolCase {
  const char *name;
  Reader reader;
  Writer writer;
  std::string line;
};

// The joined result of q cut near every `block` bytes on four threads.
std::string joined(const Request &q, HelperPool *pool, bool heap, unsigned *tags) {
  ParallelTranscode p;
  if (!p.plan(q, 64, 4)) return "(no plan)";
  if (pool != nullptr) p.take_helpers_from(pool);
  if (heap) p.use_heap_below(SIZE_MAX);
  p.convert([](void *) { return true; }, nullptr);
  std::string out = "(fallback)";
  if (!p.fallback()) {
    out.assign(p.total(), '\0');
    p.copy(reinterpret_cast<unsigned char *>(&out[0]));
    *tags = p.tags();
  }
  p.release();
  return out;
}

TEST(ParallelPool, LentHelpersAndHeapBlocksJoinTheSequentialResult) {
  // 漢字 かな ｶﾅ in each code, with a JIS kanji set closed before each line end.
  const PoolCase cases[] = {
      {"EUC-JP to Shift_JIS's family", zum_codes::kReadEucJp, zum_codes::kWriteFamilySjis,
       "\xB4\xC1\xBB\xFA \xA4\xAB\xA4\xCA \x8E\xB6\x8E\xC5 abc\n"},
      {"Shift_JIS to UTF-8", zum_codes::kReadShiftJis, zum_codes::kWriteUtf8,
       "\x8A\xBF\x8E\x9A \x82\xA9\x82\xC8 \xB6\xC5 abc\r\n"},
      {"ISO-2022-JP to EUC-JP", zum_codes::kReadIso2022Jp, zum_codes::kWriteEucJp,
       "\x1B$B4A;z\x1B(B abc\n"},
  };
  HelperPool pool(3);
  ASSERT_EQ(pool.size(), 3);
  for (const PoolCase &c : cases) {
    std::string text;
    for (int k = 0; k < 200; ++k) text += c.line;
    const Request q{reinterpret_cast<const unsigned char *>(text.data()), text.size(), c.reader, c.writer, 0,
                    nullptr, 0};
    const TranscodeRun whole = run_moving(q, output_bound(c.reader, c.writer, q.len, 0));
    ASSERT_EQ(whole.outcome.status, kDone) << c.name;
    for (int round = 0; round < 3; ++round) {
      for (int way = 0; way < 4; ++way) {
        const bool lent = way & 1, heap = way & 2;
        unsigned tags = 0;
        EXPECT_EQ(joined(q, lent ? &pool : nullptr, heap, &tags), whole.out)
            << c.name << ", round " << round << (lent ? ", lent helpers" : ", own threads")
            << (heap ? ", heap" : ", pages");
        EXPECT_EQ(tags, whole.outcome.tags) << c.name;
      }
    }
  }
  pool.stop();
  EXPECT_EQ(pool.size(), 0);
}

}  // namespace
