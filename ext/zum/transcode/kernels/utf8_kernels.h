// The vector forms of the direct runs from the byte codes into UTF-8, where
// the CPU has them: AVX-512 with VBMI and VBMI2 (utf8_kernels_avx512.cpp),
// in the object of the level kAvx512 (isa/isa.h) when the CPU has VBMI2;
// below that the direct runs are the scalar loops alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zum_transcode {

// The look-up of a byte-code reader that the kernel reads (direct_to_utf8.h
// builds it): the UTF-8 entry of each pair b0 b1 with b0 >= 0x80 at
// (b0 - 0x80) << 8 | b1, and after those 0x8000 entries, for each byte
// 0x80-0xFF, 0xFF where it starts a pair (an entry of two source bytes may
// exist for it) and 0 elsewhere.
constexpr size_t kPairEntries = 0x8000;

// Converts whole blocks of 32 source bytes (while 64 are left in s[0, n)),
// each of ASCII and pairs whose entries are set, starting at the start of a
// character; a pair cut by the end of a block takes the byte after it. Stops
// at the first block that holds anything else, and returns the source bytes
// taken, with *written set to the bytes written to out. Writes whole vectors:
// out needs 3 bytes a source byte taken and 112 more.
using PairsToUtf8 = size_t (*)(const unsigned char *s, size_t n, const uint32_t *table, unsigned char *out,
                               size_t *written);

// JIS: the sets a run reads in. Anything else in force (the kana set of
// the Microsoft codes) ends the run before its first character.
enum JisRunSet { kJisRunAscii, kJisRunKanji1983, kJisRunKanji1978, kJisRunOther };

// Where a JIS run stopped: source bytes taken, bytes written, the set in
// force, and the offset of the last escape sequence taken (SIZE_MAX for
// none), which the reader then takes itself: its state after a row of
// escapes is that of the last one. Given, not changed: whether the reader
// takes ESC ( B and ESC $ B alone of the short forms (ISO-2022-JP-2004,
// which refuses ESC ( J and ESC $ @: the run stops before them).
struct JisToUtf8State {
  size_t in;
  size_t out;
  int set;
  size_t escape;
  bool b_only;
};

// Converts from s, where `avail` bytes can be read, the characters that
// start before s + limit: ASCII while `ascii` (no line ends are treated) and
// the set in force is ASCII, the pairs of a kanji set whose entries are set
// in its table (direct_to_utf8.h: indexed by b0 << 7 | b1; sets[0] the set
// of ESC $ B, sets[1] that of ESC $ @), and the escapes between them that
// the reader of ISO-2022-JP takes in their short form (ESC ( B, ESC ( J,
// ESC $ B, ESC $ @; ESC ( B and ESC $ B alone with st.b_only). Stops
// before the first other byte. Writes at most 3
// bytes a source byte taken at out, where `room` bytes can be written.
// st.set holds the set in force at s; st.in and st.out start at 0.
using JisToUtf8 = void (*)(const unsigned char *s, size_t avail, size_t limit, const uint32_t *const sets[2],
                           bool ascii, unsigned char *out, size_t room, JisToUtf8State &st);

// The wide forms, defined in their own unit (x86-64 only).
size_t pairs_to_utf8_avx512(const unsigned char *s, size_t n, const uint32_t *table, unsigned char *out,
                            size_t *written);
void jis_to_utf8_avx512(const unsigned char *s, size_t avail, size_t limit, const uint32_t *const sets[2], bool ascii,
                        unsigned char *out, size_t room, JisToUtf8State &st);

}  // namespace zum_transcode
