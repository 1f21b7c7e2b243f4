// The Unicode tables of the transcoder, generated into unicode_tables.cpp by
// tools/gen_unicode_tables.rb from the mappings in tools/tables/ (which it
// takes from the reference transcoder). One scalar a code, U+0000-U+10FFFF:
// the text files can also carry a code for two scalars, on which the
// generator stops until the readers' step can give them.
#pragma once

#include <cstdint>

namespace zum_unicode {

// The codes of code_list.h by the tables they have. Table readers, in the
// order of kSingleBytes and kTripleRows.
#define ZUM_BYTES_Bytes(x) x,
#define ZUM_BYTES_Jis(x)
#define ZUM_BYTES_None(x)
#define ZUM_CODE(id, name, encoding, family, member, table, ...) ZUM_BYTES_##table(kTab##id)
enum TableReader {
#include "code_list.h"
  kTableReaders
};
// JIS readers, in the order of kJisRows.
#define ZUM_JIS_Bytes(x)
#define ZUM_JIS_Jis(x) x,
#define ZUM_JIS_None(x)
#define ZUM_CODE(id, name, encoding, family, member, table, ...) ZUM_JIS_##table(kJis##id)
enum JisReader {
#include "code_list.h"
  kJisReaders
};
// Writers, in the order of kWriterPages; bit i of a writer entry's tag mask
// stands for writer i, which is also transcoder writer i (code_list.h puts
// the codes with tables first).
#define ZUM_ANY_Bytes(x) x,
#define ZUM_ANY_Jis(x) x,
#define ZUM_ANY_None(x)
#define ZUM_CODE(id, name, encoding, family, member, table, ...) ZUM_ANY_##table(kW##id)
enum TableWriter {
#include "code_list.h"
  kTableWriters
};
#undef ZUM_BYTES_Bytes
#undef ZUM_BYTES_Jis
#undef ZUM_BYTES_None
#undef ZUM_JIS_Bytes
#undef ZUM_JIS_Jis
#undef ZUM_JIS_None
#undef ZUM_ANY_Bytes
#undef ZUM_ANY_Jis
#undef ZUM_ANY_None

// Reader row entries besides scalars.
constexpr uint32_t kRowUndefined = 0x0000;
constexpr uint32_t kRowInvalid = 0xFFFFFFFF;
constexpr uint32_t kRowTriple = 0xFFFFFFFE;

// Kinds of kSingleBytes entries (kind << 24 | value).
constexpr uint32_t kByteScalar = 0;
constexpr uint32_t kByteLead = 1;
constexpr uint32_t kByteInvalid = 2;
constexpr uint32_t kByteUndefined = 3;

extern const uint32_t kReaderRows[][256];
extern const uint32_t kSingleBytes[kTableReaders][256];
extern const uint16_t kTripleRows[kTableReaders][256];
extern const uint16_t kJisRows[kJisReaders][2][128];  // [reader][ESC $ B, ESC $ @][lead]
extern const uint32_t kWriterBlocks[][256];
// Pages of 256 scalars, U+0000-U+10FFFF.
constexpr int kWriterPageCount = 0x1100;
extern const uint16_t kWriterPages[kTableWriters][kWriterPageCount];

constexpr uint32_t kWriterDefined = 0x80000000u;

inline uint32_t writer_entry(int writer, uint32_t u) {
  if (u > 0x10FFFF) return 0;
  return kWriterBlocks[kWriterPages[writer][u >> 8]][u & 0xFF];
}

}  // namespace zum_unicode
