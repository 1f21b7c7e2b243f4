// Where the parallel conversion may cut a source (after a line end where the
// reader's state is its first one): at every cut the rule allows, the two
// parts converted apart, joined, give the sequential result and outcome.
// Texts that fooled the rule, sweeps of every byte before a line end or an
// escape in every reader, and real lines of the JIS X 0213 codes, which must
// still be cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bytes.h"
#include "parallel_transcode.h"
#include "split_blocks.h"
#include "transcode.h"
#include "transcode_run.h"

namespace {

using namespace zum_transcode;

const uint32_t kReplacement[] = {0x3013};
constexpr unsigned kReplace = kReplaceInvalid | kReplaceUndefined;

Request request(Reader r, Writer w, unsigned flags, const std::string &src) {
  return Request{reinterpret_cast<const unsigned char *>(src.data()), src.size(), r, w, flags, kReplacement, 1};
}

TranscodeRun whole(const Request &q) { return run_moving(q, output_bound(q.reader, q.writer, q.len, 1)); }

// Every line end the rule takes as a cut from the start: the parts apart
// against the whole. Returns how many it took.
int check_every_cut(const Request &q, const std::string &what) {
  const TranscodeRun all = whole(q);
  int taken = 0;
  for (size_t cut = 1; cut < q.len; ++cut) {
    if (q.src[cut - 1] != '\n' || !may_cut_after_line_end(q, 0, cut)) continue;
    ++taken;
    const TranscodeRun parts = in_blocks(q, &cut, 1);
    const std::string src(reinterpret_cast<const char *>(q.src), q.len);
    EXPECT_EQ(zum::hex(parts.out), zum::hex(all.out))
        << what << ": reader " << q.reader << " writer " << q.writer << " flags " << q.flags << " cut at " << cut
        << " of " << zum::hex(src);
    EXPECT_TRUE(same_outcome(parts.outcome, all.outcome))
        << what << ": reader " << q.reader << " flags " << q.flags << " cut at " << cut << " of " << zum::hex(src);
  }
  return taken;
}

bool is_jis(Reader r) { return kPlans.readers[r].table == kTableJis; }

struct Case {
  const char *name;
  Reader reader;
  std::string src;
};

// Texts whose line ends a rule of the last escape, or of the byte before
// the line end, took for cuts and that read on otherwise.
TEST(SplitPoints, TextsThatFooledTheRule) {
  const std::vector<Case> cases = {
      // Python reads "z ESC" in a two-byte set as one pair: ESC ( B is no
      // escape there, the set stays, and "}" after the line end is half a pair.
      {"ESC ( B read as a pair's second byte", kReadIso2022Jp2004, "\x1b$Bz\x1b(B\n}"},
      {"the same in plane 1", kReadIso2022Jp2004, "\x1b$(Q!!z\x1b(B\nab\n"},
      {"and in plane 2, after a lead it has no row for", kReadIso2022Jp2004, "\x1b$(P\"z\x1b(B\n}\n"},
      {"a line end read as a pair's second byte", kReadIso2022Jp2004, "\x1b$B0\n\x1b(B}\n!!"},
      {"an ESC ( B that is one, after a pair", kReadIso2022Jp2004, "\x1b$B0!\x1b(B\n}"},
      // 8F 0A is incomplete at the end of a block, one invalid byte before more.
      {"0x8F before a line end", kReadEucJis2004, "\x8f\n}"},
      {"0x8F, a byte, a line end", kReadEucJis2004, "\x8f\xa1\n}\n"},
  };
  for (const Case &c : cases) {
    for (const Writer w : {kWriteUtf8, kWriteEucJpMs, kWriteIso2022Jp2004}) {
      for (const unsigned flags : {0u, kReplace}) check_every_cut(request(c.reader, w, flags, c.src), c.name);
    }
  }
}

// Each JIS reader in each two-byte set, every byte as a pair's first before
// an ESC ( B, a line end, a shift or a stray byte, then a line end and more.
TEST(SplitPoints, EveryByteBeforeAnEscapeInEveryJisReader) {
  const char *const designations[] = {"\x1b$B", "\x1b$@", "\x1b$(Q", "\x1b$(P", ""};
  const char *const tails[] = {"\x1b(B\n}\n", "\n\x1b(B}\n", "\x0e\x1b(B\n}", "\x0f\n}", "!\x1b(B\n}\n", "\x1b\n}"};
  for (int r = 0; r < kReaderCount; ++r) {
    if (!is_jis(static_cast<Reader>(r))) continue;
    for (const char *d : designations) {
      for (int lead = 0; lead < 256; ++lead) {
        for (const char *t : tails) {
          const std::string src = std::string(d) + static_cast<char>(lead) + t;
          check_every_cut(request(static_cast<Reader>(r), kWriteUtf8, kReplace, src), "lead sweep");
        }
      }
    }
  }
}

// Each byte reader, every one or two bytes before a line end.
TEST(SplitPoints, EveryByteBeforeALineEndInEveryByteReader) {
  for (int r = 0; r < kReaderCount; ++r) {
    if (is_jis(static_cast<Reader>(r))) continue;
    for (int lead = 0; lead < 256; ++lead) {
      const std::string one = std::string(1, static_cast<char>(lead)) + "\n}\n";
      for (const unsigned flags : {0u, kReplace}) check_every_cut(request(static_cast<Reader>(r), kWriteUtf8, flags, one), "one");
      for (int next = 0x80; next < 0x100; ++next) {
        const std::string two = std::string(1, static_cast<char>(lead)) + static_cast<char>(next) + "\n}\n";
        check_every_cut(request(static_cast<Reader>(r), kWriteUtf8, kReplace, two), "two");
      }
    }
  }
}

// Text as the JIS X 0213 codes write it (escapes to plane 1 and 2, kana
// with a semi-voiced mark, a combining accent, ASCII lines between) is cut
// at its line ends, and the blocks joined are the whole.
TEST(SplitPoints, JisX0213TextIsCut) {
  const std::string lines[] = {"漢字とかな か゚き゚ abc\n", "plain ascii\n", "丂𠂉 plane two\n", "æ̀ 𠀋 ok\r\n", "\n", "アイウ。\n"};
  std::string utf8;
  for (int k = 0; k < 40; ++k) utf8 += lines[k * 7 % 6];
  for (const Writer code : {kWriteEucJis2004, kWriteShiftJis2004, kWriteIso2022Jp2004}) {
    const TranscodeRun text = whole(request(kReadUtf8, code, 0, utf8));
    ASSERT_EQ(text.outcome.status, kDone);
    const Reader reader = static_cast<Reader>(static_cast<int>(code));
    for (const Writer w : {kWriteUtf8, code}) {
      const Request q = request(reader, w, 0, text.out);
      // Every line end but the one that ends the text.
      const int line_ends = static_cast<int>(std::count(text.out.begin(), text.out.end(), '\n'));
      EXPECT_EQ(check_every_cut(q, "real lines"), line_ends - 1) << "reader " << reader;
      std::vector<size_t> cuts(q.len + 1);
      const size_t found = zum_parallel::find_cuts(q, 1, cuts.data(), cuts.size());
      EXPECT_GT(found, 20u) << "reader " << reader;
      const TranscodeRun blocks = in_blocks(q, cuts.data(), found);
      EXPECT_EQ(blocks.out, whole(q).out) << "reader " << reader << " writer " << w;
      EXPECT_TRUE(same_outcome(blocks.outcome, whole(q).outcome));
    }
  }
}

}  // namespace
