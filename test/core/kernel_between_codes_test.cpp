// The transcoder between the byte codes through the core's block kernels,
// against the plain path, at every instruction-set level the CPU runs: long
// regular stretches (ASCII, kana, kanji) with each JIS X 0208 row/cell of
// the source's layout between them, so that every pair that the map of
// regular pairs holds or lacks ends a kernel's stretch somewhere, at varied
// offsets from the start of a vector, for every byte reader into every byte
// writer and family (whose tags some pairs narrow mid-text).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "isa_levels.h"
#include "pair_map_oracle.h"
#include "shift_jis.h"
#include "transcode.h"
#include "transcode_run.h"

namespace {

using namespace zum_transcode;
using zum::IsaLevel;
using zum::levels;

TranscodeRun run(Reader r, Writer w, unsigned flags, const std::string &src) {
  static const uint32_t replacement[] = {'?'};
  const Request q{reinterpret_cast<const unsigned char *>(src.data()), src.size(), r, w, flags, replacement, 1};
  return run_moving(q, output_bound(r, w, src.size(), 1));
}

::testing::AssertionResult same(const TranscodeRun &fast, const TranscodeRun &plain) {
  if (fast.out != plain.out) {
    size_t at = 0;
    while (at < fast.out.size() && at < plain.out.size() && fast.out[at] == plain.out[at]) ++at;
    return ::testing::AssertionFailure() << "the bytes differ from output byte " << at << " on";
  }
  const Outcome &f = fast.outcome, &p = plain.outcome;
  if (f.status != p.status || f.offset != p.offset || f.length != p.length || f.readagain != p.readagain ||
      f.scalar != p.scalar || f.state_offset != p.state_offset || f.tags != p.tags) {
    return ::testing::AssertionFailure() << "outcome (status " << f.status << ", offset " << f.offset << ", tags "
                                         << f.tags << ") against (" << p.status << ", " << p.offset << ", "
                                         << p.tags << ")";
  }
  return ::testing::AssertionSuccess();
}

using zum::Layout;

struct Code {
  Reader reader;
  Writer same_writer;  // writes the regular stretches in this code
  Layout layout;
};

constexpr Code kCodes[] = {
    {kReadIso2022Jp, kWriteIso2022Jp, Layout::kJis}, {kReadCp50221, kWriteCp50221, Layout::kJis},
    {kReadFamilyJis, kWriteCp50221, Layout::kJis},   {kReadEucJp, kWriteEucJp, Layout::kEuc},
    {kReadCp51932, kWriteCp51932, Layout::kEuc},     {kReadEucJpMs, kWriteEucJpMs, Layout::kEuc},
    {kReadShiftJis, kWriteShiftJis, Layout::kSjis},  {kReadWindows31j, kWriteWindows31j, Layout::kSjis},
    // Refuses ESC ( J and ESC $ @ (the kernels stop there) and reads the ESC
    // after a pair's first byte as its second.
    {kReadIso2022Jp2004, kWriteIso2022Jp2004, Layout::kJis},
};

void PrintTo(const Code &c, std::ostream *os) { *os << "reader " << c.reader; }

// A stretch that every code here holds and that the kernels carry whole.
std::string regular_stretch(const Code &c) {
  const std::string utf8 =
      "日本語の文章では漢字とひらがなとカタカナが混ざり、ASCII text runs between them. "
      "東京都千代田区一丁目、電話番号は〇三です。変換の速さを測る。";
  const TranscodeRun r = run(kReadUtf8, c.same_writer, 0, utf8);
  EXPECT_EQ(r.outcome.status, kDone);
  return r.out;
}

// The pair (c1, c2) in the code's layout; in JIS designated, ESC $ @ or
// ESC $ B by turns, and followed by ESC ( B so that ASCII follows.
std::string pair_of(Layout l, unsigned c1, unsigned c2, bool turn) {
  std::string s;
  if (l == Layout::kJis) s += turn ? "\x1B$@" : "\x1B$B";
  zum::put_pair(l, c1, c2, s);
  if (l == Layout::kJis) s += "\x1B(B";
  return s;
}

// Regular stretches with the pairs of every row/cell between them, a few at
// a time, each stretch after 0-7 ASCII bytes so that the pairs fall at every
// offset of a vector.
std::string every_cell_text(const Code &c) {
  const std::string stretch = regular_stretch(c);
  std::string src;
  unsigned k = 0;
  for (unsigned c1 = 0x21; c1 <= 0x7E; ++c1) {
    for (unsigned c2 = 0x21; c2 <= 0x7E; ++c2, ++k) {
      if (k % 3 == 0) {
        src.append(k % 8, 'a');
        src += stretch;
      }
      src += pair_of(c.layout, c1, c2, k & 1);
    }
  }
  return src + stretch;
}

constexpr Writer kByteWriters[] = {kWriteIso2022Jp,  kWriteCp50220,     kWriteCp50221,    kWriteEucJp,
                                   kWriteCp51932,    kWriteEucJpMs,     kWriteShiftJis,   kWriteWindows31j,
                                   kWriteFamilyJis,  kWriteFamilyEuc,   kWriteFamilySjis, kWriteCoreEuc};

// One code a test: the maps of regular pairs are kept for the process in a
// table of a few hundred (transcode/regular_cells.h), which all the codes'
// writers, flags and tags together fill, and the kernels are left out of
// the conversions whose map finds no room. CTest runs each test in a
// process of its own.
class KernelBetweenCodes : public ::testing::TestWithParam<Code> {};

TEST_P(KernelBetweenCodes, EveryCellBetweenRegularStretchesAsThePlainPath) {
  {
    const Code &c = GetParam();
    const std::string src = every_cell_text(c);
    for (Writer w : kByteWriters) {
      for (unsigned flags : {kReplaceInvalid | kReplaceUndefined, kReplaceInvalid | kReplaceUndefined | kOtherReadings,
                             kReplaceInvalid | kReplaceUndefined | kComposeKana, 0u}) {
        const TranscodeRun plain = run(c.reader, w, flags | kPlainPath, src);
        for (Isa level : levels()) {
          IsaLevel at(level);
          ASSERT_TRUE(same(run(c.reader, w, flags, src), plain))
              << "reader " << c.reader << " writer " << w << " flags " << flags << " " << isa_name(level);
        }
      }
    }
  }
}

// Long clean text, where the kernels carry nearly everything, and the same
// text with one byte changed at each of many places (a stray byte, a cut
// pair, an escape the reader does not take, a kana byte, a line end that is
// treated, a lone byte in kanji): the first error and the bytes before it as
// the plain path.
TEST_P(KernelBetweenCodes, OneFaultInLongCleanTextAsThePlainPath) {
  const std::string faults[] = {"\x80", "\xA1", "\x8E", "\x1B(H", "\x1B(I", "\x0E", "\xFF", "\r\n", "\x1B(J", "\x1B$@", "\x1B$Bz"};
  {
    const Code &c = GetParam();
    std::string clean;
    for (int k = 0; k < 40; ++k) clean += regular_stretch(c);
    for (Writer w : kByteWriters) {
      for (size_t at = 100; at < clean.size(); at += 797) {
        for (const std::string &f : faults) {
          const std::string src = clean.substr(0, at) + f + clean.substr(at);
          for (unsigned flags : {0u, unsigned{kNewlineLf}}) {
            const TranscodeRun plain = run(c.reader, w, flags | kPlainPath, src);
            for (Isa level : levels()) {
              IsaLevel lv(level);
              ASSERT_TRUE(same(run(c.reader, w, flags, src), plain))
                  << "reader " << c.reader << " writer " << w << " fault at " << at << " " << isa_name(level);
            }
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryByteCode, KernelBetweenCodes, ::testing::ValuesIn(kCodes),
                         [](const ::testing::TestParamInfo<Code> &info) { return "reader" + std::to_string(info.param.reader); });

}  // namespace
