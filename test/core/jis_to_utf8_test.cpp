// The direct runs from JIS into UTF-8 (transcode/direct_to_utf8.h and its
// vector form in transcode/utf8_kernels_avx512.cpp) against the plain steps,
// at every instruction-set level this CPU runs: the same bytes, the same
// stop, the same set in force where an error names it. The vector form
// reads sixteen pairs and 64 bytes of ASCII a step and takes the escapes
// between them itself, so the texts put every escape, every byte that ends
// a segment and every broken sequence at every place of such a step, after
// segments of every length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "isa.h"
#include "isa_levels.h"
#include "transcode.h"
#include "transcode_run.h"

namespace {

using namespace zum_transcode;
using zum::IsaLevel;
using zum::levels;

TranscodeRun convert(Reader r, unsigned flags, const std::string &src, size_t first_cap) {
  static const uint32_t replacement[] = {0x3013, '?'};
  const Request q{reinterpret_cast<const unsigned char *>(src.data()), src.size(), r, kWriteUtf8, flags,
                  replacement, 2};
  return run_moving(q, first_cap);
}

::testing::AssertionResult same_as_plain(Reader r, unsigned flags, const std::string &src) {
  const TranscodeRun plain = convert(r, flags | kPlainPath, src, 4 * src.size() + 64);
  // A sink of one byte moves at every growth: the vector form's room checks
  // meet every size of room.
  for (size_t cap : {size_t{1}, 4 * src.size() + 64}) {
    const TranscodeRun fast = convert(r, flags, src, cap);
    const Outcome &f = fast.outcome, &p = plain.outcome;
    if (fast.out != plain.out || f.status != p.status || f.offset != p.offset || f.length != p.length ||
        f.readagain != p.readagain || f.state_offset != p.state_offset) {
      size_t at = 0;
      while (at < fast.out.size() && at < plain.out.size() && fast.out[at] == plain.out[at]) ++at;
      std::string shown;
      for (unsigned char c : src.substr(0, 160)) {
        shown += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : "<" + std::to_string(c) + ">";
      }
      return ::testing::AssertionFailure()
             << "level " << isa_name(isa_in_use()) << " reader " << r << " flags " << flags << " first cap " << cap
             << ": output differs at byte " << at << " (" << fast.out.size() << "/" << plain.out.size()
             << " bytes), status " << f.status << "/" << p.status << " offset " << f.offset << "/" << p.offset
             << " state offset " << f.state_offset << "/" << p.state_offset << "\n  source " << shown;
    }
  }
  return ::testing::AssertionSuccess();
}

constexpr Reader kJisReaders[] = {kReadIso2022Jp, kReadCp50220, kReadCp50221, kReadIso2022Jp2004};

// Kanji pairs of JIS X 0208 (亜, の, ア, ・, §, 纊 of the NEC row, which
// only the Microsoft readings have) for the segments.
const std::vector<std::string> kPairs = {"\x30\x21", "\x24\x4E", "\x25\x22", "\x21\x26", "\x21\x78", "\x79\x21"};

std::string segment(size_t pairs, size_t seed) {
  std::string s;
  for (size_t k = 0; k < pairs; ++k) s += kPairs[(k + seed) % kPairs.size()];
  return s;
}

// What ends a segment or a run: the escapes the vector form takes, those it
// leaves to the steps (ESC ( H, the long forms, JIS X 0213's planes, the
// kana set, one cut short), the shifts, 8-bit bytes, controls and a lone
// byte in kanji (in ISO-2022-JP-2004 the first of a pair whose second is
// the ESC after it).
const std::vector<std::string> kBreaks = {
    "\x1B(B", "\x1B(J", "\x1B$@", "\x1B$B", "\x1B(H", "\x1B$(B", "\x1B$(Q", "\x1B$(P", "\x1B(I", "\x1B",
    "\x1B(", "\x1B$",
    "\x0E", "\x0F", "\xB1", "\x80", "\xFF", "\n", "\r\n", "\t", "\x7F", "\x21", " ",
};

const unsigned kFlagSets[] = {
    0,
    kReplaceInvalid | kReplaceUndefined,
    kComposeKana | kReplaceInvalid | kReplaceUndefined,
    kNewlineCrlf | kReplaceInvalid | kReplaceUndefined,
};

void expect_all_levels(const std::vector<std::string> &texts, const std::vector<unsigned> &flag_sets) {
  for (Isa level : levels()) {
    IsaLevel at(level);
    for (const std::string &src : texts) {
      for (Reader r : kJisReaders) {
        for (unsigned flags : flag_sets) ASSERT_TRUE(same_as_plain(r, flags, src));
      }
    }
  }
}

// Segments of kanji and ASCII of every length up to past two vector steps,
// the escapes between them in both the ASCII and the Roman form and in the
// two kanji sets, the segments' text cut at every byte at the end.
TEST(JisToUtf8, SegmentsOfEveryLengthGiveThePlainStepsResult) {
  std::vector<std::string> texts;
  for (size_t pairs = 0; pairs <= 40; ++pairs) {
    for (size_t ascii : {size_t{0}, size_t{1}, size_t{5}, size_t{63}, size_t{64}, size_t{70}}) {
      std::string src;
      for (int round = 0; round < 4; ++round) {
        src += round % 2 ? "\x1B$@" : "\x1B$B";
        src += segment(pairs, round);
        src += round % 3 ? "\x1B(J" : "\x1B(B";
        src += std::string(ascii, static_cast<char>('a' + round));
      }
      texts.push_back(src);
      texts.push_back(src.substr(0, src.size() - 1 - pairs % 3));  // ends inside a segment or an escape
    }
  }
  expect_all_levels(texts, {0u, kReplaceInvalid | kReplaceUndefined});
}

// Every break at every place of a kanji segment longer than a step and of an
// ASCII one, with text of both kinds after it, so that the step the vector
// form stops at holds it at every lane.
TEST(JisToUtf8, EveryBreakAtEveryPlaceOfASegment) {
  std::vector<std::string> texts;
  const std::string kanji = segment(36, 0);
  const std::string ascii(80, 'x');
  for (const std::string &brk : kBreaks) {
    for (size_t at = 0; at <= kanji.size(); ++at) {
      texts.push_back("\x1B$B" + kanji.substr(0, at) + brk + kanji.substr(at) + "\x1B(B" + ascii);
    }
    for (size_t at = 0; at <= ascii.size(); at += 3) {
      texts.push_back(ascii.substr(0, at) + brk + ascii.substr(at) + "\x1B$B" + kanji + "\x1B(B");
    }
  }
  expect_all_levels(texts, {std::begin(kFlagSets), std::end(kFlagSets)});
}

// A text longer than the stretches the sink is made long enough for at once
// and the blocks between the host's checks: the vector form stops at each
// end of them at every place of a step.
TEST(JisToUtf8, LongTextsCrossEveryStretch) {
  std::string src;
  for (size_t k = 0; src.size() < 200000; ++k) {
    src += "\x1B$B" + segment(1 + k % 37, k) + "\x1B(B" + std::string(k % 11, 'z');
  }
  expect_all_levels({src, src.substr(1)}, {0u, kReplaceInvalid | kReplaceUndefined});
}

// Designations of the set in force, escapes back to back, and a text that
// starts in each state a conversion carries on from (after ESC $ B at the
// end of the text the set is kanji where the next one starts).
TEST(JisToUtf8, EscapesBackToBackAndRepeated) {
  const std::string kanji = segment(20, 3);
  std::vector<std::string> texts = {
      "\x1B$B\x1B$B" + kanji + "\x1B(B\x1B(B" + std::string(70, 'y') + "\x1B$B" + kanji,
      "\x1B$B\x1B(B\x1B$@\x1B(J\x1B$B" + kanji + "\x1B(B",
      "\x1B$B" + kanji + "\x1B$@" + kanji + "\x1B$B" + kanji + "\x1B(J\x1B(B",
      "\x1B$B" + kanji + "\x1B(I\x21\x5F\x1B(B" + kanji,
      "\x1B$B" + kanji + "\x0E\x21\x0F" + kanji + "\x1B(B",
      "\x1B$B" + kanji,
      "\x1B$B" + kanji + "\x1B",
  };
  expect_all_levels(texts, {std::begin(kFlagSets), std::end(kFlagSets)});
}

}  // namespace
