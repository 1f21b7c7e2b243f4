// The JIS escape grammar of the codec layer (codec/jis_escape.h): the
// sequences it knows, written down here by hand from the registrations
// (ISO-IR 6, 14, 11, 13, 42, 87), every other ESC x y and ESC $ ( x refused,
// cut sequences told from broken ones, and every writer's bytes read back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "jis_escape.h"

namespace {

using zum_codec::JisEscape;
using zum_codec::JisSet;
using zum_codec::parse_jis_escape;

JisEscape parse(const std::string &s) {
  return parse_jis_escape(reinterpret_cast<const unsigned char *>(s.data()), s.size());
}

struct Known {
  const char *bytes;
  JisSet set;
};

constexpr Known kKnown[] = {
    {"\x1b(B", JisSet::kAscii},      {"\x1b(J", JisSet::kRoman},      {"\x1b(H", JisSet::kSwedish},
    {"\x1b(I", JisSet::kKana},       {"\x1b$@", JisSet::kKanji1978},  {"\x1b$B", JisSet::kKanji1983},
    {"\x1b$(@", JisSet::kKanji1978}, {"\x1b$(B", JisSet::kKanji1983},
};

TEST(CodecJisEscape, KnownSequencesAndTheirLengths) {
  for (const Known &k : kKnown) {
    SCOPED_TRACE(k.bytes + 1);
    const std::string seq = k.bytes;
    const JisEscape e = parse(seq + "xyz");  // bytes after the sequence are not read
    EXPECT_EQ(e.set, k.set);
    EXPECT_EQ(e.length, seq.size());
    // Every proper prefix is a sequence cut by the end of the buffer.
    for (size_t len = 1; len < seq.size(); ++len) {
      const JisEscape cut = parse(seq.substr(0, len));
      EXPECT_EQ(cut.set, JisSet::kNone);
      EXPECT_TRUE(cut.cut);
      EXPECT_EQ(cut.length, len);
    }
  }
}

TEST(CodecJisEscape, EveryOtherThreeAndFourByteSequenceIsRefused) {
  for (int b1 = 0; b1 < 256; ++b1) {
    for (int b2 = 0; b2 < 256; ++b2) {
      const std::string seq{'\x1b', static_cast<char>(b1), static_cast<char>(b2)};
      bool known = false;
      for (const Known &k : kKnown) known |= seq == k.bytes;
      if (known || (b1 == '$' && b2 == '(')) continue;
      const JisEscape e = parse(seq + "B");
      ASSERT_EQ(e.set, JisSet::kNone) << b1 << " " << b2;
      EXPECT_FALSE(e.cut);
      // Broken at the intro, or at the final after an intro.
      EXPECT_EQ(e.length, b1 == '(' || b1 == '$' ? 2u : 1u) << b1 << " " << b2;
    }
  }
  for (int f = 0; f < 256; ++f) {
    if (f == '@' || f == 'B') continue;
    const JisEscape e = parse(std::string("\x1b$(") + static_cast<char>(f));
    EXPECT_EQ(e.set, JisSet::kNone) << f;
    EXPECT_EQ(e.length, 3u);
    EXPECT_FALSE(e.cut);
  }
  EXPECT_EQ(parse("a\x1b(B").length, 0u);  // no ESC: nothing read
  EXPECT_EQ(parse("").length, 0u);
}

TEST(CodecJisEscape, WrittenDesignationsReadBackAsTheirSet) {
  for (const Known &k : kKnown) {
    if (std::strlen(k.bytes) != 3) continue;  // the writers write the short forms
    unsigned char out[4] = {};
    EXPECT_EQ(zum_codec::put_jis_designation(out, k.set), out + 3);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 3), k.bytes);
    const uint32_t word = zum_codec::jis_escape_word(k.set);
    EXPECT_EQ(std::memcmp(&word, out, 3), 0);
    EXPECT_EQ(parse_jis_escape(out, 3).set, k.set);
  }
}

// The form for a set known where it is written gives the same bytes.
template <JisSet S>
void expect_constant_form_alike() {
  unsigned char a[3], b[3];
  zum_codec::put_jis_designation<S>(a, 0);
  zum_codec::put_jis_designation(b, S);
  EXPECT_EQ(std::memcmp(a, b, 3), 0) << static_cast<int>(S);
}

TEST(CodecJisEscape, ConstantFormWritesTheTableBytes) {
  expect_constant_form_alike<JisSet::kAscii>();
  expect_constant_form_alike<JisSet::kRoman>();
  expect_constant_form_alike<JisSet::kSwedish>();
  expect_constant_form_alike<JisSet::kKana>();
  expect_constant_form_alike<JisSet::kKanji1978>();
  expect_constant_form_alike<JisSet::kKanji1983>();
}

TEST(CodecJisEscape, SetClasses) {
  for (const Known &k : kKnown) {
    const bool ascii = k.set == JisSet::kAscii || k.set == JisSet::kRoman || k.set == JisSet::kSwedish;
    EXPECT_EQ(zum_codec::reads_as_ascii(k.set), ascii) << k.bytes + 1;
    EXPECT_EQ(zum_codec::is_kanji_set(k.set), k.bytes[1] == '$') << k.bytes + 1;
  }
  EXPECT_FALSE(zum_codec::reads_as_ascii(JisSet::kNone));
  EXPECT_FALSE(zum_codec::is_kanji_set(JisSet::kNone));
  // A read of -1 (end of input) as a final is no final.
  EXPECT_EQ(zum_codec::jis_set_of('(', static_cast<unsigned>(-1)), JisSet::kNone);
}

}  // namespace
