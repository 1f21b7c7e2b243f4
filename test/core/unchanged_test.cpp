// unchanged_prefix and run_conversion_after (conversion.h): the host hands
// out the source itself when the whole source converts to itself, and
// otherwise copies the start that does instead of converting it. A length
// that takes in a byte the plain loop would change is a wrong result. Checked
// on random texts of ASCII with the bytes the loop acts on, under option
// strings with and without fast paths, at every instruction-set level; and on
// plain ASCII texts of the lengths where the scan's steps change, with one
// byte that must end the start at every kind of place.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "isa_levels.h"
#include "conv_state.h"
#include "conversion.h"
#include "bytes.h"
#include "convert.h"
#include "kernels/block_kernels.h"
#include "transcode.h"
#include "transcode_run.h"

namespace {

size_t prefix_of(std::string_view opts, std::string_view src) {
  // A heap block of the source's exact size, so that ASan reports a read past its end.
  const std::vector<unsigned char> exact(src.begin(), src.end());
  return unchanged_prefix(reinterpret_cast<const unsigned char *>(opts.data()), opts.size(), exact.data(),
                          exact.size());
}

bool says_unchanged(std::string_view opts, std::string_view src) { return prefix_of(opts, src) == src.size(); }

std::string plain(std::string_view opts, std::string_view src) {
  const bool saved = zum::fast_paths;
  zum::fast_paths = false;
  std::string out = zum::convert(opts, src);
  zum::fast_paths = saved;
  return out;
}

using zum::IsaLevel;
using zum::levels;

using Tokens = std::vector<std::string_view>;

// Mostly ASCII words, now and then something the loop or a writer acts on:
// encoded-words and '=' that open none, line ends, controls, escapes and
// shifts, an 8-bit byte.
const Tokens kWords = {"a", "The ", "quick brown fox ", "0123456789abcdefghijklmnopqrstuvwxyz", "\t", " ", "?",
                       "(B", "$B", "~", "\x7f", "\x0c", std::string_view("\0", 1)};
const Tokens kActing = {"=", "==", "=?", "=?ISO-2022-JP?B?GyRCMCEbKEI=?=", "=?x?q?=41?=", "=?abc", "=?a?B",
                        "=?a?Bx", "=?a?b?", "=?0123456789abcdefghij?B?", "=?a\r\nb?Q?", "=?a\x1b", "=?\xb0\xa1?B?",
                        "=?a b\n", "?=", "\r", "\n", "\r\n", "\x1b", "\x1b(B", "\x1b$B0!\x1b(B", "\x0e", "\x0f",
                        "\x80", "\xb0\xa1", "\xff", "\x8e\xb1"};

const char *const kOptions[] = {
    "", "-e", "-s", "-E", "-S", "-x", "-m0", "-l", "-m0 -e", "-c", "-d", "-c -d -s", "-d -m0", "-oJ -i@",
    "-oH -S -s", "-J -e", "-l -e",
    // No fast path, or ASCII changed: never unchanged.
    "-r", "-f10", "-f60 -e", "-Z", "-Z1 -s", "-B", "-B2 -e", "-mB", "-mQ -s", "-X -r",
};

TEST(UnchangedSource, SaysUnchangedOnlyWhereThePlainResultIsTheSource) {
  std::mt19937 rng(20261221);  // fixed: the same texts on every run
  int failures = 0;
  size_t unchanged = 0, texts = 0;
  for (size_t i = 0; i < 60000 && failures < 5; ++i) {
    std::string src;
    // Now and then long enough for several chunks of the scan.
    const size_t target = i % 500 == 0 ? 8000 + rng() % 20000 : rng() % 300;
    const unsigned acting_odds = 1 + rng() % 200;
    while (src.size() < target) {
      src += rng() % acting_odds == 0 ? kActing[rng() % kActing.size()] : kWords[rng() % kWords.size()];
    }
    const char *opts = kOptions[rng() % std::size(kOptions)];
    const std::string expected = plain(opts, src);
    for (Isa level : levels()) {
      IsaLevel scope(level);
      ++texts;
      size_t prefix = 0;
      const std::string after = zum::convert_after_prefix(opts, src, i % 2 ? 0 : 1 + rng() % 80, &prefix);
      if (after != expected) {
        ADD_FAILURE() << "text " << i << " (" << src.size() << " bytes) under \"" << opts << "\" at "
                      << isa_name(level) << ": with " << prefix << " bytes copied the result differs";
        ++failures;
      }
      if (prefix != src.size()) continue;
      ++unchanged;
      if (expected != src) {
        ADD_FAILURE() << "text " << i << " (" << src.size() << " bytes) under \"" << opts << "\" at "
                      << isa_name(level) << ": said unchanged, but the plain result differs";
        ++failures;
      }
    }
  }
  // Most texts hold nothing that acts: the check above must have met many yes answers.
  EXPECT_GT(unchanged, texts / 4);
}

// Bytes that end the plain ASCII stretch under opts wherever they stand.
std::vector<std::string> stops_under(std::string_view opts) {
  std::vector<std::string> stops = {"\x80", "\xa4", "\xff", "\x1b", "\x0e", "\x0f", "\x1b(B"};
  if (opts.find('d') != std::string_view::npos) stops.push_back("\r");
  if (opts.find('c') != std::string_view::npos) stops.push_back("\n");
  if (opts.find("m0") == std::string_view::npos) {
    stops.push_back("=?ISO-2022-JP?B?GyRCMCEbKEI=?=");
    stops.push_back("=?a?q?");
  }
  return stops;
}

TEST(UnchangedSource, EndsAtEveryStopWhereverItStands) {
  // Lengths around the SSE2 steps, the 32- and 64-byte blocks and the scan's 8 KiB chunks.
  const size_t lengths[] = {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 200, 8191, 8192, 8193, 20000};
  const char *const opts_list[] = {"", "-e", "-s", "-m0", "-c -e", "-d -s", "-S", "-E -e"};
  const std::string text = "It was a dark and stormy night; the rain fell in torrents =a+b= (x?y) ~\t\n";
  for (Isa level : levels()) {
    IsaLevel scope(level);
    for (const char *opts : opts_list) {
      for (size_t len : lengths) {
        std::string base;
        while (base.size() < len) base += text;
        base.resize(len);
        if (std::string_view(opts).find('c') != std::string_view::npos) {
          for (char &c : base) c = c == '\n' ? ' ' : c;
        }
        // '=?' that opens no encoded-word passes on as text, under MIME recognition too.
        const std::string lone = len >= 8 ? base.substr(0, len / 2) + "=?ab=?" + base.substr(len / 2) : base;
        for (const std::string &src : {base, lone}) {
          ASSERT_TRUE(says_unchanged(opts, src)) << len << " bytes under \"" << opts << "\" at " << isa_name(level);
          ASSERT_EQ(plain(opts, src), src) << len << " bytes under \"" << opts << "\"";
        }
        if (len == 0) continue;
        for (size_t at : {size_t{0}, size_t{1}, len / 2, len - 1, len > 64 ? size_t{64} : 0,
                          len > 8192 ? size_t{8191} : 0, len > 8192 ? size_t{8192} : 0, len > 8193 ? size_t{8193} : 0}) {
          if (at >= len) continue;
          for (const std::string &stop : stops_under(opts)) {
            const std::string src = base.substr(0, at) + stop + base.substr(at);
            EXPECT_EQ(prefix_of(opts, src), at)
                << "stop " << zum::hex(stop) << " at " << at << " of " << len << " bytes under \"" << opts
                << "\" at " << isa_name(level);
          }
        }
      }
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// zum_transcode::transcodes_to_itself (ZUM.convert's shortcut): a yes must
// match the plain path's bytes, status and tags, for every reader and writer.

namespace {

using namespace zum_transcode;

TEST(UnchangedTranscode, SaysUnchangedOnlyWhereThePlainPathGivesTheSource) {
  std::mt19937 rng(20261222);  // fixed: the same texts on every run
  const unsigned flag_sets[] = {0, kComposeKana, kNewlineLf, kNewlineCrlf, kOtherReadings,
                                kComposeKana | kNewlineLf | kOtherReadings, kReplaceInvalid | kReplaceUndefined};
  const Tokens seldom = {"\x1b", "\x1b(B", "\x1b$B0!\x1b(B", "\x0e", "\x0f", "\r", "\n", "\r\n", "\x80", "\xb0\xa1",
                         "\x88\x9f", "\xe3\x81\x82", "\xff", "\x8e\xb1", "=?a?B?"};
  static const uint32_t replacement[] = {'?'};
  int failures = 0;
  size_t unchanged = 0, requests = 0;
  for (size_t i = 0; i < 40000 && failures < 5; ++i) {
    std::string src;
    const size_t target = i % 400 == 0 ? 5000 + rng() % 20000 : rng() % 200;
    const unsigned odds = 1 + rng() % 300;
    while (src.size() < target) {
      src += rng() % odds == 0 ? seldom[rng() % seldom.size()] : kWords[rng() % kWords.size()];
    }
    const auto reader = static_cast<Reader>(rng() % kReaderCount);
    const auto writer = static_cast<Writer>(rng() % kWriterCount);
    const unsigned flags = flag_sets[rng() % std::size(flag_sets)];
    const Request q{reinterpret_cast<const unsigned char *>(src.data()), src.size(), reader, writer, flags,
                    replacement, 1};
    ++requests;
    unsigned tags = 0;
    if (!transcodes_to_itself(q, &tags)) continue;
    ++unchanged;
    Request plain_q = q;
    plain_q.flags |= kPlainPath;
    const TranscodeRun plain = run_moving(plain_q, 1);
    if (plain.outcome.status != kDone || plain.out != src || plain.outcome.tags != tags) {
      ADD_FAILURE() << "text " << i << " (" << src.size() << " bytes), reader " << reader << ", writer " << writer
                    << ", flags " << flags << ": said unchanged, but the plain path differs (status "
                    << plain.outcome.status << ", tags " << plain.outcome.tags << " against " << tags << ")";
      ++failures;
    }
  }
  EXPECT_GT(unchanged, requests / 4);
}

TEST(UnchangedTranscode, EndsAtEveryByteThatActs) {
  std::string base;
  while (base.size() < 9000) base += "plain words =?no?B? and (x?y) ~\t\n";
  struct Case {
    Reader reader;
    Writer writer;
    unsigned flags;
    const char *stop;  // must end the shortcut wherever it stands
  };
  const Case cases[] = {
      {kReadEucJp, kWriteShiftJis, 0, "\xb0\xa1"},         {kReadUtf8, kWriteFamilyEuc, 0, "\xe3\x81\x82"},
      {kReadFamilyJis, kWriteFamilyEuc, 0, "\x1b"},        {kReadFamilyJis, kWriteUtf8, 0, "\x0e"},
      {kReadUtf8, kWriteIso2022Jp, 0, "\x0f"},             {kReadEucJp, kWriteUtf8, kNewlineLf, "\r"},
      {kReadShiftJis, kWriteEucJp, kNewlineCrlf, "\n"},    {kReadWindows31j, kWriteFamilySjis, 0, "\x80"},
  };
  for (const Case &c : cases) {
    std::string text = base;
    if (c.flags & kNewlineCrlf) {
      for (char &ch : text) ch = ch == '\n' ? ' ' : ch;
    }
    unsigned tags = 0;
    const Request whole{reinterpret_cast<const unsigned char *>(text.data()), text.size(), c.reader, c.writer,
                        c.flags, nullptr, 0};
    ASSERT_TRUE(transcodes_to_itself(whole, &tags)) << c.reader << " to " << c.writer;
    for (size_t at : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{4095}, text.size() / 2, text.size() - 1}) {
      const std::string src = text.substr(0, at) + c.stop + text.substr(at);
      const Request q{reinterpret_cast<const unsigned char *>(src.data()), src.size(), c.reader, c.writer, c.flags,
                      nullptr, 0};
      EXPECT_FALSE(transcodes_to_itself(q, &tags)) << zum::hex(c.stop) << " at " << at << ", " << c.reader << " to "
                                                   << c.writer;
    }
  }
}

}  // namespace
