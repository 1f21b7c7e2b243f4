// The code of a whole text, decided over its bytes by the transcoder's own
// readers (unicode_readers.h), so that a text is valid in a code exactly
// when the transcoder reads it without error: each character well formed
// and in the code's table (an unassigned pair is as wrong as a stray byte),
// as String#encode reads it. Host-free.
//
// The rule is ZUM::Detection's (lib/zum/detection.rb): an ISO 2022
// designation makes the text JIS; plain ASCII has no code; valid UTF-8 is
// UTF-8; else the one of EUC-JP and the Shift_JIS family (Shift_JIS, or
// Windows-31J where only it reads the text) that reads the whole text;
// where none does, the fewest errors. Where EUC-JP and the Shift_JIS family
// both read the text, the readings decide, which the host does (kEucOrSjis,
// kEucOrCp932).
#pragma once

#include <cstddef>

namespace zum_detect {

// The codes whose validity is checked, in the order in which equal error
// counts are settled.
enum Candidate : int { kUtf8, kEucJp, kShiftJis, kWindows31j, kCandidates };

enum Code : int {
  kNoCode,       // empty, plain ASCII, or binary data that no code reads
  kJis,
  kCodeUtf8,
  kCodeEucJp,
  kCodeShiftJis,
  kCodeWindows31j,
  kEucOrSjis,    // EUC-JP and Shift_JIS both read the whole text
  kEucOrCp932,   // EUC-JP and Windows-31J (not Shift_JIS) both read it
  kUndecided,    // likely_code: the conversion cannot go ahead on a guess
};

constexpr size_t kNoError = static_cast<size_t>(-1);

// True when the text holds an ISO 2022 designation: ESC $ @/A/B, or ESC, an
// optional $, an intermediate byte of a 94 or 96 set (( ) * + - . /) and a
// final byte 0x30-0x7E.
bool has_designation(const unsigned char *s, size_t n);

// The offset of the first byte sequence of s[0, n) that is no character of
// code c, or kNoError.
size_t first_error(Candidate c, const unsigned char *s, size_t n);

// The number of byte sequences of s[0, n) that are no character of code c,
// each counted once as the transcoder (and String#encode) reads past it.
size_t error_count(Candidate c, const unsigned char *s, size_t n);

// The code of the text by the whole rule.
Code decide(const unsigned char *s, size_t n);

// A code to convert the text from on the strength of its first part: the
// designation and ASCII rules over the whole text, the validity of each
// code over a prefix that grows until one code is left (UTF-8 while it
// stands). The caller converts in that code, and decide() gives the same
// code whenever the conversion reads the whole text without error.
// kUndecided where no code or two codes read the whole text, kNoCode for
// plain ASCII.
Code likely_code(const unsigned char *s, size_t n);

}  // namespace zum_detect
