// The transcoder on its own: results through a sink that moves at every
// growth, the bulk and direct runs against the plain path for every pair of
// codes at every instruction-set level the CPU runs, and the outcome of errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "isa_levels.h"
#include "isa.h"
#include "transcode.h"
#include "transcode_run.h"
#include "unicode_writers.h"

namespace {

using namespace zum_transcode;

using Result = TranscodeRun;

Result run(Reader r, Writer w, unsigned flags, const std::string &src, size_t first_cap,
           const std::vector<uint32_t> &replacement = {'?'}) {
  const Request q{reinterpret_cast<const unsigned char *>(src.data()), src.size(), r, w, flags,
                  replacement.data(), replacement.size()};
  return run_moving(q, first_cap);
}

using zum::IsaLevel;
using zum::levels;

// The direct runs against the plain steps: the same bytes and the same stop.
::testing::AssertionResult same_run(const Result &fast, const Result &plain) {
  if (fast.out != plain.out) {
    size_t at = 0;
    while (at < fast.out.size() && at < plain.out.size() && fast.out[at] == plain.out[at]) ++at;
    return ::testing::AssertionFailure() << "the bytes differ from output byte " << at << " on";
  }
  const Outcome &f = fast.outcome, &p = plain.outcome;
  if (f.status != p.status) return ::testing::AssertionFailure() << "status " << f.status << " against " << p.status;
  if (f.offset != p.offset) return ::testing::AssertionFailure() << "offset " << f.offset << " against " << p.offset;
  if (f.length != p.length) return ::testing::AssertionFailure() << "length " << f.length << " against " << p.length;
  if (f.readagain != p.readagain) {
    return ::testing::AssertionFailure() << "readagain " << f.readagain << " against " << p.readagain;
  }
  if (f.scalar != p.scalar) return ::testing::AssertionFailure() << "scalar " << f.scalar << " against " << p.scalar;
  if (f.state_offset != p.state_offset) {
    return ::testing::AssertionFailure() << "state offset " << f.state_offset << " against " << p.state_offset;
  }
  if (f.tags != p.tags) return ::testing::AssertionFailure() << "tags " << f.tags << " against " << p.tags;
  return ::testing::AssertionSuccess();
}

std::string to_code(Writer w, const std::string &utf8) {
  Result r = run(kReadUtf8, w, kReplaceUndefined, utf8, 64);
  EXPECT_EQ(r.outcome.status, kDone);
  return r.out;
}

const std::string kMixed =
    "ASCII text, long enough to be copied in runs of eight.\r\n"
    "日本語のテキスト、ｶﾀｶﾅﾞ と ①Ⅻ 髙﨑 ～〜 ü é\n\rtail without a line end";

constexpr Reader kReaderOf[] = {kReadIso2022Jp, kReadCp50220, kReadCp50221, kReadEucJp, kReadCp51932,
                                kReadEucJpMs,   kReadShiftJis, kReadWindows31j, kReadUtf8};
constexpr Writer kWriterOf[] = {kWriteIso2022Jp, kWriteCp50220, kWriteCp50221, kWriteEucJp, kWriteCp51932,
                                kWriteEucJpMs,   kWriteShiftJis, kWriteWindows31j, kWriteUtf8};

TEST(Transcode, BulkRunsGiveThePlainPathsBytesForEveryPairAndTreatment) {
  const unsigned treatments[] = {0, kComposeKana, kNewlineLf, kNewlineCrlf, kComposeKana | kNewlineCrlf};
  for (size_t a = 0; a < 9; ++a) {
    const std::string src = to_code(kWriterOf[a], kMixed);
    for (int w = 0; w < kWriterCount; ++w) {
      for (unsigned t : treatments) {
        const unsigned flags = t | kReplaceInvalid | kReplaceUndefined | kOtherReadings;
        Result plain = run(kReaderOf[a], static_cast<Writer>(w), flags | kPlainPath, src, 4096);
        for (Isa level : levels()) {
          IsaLevel at(level);
          Result fast = run(kReaderOf[a], static_cast<Writer>(w), flags, src, 1);
          EXPECT_EQ(fast.outcome.status, kDone);
          EXPECT_EQ(fast.out, plain.out) << "reader " << a << " writer " << w << " flags " << t << " " << isa_name(level);
        }
      }
    }
  }
}

// Bytes drawn mostly from the lead and trail ranges of the codes, so that
// the direct runs of pairs meet broken, undefined and unwritable sequences
// at every position; both paths must stop (or replace) alike.
TEST(Transcode, DirectRunsGiveThePlainPathsBytesAndErrorsOnBrokenInput) {
  // The escapes and shifts of JIS, whole, cut short and unknown; line ends.
  static const char *const kShifts[] = {"\x1B$B", "\x1B$@", "\x1B(B", "\x1B(J", "\x1B(I", "\x1B$", "\x1B(",
                                        "\x1B",    "\x1B$A", "\x0E",   "\x0F",   "\r\n",   "\r",    "\n"};
  std::mt19937 rng(1414);
  const std::string kanji = to_code(kWriteUtf8, kMixed);
  for (int round = 0; round < 300; ++round) {
    std::string src;
    const size_t len = rng() % 48;
    for (size_t k = 0; k < len; ++k) {
      switch (rng() % 6) {
        case 0: src += static_cast<char>(0x80 | rng()); break;
        case 1: src += static_cast<char>(0x21 + rng() % 0x5E); break;
        case 2: src += kShifts[rng() % (sizeof kShifts / sizeof kShifts[0])]; break;
        case 3: src += std::string(rng() % 40, static_cast<char>(0x20 + rng() % 0x5F)); break;
        default: src += kanji[rng() % kanji.size()]; break;
      }
    }
    for (size_t a = 0; a < 9; ++a) {
      for (int w = 0; w < kWriterCount; ++w) {
        for (unsigned flags : {0u, kComposeKana | kReplaceUndefined, kReplaceInvalid | kReplaceUndefined | kNewlineLf,
                               kReplaceInvalid | kReplaceUndefined}) {
          Result plain = run(kReaderOf[a], static_cast<Writer>(w), flags | kPlainPath, src, 4096);
          for (Isa level : levels()) {
            IsaLevel at(level);
            Result fast = run(kReaderOf[a], static_cast<Writer>(w), flags, src, 1);
            ASSERT_TRUE(same_run(fast, plain))
                << "reader " << a << " writer " << w << " flags " << flags << " " << isa_name(level);
          }
        }
      }
    }
  }
}

// Every two bytes of byte code a (of kReaderOf), with ASCII runs of every
// length up to 70 between (so that the runs end at every place of every
// vector width) and the sets of JIS switched between, ending on the shifts
// and raw kana of JIS.
std::string every_pair_text(size_t a) {
  const bool jis = a < 3;
  std::string src;
  size_t gap = 0;
  const unsigned low = jis ? 0x00 : 0x80, high = jis ? 0x80 : 0x100;
  for (unsigned b0 = low; b0 < high; ++b0) {
    for (unsigned b1 = 0; b1 < 0x100; ++b1) {
      if (jis && (b1 >= 0x80 || b0 == 0x1B || b1 == 0x1B)) continue;  // escapes and 8-bit bytes come below
      src += static_cast<char>(b0);
      src += static_cast<char>(b1);
      if ((b1 & 7) != 7) continue;
      gap = (gap + 1) % 71;
      if (jis) src += "\x1B(B";
      for (size_t k = 0; k < gap; ++k) src += static_cast<char>(0x20 + (k + b0) % 0x5F);
      if (jis) src += (b1 & 8) ? "\x1B$@" : "\x1B$B";
    }
  }
  if (jis) src = "\x1B$B" + src + "\x1B(B\x0E\x21\x0F\x1B(I\x21\xB1\x1B(B\xB1";
  return src;
}

// Every pair of each byte code into UTF-8: the direct runs, which read the
// pairs from a flat table, against the plain steps, at every level, errors
// replaced and not, kana composed and not.
TEST(Transcode, DirectRunsIntoUtf8ReadEveryPairAsThePlainStepsDo) {
  for (size_t a = 0; a < 8; ++a) {
    const std::string src = every_pair_text(a);
    for (unsigned flags : {kReplaceInvalid | kReplaceUndefined, kReplaceInvalid | kReplaceUndefined | kComposeKana, 0u}) {
      // Large first blocks: the plain steps grow a full moving sink by a few
      // bytes at a time (growth is the broken-input test's business).
      Result plain = run(kReaderOf[a], kWriteUtf8, flags | kPlainPath, src, 4 * src.size());
      for (Isa level : levels()) {
        IsaLevel at(level);
        Result fast = run(kReaderOf[a], kWriteUtf8, flags, src, 4 * src.size());
        ASSERT_TRUE(same_run(fast, plain)) << "reader " << a << " flags " << flags << " " << isa_name(level);
      }
    }
  }
}

// Every pair of each byte code into every byte writer, the families among
// them (whose tags each character narrows), with the readings widened and
// not, line ends treated and not: the direct runs between the codes, which
// take the reader's and the writer's flat tables and ASCII in the vector
// forms of each level, against the plain steps. A replaced error or an
// unwritable character ends each run, so the runs start from every state.
TEST(Transcode, DirectRunsBetweenByteCodesTakeEveryPairAsThePlainStepsDo) {
  for (size_t a = 0; a < 8; ++a) {
    const std::string src = every_pair_text(a);
    for (int w = 0; w < kWriterCount; ++w) {
      if (w == kWriteUtf8) continue;
      for (unsigned flags : {kReplaceInvalid | kReplaceUndefined, kReplaceInvalid | kReplaceUndefined | kComposeKana,
                             kReplaceInvalid | kReplaceUndefined | kOtherReadings,
                             kReplaceInvalid | kReplaceUndefined | kNewlineCrlf, 0u}) {
        Result plain = run(kReaderOf[a], static_cast<Writer>(w), flags | kPlainPath, src, 6 * src.size());
        for (Isa level : levels()) {
          IsaLevel at(level);
          Result fast = run(kReaderOf[a], static_cast<Writer>(w), flags, src, 6 * src.size());
          ASSERT_TRUE(same_run(fast, plain))
              << "reader " << a << " writer " << w << " flags " << flags << " " << isa_name(level);
        }
      }
    }
  }
}

// Every scalar of the BMP from UTF-8 into every byte writer, in both orders
// (so that a family has narrowed its tags in different ways when each
// character comes), with the readings widened and not, replaced and not: the
// direct runs, which take the writer's flat table, against the plain steps,
// which take its members one by one.
TEST(Transcode, DirectRunsWriteEveryBmpScalarAsThePlainStepsDo) {
  std::string forward, backward;
  std::vector<std::string> each;
  for (uint32_t u = 0x80; u < 0x10000; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    std::string c;
    if (u < 0x800) {
      c = {static_cast<char>(0xC0 | (u >> 6)), static_cast<char>(0x80 | (u & 0x3F))};
    } else {
      c = {static_cast<char>(0xE0 | (u >> 12)), static_cast<char>(0x80 | ((u >> 6) & 0x3F)),
           static_cast<char>(0x80 | (u & 0x3F))};
    }
    each.push_back(c);
    forward += c;
  }
  for (auto it = each.rbegin(); it != each.rend(); ++it) backward += *it;
  for (int w = 0; w < kWriterCount; ++w) {
    if (w == kWriteUtf8) continue;
    for (unsigned flags : {0u, 0u + kReplaceUndefined, kOtherReadings | kReplaceUndefined, 0u + kOtherReadings}) {
      for (const std::string *src : {&forward, &backward}) {
        Result fast = run(kReadUtf8, static_cast<Writer>(w), flags, *src, 1 << 20);
        Result plain = run(kReadUtf8, static_cast<Writer>(w), flags | kPlainPath, *src, 1 << 20);
        ASSERT_TRUE(same_run(fast, plain)) << "writer " << w << " flags " << flags;
      }
    }
  }
}

// A family writes from its flat table every character its first member's
// flat table holds (the first member is the one the family takes it from):
// without that, a family's text goes a character at a time through the
// plain steps, with the same bytes but many times slower, which no
// comparison of bytes shows.
TEST(Transcode, FamiliesWriteFromTheFlatTableWhatTheirFirstMemberDoes) {
  for (int w = 0; w < kWriterCount; ++w) {
    const WriterPlan &plan = kPlans.writers[w];
    if (plan.count < 2) continue;
    for (bool other : {false, true}) {
      const uint32_t *family = TableWriter::flat_table(static_cast<Writer>(w), other);
      const uint32_t *first = TableWriter::flat_table(static_cast<Writer>(plan.members[0]), other);
      ASSERT_NE(family, nullptr);
      ASSERT_NE(first, nullptr);
      int missing = 0;
      uint32_t example = 0;
      for (uint32_t u = 0x80; u < 0x10000; ++u) {
        if (first[u] != 0 && family[u] == 0 && missing++ == 0) example = u;
      }
      EXPECT_EQ(missing, 0) << "writer " << w << (other ? " (other readings)" : "") << ": " << missing
                            << " scalars left to the plain steps, the first U+" << std::hex << example;
    }
  }
}

TEST(Transcode, OutputBoundHoldsTheResult) {
  std::mt19937 rng(14);
  for (int round = 0; round < 200; ++round) {
    std::string src(rng() % 64, '\0');
    for (char &c : src) c = static_cast<char>(rng());
    for (size_t a = 0; a < 9; ++a) {
      for (int w = 0; w < kWriterCount; ++w) {
        const std::vector<uint32_t> repl = {0x3013, 0x3013, 0x3013};
        const size_t bound = output_bound(kReaderOf[a], static_cast<Writer>(w), src.size(), repl.size());
        Result r = run(kReaderOf[a], static_cast<Writer>(w), kReplaceInvalid | kReplaceUndefined | kComposeKana | kNewlineCrlf,
                       src, bound, repl);
        EXPECT_EQ(r.growths, 0) << "reader " << a << " writer " << w;
      }
    }
  }
}

TEST(Transcode, ErrorsGiveTheBytesAndTheirOffset) {
  const std::string sjis = "\x82\xA0\x82 abc";
  Result r = run(kReadShiftJis, kWriteUtf8, 0, sjis, 16);
  EXPECT_EQ(r.outcome.status, kInvalid);
  EXPECT_EQ(r.outcome.offset, 2u);
  EXPECT_EQ(r.outcome.length, 1u);
  EXPECT_EQ(r.outcome.readagain, 1u);

  Result euc = run(kReadEucJp, kWriteUtf8, 0, "a\x8F\xA2" "A", 16);
  EXPECT_EQ(euc.outcome.status, kInvalid);
  EXPECT_EQ(euc.outcome.offset, 1u);
  EXPECT_EQ(euc.outcome.length, 2u);

  Result undefined = run(kReadUtf8, kWriteShiftJis, 0, "ab\xC3\xBC", 16);
  EXPECT_EQ(undefined.outcome.status, kUnwritable);
  EXPECT_EQ(undefined.outcome.offset, 2u);
  EXPECT_EQ(undefined.outcome.length, 2u);
  EXPECT_EQ(undefined.outcome.scalar, 0xFCu);

  Result jis = run(kReadIso2022Jp, kWriteUtf8, 0, "\x1B$B0!\x1B$(D", 16);
  EXPECT_EQ(jis.outcome.status, kInvalid);
  EXPECT_EQ(jis.outcome.offset, 5u);
  EXPECT_EQ(jis.outcome.length, 2u);
  EXPECT_EQ(jis.outcome.state_offset, 0u);
}

TEST(Transcode, ReplacementKeepsEveryNeighbour) {
  Result r = run(kReadShiftJis, kWriteShiftJis, kReplaceInvalid, "\x82 \x82\n\x82\x1B$B", 1);
  EXPECT_EQ(r.out, "? ?\n?\x1B$B");
  Result u = run(kReadUtf8, kWriteIso2022Jp, kReplaceUndefined, "\xE4\xBA\x9C\xC3\xBC\xE4\xBA\x9C", 1);
  EXPECT_EQ(u.out, "\x1B$B0!\x1B(B?\x1B$B0!\x1B(B");
}

TEST(Transcode, KanaComposeAsTheCoreDoes) {
  Result r = run(kReadUtf8, kWriteUtf8, kComposeKana, "\xEF\xBD\xB6\xEF\xBE\x9E\xEF\xBE\x8A\xEF\xBE\x9F\xEF\xBD\xB3\xEF\xBE\x9E", 1);
  EXPECT_EQ(r.out, "\xE3\x82\xAC\xE3\x83\x91\xE3\x82\xA6\xE3\x82\x9B");  // ガパウ゛
}

}  // namespace
