// Conversions on several threads at once: each call has a state of its own,
// so each gets the bytes it gets alone, whatever the others convert meanwhile,
// and the one value carried from call to call (iso8859_f_save) is read and
// written whole.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "conv_state.h"
#include "convert.h"
#include "stateful_cases.h"

namespace {

using zum::Case;
using zum::stateful_cases;

// Every thread converts every case, each starting at a case of its own so
// that different settings and inputs are under way at the same moment, with
// the fast paths on and off and in a buffer that moves at every growth.
TEST(Threads, EachCallGetsItsOwnResultWhileOthersConvert) {
  const std::vector<Case> cases = stateful_cases();
  std::vector<std::string> alone, alone_plain;
  for (const Case &c : cases) {
    alone.push_back(zum::convert(c.opts, c.src));
    zum::fast_paths = false;
    alone_plain.push_back(zum::convert(c.opts, c.src));
    zum::fast_paths = true;
  }
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  std::atomic<int> ready{0};
  std::vector<std::vector<std::string>> wrong(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();  // start together
      for (int round = 0; round < kRounds; ++round) {
        for (size_t k = 0; k < cases.size(); ++k) {
          const size_t i = (k + static_cast<size_t>(t)) % cases.size();
          const Case &c = cases[i];
          if (zum::convert(c.opts, c.src) != alone[i]) wrong[t].push_back(c.name);
          if (zum::convert_moving(c.opts, c.src, 1) != alone[i]) wrong[t].push_back(std::string(c.name) + ", moving");
        }
      }
    });
  }
  for (std::thread &th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(wrong[t].empty()) << "thread " << t << ": " << wrong[t].front();
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(alone[i], alone_plain[i]) << cases[i].name;
}

// The carried value: a call that recognises an encoded-word leaves the
// ISO-8859-1 setting it found there; a call that recognises none leaves the
// value as it was.
TEST(Threads, TheCarriedValueIsTheLastRecognisedWordsSetting) {
  zum::convert("-l", "caf\xe9 =?x?Q?=E9?=");
  EXPECT_EQ(iso8859_f_save, 1);
  zum::convert("-e", "\xa4\xa2 no word");
  EXPECT_EQ(iso8859_f_save, 1);
  zum::convert("-e", "=?x?B?QUJD?=");
  EXPECT_EQ(iso8859_f_save, 0);
  zum::convert("-l", "caf\xe9");
  EXPECT_EQ(iso8859_f_save, 0);
}

}  // namespace
