// The vector form of the direct runs from the byte codes into UTF-8, where
// the CPU has it: AVX-512 with VBMI and VBMI2 (utf8_kernels_avx512.cpp), in
// the object of the level kAvx512 (isa/isa.h) when the CPU has VBMI2; below
// that the direct run is the scalar loop alone.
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

// The wide form, defined in its own unit (x86-64 only).
size_t pairs_to_utf8_avx512(const unsigned char *s, size_t n, const uint32_t *table, unsigned char *out,
                            size_t *written);

}  // namespace zum_transcode
