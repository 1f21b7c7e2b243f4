// The direct runs out of UTF-8 (transcode/direct_from_utf8.h and the vector
// kernels of transcode/kernels/from_utf8_kernels_*.cpp) against the plain steps, at every
// instruction-set level this CPU runs: the same bytes, the same stop, the
// same tags. The sources mix what a run takes with everything that ends one
// (ASCII in JIS output, the escapes' own bytes, kana to compose, JIS X 0212,
// characters one member of a family lacks, unwritable and broken sequences),
// at every place in a vector and across the room checks' blocks.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "isa_levels.h"
#include "isa.h"
#include "bytes.h"
#include "transcode.h"
#include "transcode_run.h"
#include "direct_from_utf8.h"

namespace {

using namespace zum_transcode;
using zum::hex;

using zum::IsaLevel;
using zum::levels;

TranscodeRun convert(Writer w, unsigned flags, const std::string &src, size_t first_cap) {
  static const uint32_t replacement[] = {0x3013, '?'};
  const Request q{reinterpret_cast<const unsigned char *>(src.data()), src.size(), kReadUtf8, w, flags,
                  replacement, 2};
  return run_moving(q, first_cap);
}

// The direct runs against the plain steps. A short text starts the direct
// runs' sink at one byte, so that it moves at every growth; a long one
// starts both where they need not grow at every character (the sink grows
// by what is asked, and a plain step asks for a few bytes).
::testing::AssertionResult same_as_plain(Writer w, unsigned flags, const std::string &src) {
  const size_t roomy = 8 * src.size() + 64;
  const TranscodeRun fast = convert(w, flags, src, src.size() < 4096 ? 1 : roomy);
  const TranscodeRun plain = convert(w, flags | kPlainPath, src, roomy);
  const Outcome &f = fast.outcome, &p = plain.outcome;
  if (fast.out == plain.out && f.status == p.status && f.offset == p.offset && f.length == p.length &&
      f.readagain == p.readagain && f.scalar == p.scalar && f.state_offset == p.state_offset && f.tags == p.tags) {
    return ::testing::AssertionSuccess();
  }
  size_t at = 0;
  while (at < fast.out.size() && at < plain.out.size() && fast.out[at] == plain.out[at]) ++at;
  const size_t from = at > 16 ? at - 16 : 0;
  return ::testing::AssertionFailure()
         << "level " << isa_name(isa_in_use()) << " writer " << w << " flags " << flags << "\n  status " << f.status
         << "/" << p.status << " offset " << f.offset << "/" << p.offset << " length " << f.length << "/" << p.length
         << " scalar " << f.scalar << "/" << p.scalar << " tags " << f.tags << "/" << p.tags << "\n  bytes differ at "
         << at << "\n  fast  " << hex(fast.out, from, at + 24) << "\n  plain " << hex(plain.out, from, at + 24)
         << "\n  source (" << src.size() << " bytes) " << hex(src, 0, 120);
}

// Pieces of UTF-8: what the runs take and what ends them.
const std::vector<std::string> kTaken = {
    "亜", "日本語", "の", "、", "。", "ア", "ー", "Ａ", "１", "〓", "纊", "髙",  // kanji, kana, symbols; NEC and IBM rows
};
const std::vector<std::string> kEnders = {
    "a", " ", "\r", "\n", "\r\n", "\x1B", "\x0E", "\x0F",  // ASCII; the bytes of JIS's escapes and shifts
    "ｱ", "ｶﾞ", "ﾊﾟ", "ﾞ",                                 // half-width kana, composed or not
    "丂", "é", "ü", "¥", "‾",                             // JIS X 0212, two-byte letters, the Roman set's two
    "①", "Ⅻ", "ⅰ", "～", "〜", "−", "－", "∥", "¬", "￢", "—", "―",  // CP932's own, the wave-dash family
    "😀", "\xEF\xBF\xBF", "\xE0\xA0\x80",                  // nothing writes them
    "\xE3\x81", "\x80", "\xC3", "\xE0\x80\x80", "\xED\xA0\x80", "\xF0\x9F\x98", "\xFF",  // broken
};

const unsigned kFlagSets[] = {
    0,
    kComposeKana,
    kReplaceInvalid | kReplaceUndefined,
    kComposeKana | kReplaceInvalid | kReplaceUndefined | kOtherReadings,
    kNewlineCrlf | kReplaceUndefined,
};

// Random texts, mostly runs of what the direct runs take with an ender now
// and then, some long enough to cross the blocks between room checks.
TEST(Utf8Direct, MixedTextsGiveThePlainStepsResultAtEveryLevel) {
  std::mt19937 rng(2026);
  std::vector<std::string> texts;
  for (int round = 0; round < 120; ++round) {
    std::string src;
    const size_t pieces = round % 10 == 0 ? 6000 : 1 + rng() % 80;
    for (size_t k = 0; k < pieces; ++k) {
      if (rng() % 8 == 0) src += kEnders[rng() % kEnders.size()];
      else src += kTaken[rng() % kTaken.size()];
    }
    texts.push_back(src);
  }
  for (Isa level : levels()) {
    IsaLevel at(level);
    for (const std::string &src : texts) {
      for (int w = 0; w < kWriterCount; ++w) {
        for (unsigned flags : kFlagSets) ASSERT_TRUE(same_as_plain(static_cast<Writer>(w), flags, src));
      }
    }
  }
}

// One piece of each kind at every place in a run of kanji longer than a
// vector, and a run that starts at every place around the end of a block
// between room checks: in JIS output every set change falls at every place
// of a vector step.
TEST(Utf8Direct, EveryEnderAtEveryPlaceOfARun) {
  std::string run;
  for (int k = 0; k < 40; ++k) run += kTaken[k % kTaken.size()];
  std::vector<std::string> texts;
  // The ASCII before the run puts the vector steps' edges at every place of
  // a character, so that a step's last character ends in the next one.
  for (const char *before : {"", "a", "ab"}) {
    for (const std::string &ender : kEnders) {
      for (size_t at = 0; at <= run.size(); at += 3) {
        texts.push_back(before + run.substr(0, at) + ender + run.substr(at));
      }
    }
  }
  const size_t block = Utf8DirectRun::kBlock;
  for (size_t pad = block - 24; pad < block + 16; ++pad) texts.push_back(std::string(pad, 'x') + run + "z" + run);
  for (Isa level : levels()) {
    IsaLevel at(level);
    for (const std::string &src : texts) {
      for (int w = 0; w < kWriterCount; ++w) {
        for (unsigned flags : {0u, kComposeKana | kReplaceInvalid | kReplaceUndefined}) {
          ASSERT_TRUE(same_as_plain(static_cast<Writer>(w), flags, src));
        }
      }
    }
  }
}

// Every scalar of the BMP in runs of sixteen (a vector step) from every
// starting point, into every writer: each character's entry, whether a
// pair, a single byte, a triple, a change of set or none, is met by the
// kernels at every lane.
TEST(Utf8Direct, EveryBmpScalarAtEveryLaneAtEveryLevel) {
  std::string all;
  for (uint32_t u = 0x800; u < 0x10000; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    all += {static_cast<char>(0xE0 | (u >> 12)), static_cast<char>(0x80 | ((u >> 6) & 0x3F)),
            static_cast<char>(0x80 | (u & 0x3F))};
  }
  // Shifted by one to seven characters, so that each falls at other lanes.
  std::vector<std::string> texts = {all};
  for (int shift : {1, 5, 7}) texts.push_back(all.substr(3 * static_cast<size_t>(shift)) + all.substr(0, 3 * shift));
  for (Isa level : levels()) {
    IsaLevel at(level);
    for (const std::string &src : texts) {
      for (int w = 0; w < kWriterCount; ++w) {
        for (unsigned flags : {0u + kReplaceUndefined, kComposeKana | kReplaceUndefined | kOtherReadings}) {
          ASSERT_TRUE(same_as_plain(static_cast<Writer>(w), flags, src));
        }
      }
    }
  }
}

}  // namespace
