// The Unicode tables of the transcoder, generated into unicode_tables.cpp by
// tools/gen_unicode_tables.rb from the mappings in tools/tables/ (which it
// takes from the reference transcoder). One BMP scalar a code: the text
// files can carry more (scalars beyond U+FFFF, a code for two scalars), and
// the generator stops on such a line until these arrays do.
#pragma once

#include <cstdint>

namespace zum_unicode {

// Table readers, in the order of kSingleBytes and kTripleRows.
enum TableReader { kTabEucJp, kTabCp51932, kTabEucJpMs, kTabShiftJis, kTabWindows31j, kTableReaders };
// JIS readers, in the order of kJisRows.
enum JisReader { kJisIso2022Jp, kJisCp50220, kJisCp50221, kJisReaders };
// Writers, in the order of kWriterPages; bit i of a writer entry's tag mask
// stands for writer i.
enum TableWriter {
  kWIso2022Jp, kWCp50220, kWCp50221, kWEucJp, kWCp51932, kWEucJpMs, kWShiftJis, kWWindows31j, kTableWriters
};

// Reader row entries besides scalars.
constexpr uint16_t kRowUndefined = 0x0000;
constexpr uint16_t kRowInvalid = 0xFFFF;
constexpr uint16_t kRowTriple = 0xFFFE;

// Kinds of kSingleBytes entries (kind << 24 | value).
constexpr uint32_t kByteScalar = 0;
constexpr uint32_t kByteLead = 1;
constexpr uint32_t kByteInvalid = 2;
constexpr uint32_t kByteUndefined = 3;

extern const uint16_t kReaderRows[][256];
extern const uint32_t kSingleBytes[kTableReaders][256];
extern const uint16_t kTripleRows[kTableReaders][256];
extern const uint16_t kJisRows[kJisReaders][2][128];  // [reader][ESC $ B, ESC $ @][lead]
extern const uint32_t kWriterBlocks[][256];
extern const uint16_t kWriterPages[kTableWriters][256];

constexpr uint32_t kWriterDefined = 0x80000000u;

inline uint32_t writer_entry(int writer, uint32_t u) {
  if (u > 0xFFFF) return 0;
  return kWriterBlocks[kWriterPages[writer][u >> 8]][u & 0xFF];
}

}  // namespace zum_unicode
