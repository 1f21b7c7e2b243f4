// A writer the fast paths do not know, as a fourth output code would add: the
// fast paths must stay off for it, so that it gets every character from the
// plain loop and never another code's bytes written in bulk.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bytes.h"
#include "conv_state.h"
#include "conversion.h"
#include "convert.h"
#include "eight_bit.h"
#include "fast_path.h"

namespace {

using Character = std::pair<int, int>;  // (hi, lo) as a converter receives it

std::vector<Character> received;

// Writes nothing; records what it is given.
int stand_in_writer(ConvState &, int hi, int lo) {
  received.emplace_back(hi, lo);
  return 0;
}

constexpr OutputCode kStandIn = static_cast<OutputCode>(3);

struct Outcome {
  std::vector<Character> characters;
  size_t bytes_written;  // by anything but the stand-in, which writes none
  bool applies;          // fast_path_applies() with the stand-in in place
};

// Converts src under opts, with s as its state, with the stand-in put in
// place of the JIS writer after set-up; the output code is the stand-in's
// own, or kept as JIS.
Outcome convert_with_stand_in(std::string_view opts, std::string_view src, OutputCode code, ConvState &s) {
  std::string out(256 + 3 * src.size(), '\0');
  start_conversion(s, reinterpret_cast<const unsigned char *>(opts.data()), opts.size(),
                   reinterpret_cast<const unsigned char *>(src.data()), src.size(),
                   reinterpret_cast<unsigned char *>(&out[0]), out.size(), zum::grow_std_string, &out);
  EXPECT_EQ(s.output_code, OutputCode::kJis);
  EXPECT_TRUE(s.fast_path) << "the fast paths would take this source";
  if (!sjis_input(s)) s.input_converter = stand_in_writer;
  s.output_converter = stand_in_writer;
  s.output_code = code;
  received.clear();
  Outcome r;
  r.applies = fast_path_applies(s);
  r.bytes_written = finish_conversion(s);
  r.characters = received;
  return r;
}

Outcome convert_with_stand_in(std::string_view opts, std::string_view src, OutputCode code) {
  ConvState s;
  return convert_with_stand_in(opts, src, code, s);
}

struct Source {
  const char *name;
  const char *opts;
  std::string src;
  std::vector<Character> characters;  // what the stand-in must receive, end marker included
};

std::vector<Character> times(size_t n, Character c) { return std::vector<Character>(n, c); }

std::vector<Character> plus_end(std::vector<Character> v) {
  v.emplace_back(-1, 0);
  return v;
}

std::vector<Source> sources() {
  std::vector<Character> ascii;
  const std::string text = zum::repeat("plain ASCII text 0123456789 ", 8);
  for (unsigned char c : text) ascii.emplace_back(0, c);
  return {
      {"ASCII", "", text, plus_end(ascii)},
      {"EUC-JP", "", zum::repeat("\xb0\xa1", 100), plus_end(times(100, {0xB0, 0xA1}))},
      {"EUC-JP forced", "-E", zum::repeat("\xb0\xa1", 100), plus_end(times(100, {0xB0, 0xA1}))},
      {"Shift_JIS", "", zum::repeat("\x88\x9f", 100), plus_end(times(100, {0x30, 0x21}))},
      {"Shift_JIS forced", "-S", zum::repeat("\x88\x9f", 100), plus_end(times(100, {0x30, 0x21}))},
      {"JIS X 0208", "", "\x1b$B" + zum::repeat("0!", 100) + "\x1b(B", plus_end(times(100, {0x30, 0x21}))},
  };
}

TEST(OutputCode, AWriterWithoutAFastPathGetsEveryCharacter) {
  for (const Source &s : sources()) {
    SCOPED_TRACE(s.name);
    const Outcome r = convert_with_stand_in(s.opts, s.src, kStandIn);
    EXPECT_FALSE(r.applies);
    EXPECT_EQ(r.bytes_written, 0u) << "bytes written past the writer";
    EXPECT_EQ(r.characters, s.characters);
  }
}

// The same set-up with the JIS code kept: the fast path takes the runs and
// writes JIS bytes itself, which the test above would see.
TEST(OutputCode, KeptJisCodeShowsTheFastPathAtWork) {
  for (const Source &s : sources()) {
    SCOPED_TRACE(s.name);
    const Outcome r = convert_with_stand_in(s.opts, s.src, OutputCode::kJis);
    EXPECT_TRUE(r.applies);
    EXPECT_GT(r.bytes_written, 0u);
    EXPECT_LT(r.characters.size(), s.characters.size());
  }
}

// fast_run alone, called for the stand-in code, converts nothing.
TEST(OutputCode, FastRunRefusesACodeItDoesNotWrite) {
  const std::string src = zum::repeat("abc", 40);
  ConvState s;
  convert_with_stand_in("", "", kStandIn, s);  // leaves a finished call with the stand-in code
  std::string out(512, '\0');
  s.in_ptr = reinterpret_cast<const unsigned char *>(src.data());
  s.in_len = src.size();
  s.in_pos = 0;
  s.out_ptr = reinterpret_cast<unsigned char *>(&out[0]);
  s.out_cap = out.size();
  s.out_len = 0;
  fast_run(s);
  EXPECT_EQ(s.in_pos, 0u);
  EXPECT_EQ(s.out_len, 0u);
  s.output_code = OutputCode::kJis;
  fast_run(s);
  EXPECT_EQ(s.in_pos, src.size()) << "the JIS code takes the same run";
  EXPECT_EQ(out.substr(0, s.out_len), src);
}

}  // namespace
