// Tests of the host-free core that the Ruby suites cannot make: the growth hook
// called directly (buffers that move, growth steps, a hook that throws), state
// left behind by an abandoned call, and repeatability across calls. The
// behaviour tables live in test/ruby.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "conv_state.h"
#include "conversion.h"
#include "guess.h"
#include "bytes.h"
#include "convert.h"
#include "stateful_cases.h"

namespace {

using zum::Case;
using zum::hex;
using zum::MovingBuffer;
using zum::repeat;
using zum::SimulatedOutOfMemory;
using zum::stateful_cases;

// One conversion into a MovingBuffer whose first capacity is first_cap; the
// core must ask for growth only when the buffer is full.
std::string convert_checked(std::string_view opts, std::string_view src, size_t first_cap, MovingBuffer *b) {
  std::string out = zum::convert_moving(opts, src, first_cap, b);
  EXPECT_EQ(b->early_growths, 0u) << "grown before the buffer was full";
  return out;
}

// Growth: the result equals the one made in a buffer large enough never to
// grow, also when the buffer starts empty and moves at every growth.
TEST(Growth, ManyGrowthsGiveTheSameBytesAsOneLargeBuffer) {
  for (const Case &c : stateful_cases()) {
    SCOPED_TRACE(c.name);
    MovingBuffer large, tiny, one;
    std::string expected = convert_checked(c.opts, c.src, 16 * c.src.size() + 64, &large);
    EXPECT_TRUE(large.steps.empty());
    std::string from_empty = convert_checked(c.opts, c.src, 0, &tiny);
    std::string from_one = convert_checked(c.opts, c.src, 1, &one);
    EXPECT_GE(tiny.steps.size(), 5u) << "the case should grow its buffer many times";
    EXPECT_EQ(hex(from_empty), hex(expected));
    EXPECT_EQ(hex(from_one), hex(expected));
    EXPECT_EQ(hex(zum::convert(c.opts, c.src)), hex(expected));
  }
}

// The steps double from 32 within a call and start again at 32 in the next.
TEST(Growth, StepsDoubleFrom32AndRestartEveryCall) {
  const std::string src = repeat("\xb1", 2000);
  for (int call = 0; call < 2; ++call) {
    MovingBuffer b;
    convert_checked("-S -f1 -c", src, 0, &b);
    ASSERT_GE(b.steps.size(), 8u);
    for (size_t i = 0; i < b.steps.size(); ++i) EXPECT_EQ(b.steps[i], size_t{32} << i);
  }
}

// The largest output per source byte: composed kana, each put on a line of its
// own by folding at width 1, with CR LF line ends, in JIS output, where every
// character costs ESC ( B, CR LF, ESC $ B and its two bytes. n source bytes
// give 10n + 2 bytes, within the 10n + 5 that fuzz/fuzz_zum.cpp checks.
TEST(Growth, WorstCaseOutputIsTenBytesPerSourceByte) {
  for (size_t n : {1, 2, 7, 1000}) {
    std::string out = zum::convert("-S -f1 -c", repeat("\xb1", n));
    EXPECT_EQ(out.size(), 10 * n + 2) << n;
    EXPECT_EQ(out.substr(out.size() - 5), "\x1b(B\r\n");
  }
  EXPECT_EQ(zum::convert("", ""), "");
}

// A call abandoned by its growth hook (a host out of memory) at any growth
// leaves no trace in the calls that follow.
TEST(Abandoned, ThrowingHookLeavesTheNextCallsCorrect) {
  const std::vector<Case> cases = stateful_cases();
  std::vector<std::string> fresh;
  for (const Case &c : cases) fresh.push_back(zum::convert(c.opts, c.src));

  for (const Case &abandoned : cases) {
    MovingBuffer probe;
    convert_checked(abandoned.opts, abandoned.src, 0, &probe);
    const size_t growths = probe.steps.size();
    ASSERT_GE(growths, 3u) << abandoned.name;
    for (size_t k = 1; k <= growths; ++k) {
      SCOPED_TRACE(std::string(abandoned.name) + ", abandoned at growth " + std::to_string(k));
      MovingBuffer b;
      b.throw_at = k;
      EXPECT_THROW(convert_checked(abandoned.opts, abandoned.src, 0, &b), SimulatedOutOfMemory);
      for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_EQ(hex(zum::convert(cases[i].opts, cases[i].src)), hex(fresh[i])) << cases[i].name;
      }
    }
  }
}

// No state leaks from one call into another: A, then B, then A again gives
// the first result, for every pair of cases (also short sources).
TEST(Determinism, AnotherCallInBetweenChangesNothing) {
  std::vector<Case> cases = stateful_cases();
  for (const Case &c : stateful_cases()) cases.push_back({c.name, c.opts, c.src.substr(0, 7)});
  for (const Case &a : cases) {
    const std::string first = zum::convert(a.opts, a.src);
    EXPECT_EQ(zum::convert(a.opts, a.src), first) << a.name;
    for (const Case &b : cases) {
      zum::convert(b.opts, b.src);
      ASSERT_EQ(hex(zum::convert(a.opts, a.src)), hex(first)) << a.name << " after " << b.name;
    }
  }
}

int guess(std::string_view s) {
  return guess_code(reinterpret_cast<const unsigned char *>(s.data()), s.size());
}

TEST(Guess, FirstDecidingByteWins) {
  EXPECT_EQ(guess(""), kGuessUnknown);
  EXPECT_EQ(guess("abc\n"), kGuessUnknown);
  EXPECT_EQ(guess("a\x1b$B"), kGuessJis);
  EXPECT_EQ(guess(std::string_view("\x00", 1)), kGuessBinary);
  EXPECT_EQ(guess("\x7f"), kGuessBinary);
  EXPECT_EQ(guess("\xb0\xa1\xf0"), kGuessEuc);
  EXPECT_EQ(guess("\xa4\xb2\xa4\xb3\xa4\xb4"), kGuessEuc);
  EXPECT_EQ(guess("\xa4\xb2\xa4\xb3\xa4"), kGuessUnknown);
  EXPECT_EQ(guess("\x88\x9f\x1b"), kGuessSjis);
  EXPECT_EQ(guess("\xb1\x1b"), kGuessSjis);  // ESC as a second byte is no escape
  EXPECT_EQ(guess("\xb1"), kGuessUnknown);   // the string ends inside a pair
  EXPECT_EQ(guess("\xe0\xfd"), kGuessEuc);
}

// guess reads its argument only: the value conversions carry from call to
// call is the same before and after, and a conversion after it is unaffected.
TEST(Guess, TouchesNoConversionState) {
  const std::string src = "\x1b$B0!\x1b(B\xe0\xa1\x82\xa0=?x?B?QUJD?=";
  const std::string expected = zum::convert("-e", src);
  zum::convert("-f3 -mB -S", src);
  const int save = iso8859_f_save;
  for (const Case &c : stateful_cases()) guess(c.src);
  EXPECT_EQ(iso8859_f_save, save);
  EXPECT_EQ(zum::convert("-e", src), expected);
}

}  // namespace
