// The Unicode tables of the transcoder, generated into unicode_tables.cpp by
// tools/gen_unicode_tables.rb from the mappings in tools/tables/ (which it
// takes from the reference transcoder, or for JIS X 0213 from Python's
// codecs). A code stands for a scalar, U+0000-U+10FFFF, or for two (JIS X
// 0213's kana with a semi-voiced mark, a letter with a combining accent),
// read as a pair of kReadSequences and written from kWriterSequences.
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
constexpr uint32_t kRowLone = 0xFFFFFFFD;  // rows of a third byte: the lead alone is the error
// A code for two scalars: kRowSequence | its index in kReadSequences.
constexpr uint32_t kRowSequence = 0x40000000;
constexpr uint32_t kRowSequenceEnd = 0x40010000;
constexpr bool is_sequence(uint32_t v) { return v >= kRowSequence && v < kRowSequenceEnd; }

// The two-byte sets of JIS whose rows kJisRows holds, by their designation:
// ESC $ B, ESC $ @, and JIS X 0213's planes 1 (ESC $ ( Q) and 2 (ESC $ ( P).
enum JisRowSet { kRowsKanji1983, kRowsKanji1978, kRowsPlane1, kRowsPlane2, kJisSets };

// Kinds of kSingleBytes entries (kind << 24 | value).
constexpr uint32_t kByteScalar = 0;
constexpr uint32_t kByteLead = 1;
constexpr uint32_t kByteInvalid = 2;
constexpr uint32_t kByteUndefined = 3;

// A sequence a writer writes as one code.
struct WriterSequence {
  uint32_t first, second;
  uint32_t code;
};

// The codes with tables (bit i: code i) that read the bytes 00-7F as
// U+0000-U+007F and write those back as the bytes, so that ASCII can go
// across in bulk: all but Shift_JIS-2004, which reads 5C as YEN SIGN and 7E
// as OVERLINE.
extern const uint32_t kAsciiAsIs;
extern const uint32_t kReadSequences[][2];
extern const uint32_t kReaderRows[][256];
extern const uint32_t kSingleBytes[kTableReaders][256];
extern const uint16_t kTripleRows[kTableReaders][256];
extern const uint16_t kJisRows[kJisReaders][kJisSets][128];  // [reader][set][lead]
extern const uint32_t kWriterTagMasks[];
extern const WriterSequence kWriterSequences[];
extern const uint16_t kWriterSequenceStart[kTableWriters + 1];
extern const uint32_t kWriterBlocks[][256];
// Pages of 256 scalars, U+0000-U+10FFFF.
constexpr int kWriterPageCount = 0x1100;
extern const uint16_t kWriterPages[kTableWriters][kWriterPageCount];

// A writer entry: defined, whether the scalar begins a sequence the writer
// writes as one code, the index of its tag mask, the code.
constexpr uint32_t kWriterDefined = 0x80000000u;
constexpr uint32_t kWriterBeginsSequence = 0x40000000u;
inline uint32_t writer_tags(uint32_t e) { return kWriterTagMasks[(e >> 16) & 0x3FFF]; }
inline uint32_t writer_code(uint32_t e) { return e & 0xFFFF; }
// A tag mask has a bit for each table writer.
static_assert(kTableWriters <= 32, "a tag mask holds a bit for each table writer");

inline uint32_t writer_entry(int writer, uint32_t u) {
  if (u > 0x10FFFF) return 0;
  return kWriterBlocks[kWriterPages[writer][u >> 8]][u & 0xFF];
}

// The code writer writes for first followed by second, or -1.
inline int32_t writer_sequence(int writer, uint32_t first, uint32_t second) {
  for (int k = kWriterSequenceStart[writer]; k < kWriterSequenceStart[writer + 1]; ++k) {
    if (kWriterSequences[k].first == first && kWriterSequences[k].second == second) {
      return static_cast<int32_t>(kWriterSequences[k].code);
    }
  }
  return -1;
}

}  // namespace zum_unicode
