// The search of codec/encoded_word.h: the vector scan for "=?" and the
// search for a whole encoded-word built on it, against the plain definition
// (every offset tried in turn), on texts thick with '=' and '?' (as JIS
// kanji bytes are) with words, near-words and "=?" cut by the end, from
// every start offset.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "encoded_word.h"

namespace {

using namespace zum_codec;

size_t plain_opening(const std::string &s, size_t from) {
  for (size_t i = from; i + 1 < s.size(); ++i) {
    if (s[i] == '=' && s[i + 1] == '?') return i;
  }
  return s.size();
}

bool plain_find(const std::string &s, size_t from, EncodedWord *word) {
  const auto *p = reinterpret_cast<const unsigned char *>(s.data());
  for (size_t i = from; i + 1 < s.size(); ++i) {
    if (encoded_word_at(p, s.size(), i, word)) return true;
  }
  return false;
}

std::string make_text(std::mt19937 &rng, size_t length) {
  static const char *const kPieces[] = {"=?", "=?UTF-8?B?44GC?=", "=?iso-2022-jp?q?a=3D?=", "=?x?B?", "==??",
                                        "?=", "=", "?", "=?UTF-8*ja?Q?abc?="};
  std::uniform_int_distribution<unsigned> pick(0, 99);
  std::string s;
  while (s.size() < length) {
    const unsigned what = pick(rng);
    if (what < 8) s += kPieces[what % 9];
    else if (what < 30) s += static_cast<char>(what % 2 ? '=' : '?');
    else s += static_cast<char>(0x21 + pick(rng) % 0x5E);
  }
  return s;
}

TEST(CodecEncodedWord, SearchAsEveryOffsetTriedInTurn) {
  std::mt19937 rng(2047);
  for (int round = 0; round < 200; ++round) {
    const std::string text = make_text(rng, static_cast<size_t>(round) * 3);
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t from = 0; from <= text.size(); ++from) {
      ASSERT_EQ(find_word_opening(p, text.size(), from), plain_opening(text, from)) << round << " from " << from;
      EncodedWord fast{}, plain{};
      const bool found = find_encoded_word(p, text.size(), from, &fast);
      ASSERT_EQ(found, plain_find(text, from, &plain)) << round << " from " << from;
      if (found) {
        EXPECT_EQ(fast.begin, plain.begin);
        EXPECT_EQ(fast.end, plain.end);
      }
    }
  }
}

// No "=?" but for one at the very end, after a stretch longer than the
// vector steps: found there, and at a cut "=" not at all.
TEST(CodecEncodedWord, AnOpeningAtTheEndOfALongText) {
  for (size_t length = 60; length < 300; ++length) {
    std::string text(length, 'a');
    text += "=?";
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    EXPECT_EQ(find_word_opening(p, text.size(), 0), length);
    EXPECT_EQ(find_word_opening(p, text.size() - 1, 0), text.size() - 1);
  }
}

}  // namespace
