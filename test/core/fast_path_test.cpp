// The fast paths (fast_path.cpp) against the plain byte-at-a-time loop: every
// result must be the same bytes with the fast paths on and off (zum::fast_paths).
//   - whole real texts (bench/cache/corpus.*, test/corpus/*.txt) in every
//     direction, output code and forced input code;
//   - a few hundred thousand short texts made of the tokens the loop acts on;
//   - results that make the fast loop grow the output, from first buffers
//     of many sizes that move at every growth;
//   - long random mixes of ASCII, pairs and the bytes that end a block run,
//     for the block kernels.
// The fast results are taken at every instruction-set level this CPU runs
// (kernels/block_kernels.h), so the wide kernels meet the same texts as the
// SSE2 steps and the scalar ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "isa_levels.h"
#include "conv_state.h"
#include "conversion.h"
#include "fast_path.h"
#include "bytes.h"
#include "convert.h"
#include "kernels/block_kernels.h"

namespace {

// Sets zum::fast_paths for one scope and restores it after.
class FastPaths {
 public:
  explicit FastPaths(bool on) : saved_(zum::fast_paths) { zum::fast_paths = on; }
  ~FastPaths() { zum::fast_paths = saved_; }

 private:
  bool saved_;
};

// One conversion with the fast paths on or off; first_cap 0 takes the first
// buffer the host makes (zum::convert), any other value a moving buffer of
// that size (the fast paths need at least 64 bytes to start). The source is
// copied to a heap block of its exact size, so that under ASan a read past
// its end is reported.
std::string convert(std::string_view opts, std::string_view source, bool fast, size_t first_cap = 0) {
  const std::vector<char> exact(source.begin(), source.end());
  const std::string_view src(exact.data(), exact.size());
  FastPaths scope(fast);
  if (first_cap == 0) return zum::convert(opts, src);
  return zum::convert_moving(opts, src, first_cap);
}

using zum::hex;
using zum::repeat;

using zum::IsaLevel;
using zum::levels;

// fast == plain, or the options, the source (shortened when long) and both
// results around the first differing byte.
::testing::AssertionResult same_bytes(std::string_view opts, std::string_view src, const std::string &fast,
                                      const std::string &plain) {
  if (fast == plain) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < fast.size() && at < plain.size() && fast[at] == plain[at]) ++at;
  const size_t from = at > 24 ? at - 24 : 0;
  return ::testing::AssertionFailure()
         << "options \"" << opts << "\": results differ at offset " << at << " (fast " << fast.size()
         << " bytes, plain " << plain.size() << ")\n  source (" << src.size() << " bytes): "
         << hex(src, 0, 96) << (src.size() > 96 ? " ..." : "") << "\n  fast  from " << from << ": "
         << hex(fast, from, at + 40) << "\n  plain from " << from << ": " << hex(plain, from, at + 40);
}

// ---------------------------------------------------------------------------
// Real texts.

const std::filesystem::path kRoot = ZUM_SOURCE_ROOT;

// A missing fixture fails the test: `rake check` builds every one before the
// tests run. A developer who runs the tests without them can ask for a skip
// with ZUM_SKIP_MISSING_FIXTURES=1, which CI (CI=true) never honours.
bool skip_missing_fixtures() {
  const char *ci = std::getenv("CI");
  const char *skip = std::getenv("ZUM_SKIP_MISSING_FIXTURES");
  return !(ci && std::string_view(ci) == "true") && skip && std::string_view(skip) == "1";
}

struct CorpusFile {
  const char *name;
  const char *path;   // under the repository root
  const char *build;  // what makes it
};

void PrintTo(const CorpusFile &f, std::ostream *os) { *os << f.path; }

const CorpusFile kCorpusFiles[] = {
    {"BenchEuc", "bench/cache/corpus.euc", "ruby bench/corpus.rb"},
    {"BenchSjis", "bench/cache/corpus.sjis", "ruby bench/corpus.rb"},
    {"BenchJis", "bench/cache/corpus.jis", "ruby bench/corpus.rb"},
    {"BenchAscii", "bench/cache/corpus.ascii", "ruby bench/corpus.rb"},
    {"SkkEuc", "test/corpus/euc-jp.txt", "ruby tools/build_corpus.rb"},
    {"SkkSjis", "test/corpus/shift_jis.txt", "ruby tools/build_corpus.rb"},
    {"SkkJis", "test/corpus/iso-2022-jp.txt", "ruby tools/build_corpus.rb"},
};

// Output code x treatment or line ends x input code (detected, forced JIS/EUC-JP, forced Shift_JIS).
std::vector<std::string> corpus_options() {
  std::vector<std::string> all;
  for (const char *input : {"", " -E", " -S"}) {
    for (const char *extra : {"", " -x", " -m0", " -l", " -c", " -d"}) {
      for (const char *output : {"", " -e", " -s"}) all.push_back(std::string(output) + extra + input);
    }
  }
  return all;
}

class FastPathRealText : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(FastPathRealText, FastEqualsPlainInEveryDirection) {
  const CorpusFile &f = GetParam();
  std::ifstream in(kRoot / f.path, std::ios::binary);
  if (!in && skip_missing_fixtures()) GTEST_SKIP() << f.path << " not found (made by " << f.build << ")";
  ASSERT_TRUE(in) << f.path << " not found: made by " << f.build << " (rake check builds it)";
  const std::string src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const std::string &opts : corpus_options()) {
    const std::string plain = convert(opts, src, false);
    for (Isa level : levels()) {
      IsaLevel scope(level);
      EXPECT_TRUE(same_bytes(opts, src, convert(opts, src, true), plain)) << f.path << " at " << isa_name(level);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Corpora, FastPathRealText, ::testing::ValuesIn(kCorpusFiles),
                         [](const ::testing::TestParamInfo<CorpusFile> &i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Short random texts from the tokens the loop and the fast paths act on. A
// token is taken alone or in a run of tokens of its kind, so that plain runs
// long enough for the 16-byte blocks meet every kind of byte that ends them.

using Tokens = std::vector<std::string_view>;

const Tokens kTokenKinds[] = {
    // ASCII words of many lengths, so the 16-byte blocks start and stop anywhere.
    {"a", "ab", "The ", "quick brown ", "fox jumps over t", "he lazy dog, then sleeps.",
     "0123456789abcdefghijklmnopqrstuv", "$", "(", "$B", "(B", "?", "@"},
    // Bytes the loop or the writers act on: '=', encoded-words, line ends, controls.
    {"=", "==", "=?", "=?ISO-2022-JP?B?GyRCMCEbKEI=?=", "=?euc-jp?Q?=B0=A1?=", "?=", " ", "\t", "\n", "\r",
     "\r\n", std::string_view("\0", 1), "\x7f", "\x0c"},
    // Escape sequences and shifts, whole and cut short.
    {"\x1b$B", "\x1b$@", "\x1b$(B", "\x1b(B", "\x1b(J", "\x1b(H", "\x1b(I", "\x1b", "\x1b$", "\x1b(",
     "\x1b$Z", "\x0e", "\x0f"},
    // JIS X 0208 pair bytes and a half pair.
    {"0!", "4A", "%3%s", "~~", "!!", "0"},
    // EUC-JP: pairs deciding the code, pairs fitting both codes, SS2 kana, SS3.
    {"\xb0\xa1", "\xa4\xa2\xa4\xa4", "\xa1\xa1", "\xfe\xfe", "\xe0\xa1", "\xef\xfc", "\x8e\xb1",
     "\x8e\xde", "\x8e", "\x8f\xb0\xa1", "\x8f"},
    // Shift_JIS: pairs deciding the code, kana bytes, leads F0 and up.
    {"\x88\x9f", "\x81\x40", "\x9f\xfc", "\xe0\x40", "\x95\x5c", "\x83\x7e", "\x83\x80", "\xb1",
     "\xb6\xde", "\xca\xdf", "\xf0\x40", "\xfc\xfc"},
    // Shift_JIS pairs at the edges of the ranges, lone first bytes, bytes no code accepts.
    {"\x81\x7f", "\x81\xfd", "\x9f\x9e", "\x9f\x9f", "\xef\x80", "\xef\x3f", "\x88", "\xef", "\xfd",
     "\x80", "\xa0", "\xff"},
};

const char *const kRandomOptions[] = {
    "", "-e", "-s", "-E", "-S", "-x", "-m0", "-l", "-E -s", "-E -e", "-S -e", "-S -s",
    "-x -e", "-x -s", "-m0 -s", "-m0 -e -S", "-l -e", "-oJ -i@", "-oH -x -S",
    "-c", "-d", "-c -d", "-c -e", "-d -s -S", "-c -d -E -e", "-c -l", "-d -m0",
};

TEST(FastPathTokens, FastEqualsPlainOnTokenTexts) {
  std::mt19937 rng(20240611);  // fixed: the same texts on every run
  constexpr size_t kTexts = 300000;
  constexpr size_t kKinds = sizeof kTokenKinds / sizeof *kTokenKinds;
  constexpr size_t kOptionCount = sizeof kRandomOptions / sizeof *kRandomOptions;
  int failures = 0;
  for (size_t i = 0; i < kTexts && failures < 5; ++i) {
    std::string src;
    const size_t pieces = 1 + rng() % 12;
    for (size_t t = 0; t < pieces; ++t) {
      const Tokens &kind = kTokenKinds[rng() % kKinds];
      const size_t run = rng() % 3 == 0 ? 2 + rng() % 12 : 1;
      for (size_t r = 0; r < run; ++r) src += kind[rng() % kind.size()];
    }
    const char *opts = kRandomOptions[rng() % kOptionCount];
    const std::string plain = convert(opts, src, false);
    // A first buffer of 64 bytes or a little more: the fast paths start at
    // once and grow the output with their room kept free.
    const Isa level = levels()[i % levels().size()];
    IsaLevel scope(level);
    const std::string fast = convert(opts, src, true, 64 + rng() % 40);
    ::testing::AssertionResult same = same_bytes(opts, src, fast, plain);
    if (!same) {
      ADD_FAILURE() << "text " << i << " at " << isa_name(level) << ": " << same.message();
      ++failures;
    }
  }
}

// ---------------------------------------------------------------------------
// Results that grow inside the fast loop.

TEST(FastPathGrowth, FastEqualsPlainWhileTheFastLoopGrowsTheOutput) {
  struct Source {
    const char *opts;    // input options; each output code is added
    std::string prefix;  // decides the input code or designates a set
    const char *piece;   // repeated
  };
  const Source sources[] = {
      // Long plain runs of one kind, in every output code.
      {"", "", "0123456789abcdefghijklmnopqrstu"},
      {"", "\xb0\xa1", "\xa4\xa2\xa4\xa4\xa4\xa6"},
      {"", "\x88\x9f", "\x82\xa0\x82\xa2\x82\xa4"},
      {"", "\x1b$B", "%3%s%K%A%O"},
      {"-E", "", "\xb0\xa1"},
      {"-S", "", "\x88\x9f"},
      // Alternating ASCII and kanji: an escape pair around every character of JIS output.
      {"", "\xb0\xa1", "a\xb0\xa1"},
      {"", "\x88\x9f", "a\x88\x9f"},
      {"", "\x1b$B", "0!\n"},
      {"-oJ -i@", "\x1b$B", "0! \x1b(Bb\x1b$B"},
      // Line ends that the writers change end the runs.
      {"-c", "\xb0\xa1", "ab\xb0\xa1\r\n"},
      {"-d", "\x1b$B", "0!\r\n"},
  };
  for (const Source &s : sources) {
    for (const char *output : {"", " -e", " -s"}) {
      const std::string opts = s.opts + std::string(output);
      for (size_t times : {1, 2, 5, 9, 10, 11, 20, 21, 22, 33, 64, 65, 200, 1000, 5000}) {
        const std::string src = s.prefix + repeat(s.piece, times);
        const std::string plain = convert(opts, src, false);
        for (Isa level : levels()) {
          IsaLevel scope(level);
          EXPECT_TRUE(same_bytes(opts, src, convert(opts, src, true), plain)) << isa_name(level);
          for (size_t cap : {64, 65, 66, 80, 95, 96, 97, 127, 128, 129}) {
            EXPECT_TRUE(same_bytes(opts, src, convert(opts, src, true, cap), plain))
                << "first buffer " << cap << " at " << isa_name(level);
          }
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Block kernels: texts long enough for several 64-byte blocks, made mostly of
// what the kernels take (ASCII and pairs, in runs of every length and
// parity, so that pairs straddle every block edge) with now and then a byte
// that ends the run; JIS texts switch sets often, in segments of every
// length. Input code forced or detected, every output code.

const Tokens kBlockText = {"a", "Zz", "0123456", "\xb0\xa1", "\xa4\xa2\xa4\xa4", "\xfe\xfe", "\xa1\xa1"};
const Tokens kBlockSjis = {"a", "Zz", "0123456", "\x88\x9f", "\x82\xa0", "\x81\x40", "\x9f\xfc", "\xef\x7e",
                           "\x83\x80", "\x95\x5c", "\xe0\x9f", "\x9f\x9f"};
const Tokens kBlockJis = {"a", "Zz", "0123456", "\x1b$B0!4A%3%s\x1b(B", "\x1b$B!!~~\x1b(B", "\x1b$@0!\x1b(J",
                          "\x1b$B0!0!0!0!0!0!0!0!0!0!0!0!0!0!0!0!0!0!0!0!0!0!0!0!0!0!0!0!0!0!0!0!0!\x1b(B",
                          "\x1b$B", "\x1b(B", "\x1b(H", "\x1b$(B0!4A\x1b(J", "\x1b$(@", "0!", "~"};
const Tokens kBlockEnds = {"\x1b(I", "\x1b$D0!", "\x1b(C", "\x1b$(D", "\x1b$B0", "\x1b$B0!\x1b(B", "\x1b", "\x0e", "\x0f", "=", "=?", "\r", "\n", "\r\n", "\x8e\xb1",
                           "\x8f\xb0\xa1", "\xb1", "\xa0", "\xff", "\x80", "\x88", "\xef", "\xa1", "\xfd",
                           "\x81\x7f", "\xf0\x40", std::string_view("\0", 1), "\x7f"};

TEST(FastPathBlocks, FastEqualsPlainAcrossBlockEdgesAtEveryLevel) {
  std::mt19937 rng(20261221);  // fixed: the same texts on every run
  const char *const opts_euc[] = {"-e -E", "-s -E", "-E -e -c", "-s -E -d", "-e", "-s", "-E -s -m0",
                                  "-E", "", "-E -c", "-E -oJ -i@", "-E -m0 -d"};
  const char *const opts_sjis[] = {"-e -S", "-s -S", "-S -e -c", "-S -s -d", "-S -e -m0", "-S -s -x",
                                   "-S", "-S -oH", "-S -c -i@", "-S -x"};
  int failures = 0;
  const char *const opts_jis[] = {"-e", "-s", "-e -c", "-s -d", "-e -m0", "-s -x", "-J -e", "-J -s"};
  for (size_t i = 0; i < 30000 && failures < 5; ++i) {
    const bool sjis = i % 3 == 1, jis = i % 3 == 2;
    const Tokens &text = jis ? kBlockJis : sjis ? kBlockSjis : kBlockText;
    // Decides the code when it is detected.
    std::string src = jis ? "\x1b$B0!\x1b(B" : sjis ? "\x88\x9f" : "\xb0\xa1";
    const size_t target = 128 + rng() % 500;  // the kernels take stretches of 128 bytes or more
    const unsigned end_odds = 1 + rng() % 64;  // one token in end_odds ends a run
    while (src.size() < target) {
      src += rng() % end_odds == 0 ? kBlockEnds[rng() % kBlockEnds.size()] : text[rng() % text.size()];
    }
    const char *opts = jis    ? opts_jis[rng() % std::size(opts_jis)]
                       : sjis ? opts_sjis[rng() % std::size(opts_sjis)]
                              : opts_euc[rng() % std::size(opts_euc)];
    const std::string plain = convert(opts, src, false);
    for (Isa level : levels()) {
      IsaLevel scope(level);
      for (size_t cap : {size_t{0}, 64 + src.size() % 97}) {
        ::testing::AssertionResult same = same_bytes(opts, src, convert(opts, src, true, cap), plain);
        if (!same) {
          ADD_FAILURE() << "text " << i << " at " << isa_name(level) << ", first buffer " << cap << ": "
                        << same.message();
          ++failures;
        }
      }
    }
  }
}

// A '=' that opens no encoded-word is passed on inside a block (the AVX-512
// kernels look at the byte after it, also the first byte after the block);
// one before '?' ends the run, and a real encoded-word is decoded. Each at
// every place of two blocks and at the very end, after ASCII and after kanji.
TEST(FastPathBlocks, EqualsSignsAtEveryPlaceOfABlock) {
  const std::string word = "=?ISO-2022-JP?B?GyRCMCEbKEI=?=";
  struct Input {
    const char *opts;
    std::string decide, kanji;
  };
  const Input inputs[] = {{"-E", "\xb0\xa1", "\xb0\xa1\xa4\xa2"},
                          {"-S", "\x88\x9f", "\x88\x9f\x82\xa0"},
                          {"", "\x1b$B0!\x1b(B", "\x1b$B0!4A\x1b(B"}};
  for (const Input &in : inputs) {
    for (const char *output : {" -e", " -s", "", " -e -m0"}) {
      const std::string opts = in.opts + std::string(output);
      for (const std::string &tail : std::vector<std::string>{"=", "=x", "=?", "==?", "=" + word, word}) {
        for (size_t at = 0; at < 140; ++at) {
          for (bool after_kanji : {false, true}) {
            std::string src = in.decide + (after_kanji ? in.kanji : "") + std::string(at, 'a') + tail;
            if (at % 3 == 0) src += std::string(200, 'b');  // the same with a long run after it
            const std::string plain = convert(opts, src, false);
            for (Isa level : levels()) {
              IsaLevel scope(level);
              EXPECT_TRUE(same_bytes(opts, src, convert(opts, src, true), plain))
                  << "'" << tail << "' after " << at << " bytes at " << isa_name(level);
            }
          }
        }
      }
    }
  }
}

}  // namespace
