// libFuzzer target over code detection (ext/zum/detect/). The whole input is
// the text. Besides ASan and UBSan it checks, for each of UTF-8, EUC-JP,
// Shift_JIS and Windows-31J, against the plain path of the transcoder (the
// reading that the conversion itself makes, into UTF-8):
//  - first_error is where that conversion stops at a reading error, and
//    kNoError exactly when it reads the whole text; the conversion with its
//    bulk and direct runs stops at the same place;
//  - error_count is the number of times a conversion stops when it starts
//    again after each error's bytes, as String#encode with replacement reads;
// and over the rule:
//  - decide() follows from those validities (designation, ASCII, UTF-8,
//    EUC-JP and the Shift_JIS family, the fewest errors);
//  - where likely_code() names a code and the conversion from it reads the
//    whole text, decide() names the same code (the conversion without
//    from: relies on this);
//  - for a text Shift_JIS or Windows-31J reads, has_misplaced_kana_mark()
//    says what the marks of that reading (its scalars) say.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "detect.h"
#include "kana_marks.h"
#include "transcode.h"
#include "transcode_run.h"

namespace {

using namespace zum_detect;
using zum_transcode::Request;

constexpr zum_transcode::Reader kReaders[kCandidates] = {zum_transcode::kReadUtf8, zum_transcode::kReadEucJp,
                                                         zum_transcode::kReadShiftJis, zum_transcode::kReadWindows31j};

[[noreturn]] void fail(const char *what, int c, const uint8_t *data, size_t size) {
  std::fprintf(stderr, "fuzz_detect: %s (candidate %d)\n  input (%zu bytes):", what, c, size);
  for (size_t i = 0; i < size; ++i) std::fprintf(stderr, " %02x", data[i]);
  std::fprintf(stderr, "\n");
  std::abort();
}

// Where converting s[0, n) from reader r into UTF-8 stops at a reading
// error (kNoError if it does not), and the extent of that error.
size_t reading_error(zum_transcode::Reader r, const unsigned char *s, size_t n, bool plain, size_t *length) {
  const Request q{s, n, r, zum_transcode::kWriteUtf8, plain ? unsigned{zum_transcode::kPlainPath} : 0u, nullptr, 0};
  const zum_transcode::Outcome o = zum_transcode::run_moving(q, n * 4 + 16).outcome;
  if (o.status == zum_transcode::kDone) return kNoError;
  *length = o.length;
  return o.offset;
}

// Whether the UTF-8 text holds U+FF9E after a scalar other than ｳ, ｶ-ﾄ and
// ﾊ-ﾎ, or U+FF9F after one other than ﾊ-ﾎ (the first counting as after none).
bool misplaced_mark_in_reading(const std::string &utf8) {
  uint32_t before = 0;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t u = n == 1 ? b : b & (0x7F >> n);
    for (size_t k = 1; k < n && i + k < utf8.size(); ++k) u = u << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    const bool ha_row = before >= 0xFF8A && before <= 0xFF8E;
    if (u == 0xFF9E && !(before == 0xFF73 || (before >= 0xFF76 && before <= 0xFF84) || ha_row)) return true;
    if (u == 0xFF9F && !ha_row) return true;
    before = u;
    i += n;
  }
  return false;
}

// The candidate of a code, or -1.
int candidate_of(Code code) {
  switch (code) {
    case kCodeUtf8: return kUtf8;
    case kCodeEucJp: return kEucJp;
    case kCodeShiftJis: return kShiftJis;
    case kCodeWindows31j: return kWindows31j;
    default: return -1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const unsigned char *s = data;
  bool valid[kCandidates];
  size_t errors[kCandidates];
  for (int c = 0; c < kCandidates; ++c) {
    const auto cand = static_cast<Candidate>(c);
    size_t length = 0, fast_length = 0;
    const size_t plain = reading_error(kReaders[c], s, size, true, &length);
    if (reading_error(kReaders[c], s, size, false, &fast_length) != plain || fast_length != length) {
      fail("the conversion's runs stop elsewhere than its plain path", c, data, size);
    }
    if (first_error(cand, s, size) != plain) fail("first_error is not where the conversion stops", c, data, size);
    valid[c] = plain == kNoError;
    // The reference count: converted again after each error's bytes.
    size_t count = 0;
    for (size_t at = 0; at < size;) {
      const size_t e = reading_error(kReaders[c], s + at, size - at, true, &length);
      if (e == kNoError) break;
      ++count;
      at += e + length;
    }
    errors[c] = error_count(cand, s, size);
    if (errors[c] != count) fail("error_count differs from the restarted conversion", c, data, size);
    if (valid[c] != (count == 0)) fail("valid but with errors", c, data, size);
  }

  bool ascii = true;
  for (size_t i = 0; i < size; ++i) ascii = ascii && s[i] < 0x80;
  const bool jis = has_designation(s, size);
  const Code code = decide(s, size);
  Code expected = kUndecided;
  if (jis) expected = kJis;
  else if (ascii) expected = kNoCode;
  else if (valid[kUtf8]) expected = kCodeUtf8;
  else if (valid[kEucJp] && valid[kShiftJis]) expected = kEucOrSjis;
  else if (valid[kEucJp] && valid[kWindows31j]) expected = kEucOrCp932;
  else if (valid[kEucJp]) expected = kCodeEucJp;
  else if (valid[kShiftJis]) expected = kCodeShiftJis;
  else if (valid[kWindows31j]) expected = kCodeWindows31j;
  if (expected != kUndecided && code != expected) fail("decide() does not follow from the validities", -1, data, size);
  if (expected == kUndecided) {
    // The fewest errors, or no code for binary data.
    size_t least = errors[0];
    for (int c = 1; c < kCandidates; ++c) least = errors[c] < least ? errors[c] : least;
    const int c = candidate_of(code);
    if (code != kNoCode && (c < 0 || errors[c] != least)) fail("decide() took no code of the fewest errors", c, data, size);
  }

  for (const Candidate c : {kShiftJis, kWindows31j}) {
    if (!valid[c]) continue;
    const Request q{s, size, kReaders[c], zum_transcode::kWriteUtf8, unsigned{zum_transcode::kPlainPath}, nullptr, 0};
    const std::string reading = zum_transcode::run_moving(q, size * 4 + 16).out;
    if (has_misplaced_kana_mark(s, size) != misplaced_mark_in_reading(reading)) {
      fail("has_misplaced_kana_mark() differs from the marks of the reading", c, data, size);
    }
  }

  const Code likely = likely_code(s, size);
  const int c = candidate_of(likely);
  if ((likely == kJis || likely == kNoCode || (c >= 0 && valid[c])) && likely != code) {
    fail("likely_code() named a code that reads the text, and decide() another", c, data, size);
  }
  return 0;
}
