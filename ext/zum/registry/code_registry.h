// The registry of codes: their numbers in the transcoder, their names, the
// Ruby Encoding of each, their families and the order of the members, and
// what each can carry, all read from the rows of code_list.h. Host-free and
// the lowest layer: it includes nothing of ZUM's, and every other place that
// needs a code's number, name or family asks here.
#pragma once

namespace zum_codes {

// Input codes: each code, then the families' own readers.
enum Reader : int {
#define ZUM_KEEP_0(x)
#define ZUM_KEEP_1(x) x,
#define ZUM_CODE(id, ...) kRead##id,
#define ZUM_FAMILY(id, symbol, own_reader, own_writer) ZUM_KEEP_##own_reader(kReadFamily##id)
#include "code_list.h"
  kReaderCount
};

// Output codes: each code, then the families' own writers, then the
// transcoder's internal writers.
enum Writer : int {
#define ZUM_CODE(id, ...) kWrite##id,
#define ZUM_FAMILY(id, symbol, own_reader, own_writer) ZUM_KEEP_##own_writer(kWriteFamily##id)
#define ZUM_INTERNAL_WRITER(id, symbol, code) kWrite##id,
#include "code_list.h"
  kWriterCount
};

enum Family : int {
#define ZUM_FAMILY(id, ...) kFamily##id,
#include "code_list.h"
  kFamilyCount
};

// The tables tools/gen_unicode_tables.rb makes for a code.
enum Table : int { kTableNone, kTableJis, kTableBytes };

// The transcoder a code's tables come from.
enum Reference : int { kReferenceStringEncode, kReferencePythonCodecs };

struct Code {
  const char *name;
  const char *encoding;  // Ruby's name
  Family family;
  int member;  // place in the order the family's writer tries its members, or -1
  Table table;
  Reference reference;
  bool microsoft;       // JIS X 0208 read and written with Microsoft's readings
  bool composes_kana;   // writes half-width kana as full-width ones
  bool jis_readings;    // takes the JIS readings of the wave-dash family from UTF-8 too
  const char *symbols;       // space-separated
  const char *ruby_aliases;  // space-separated
  const char *iconv_names;   // space-separated
};

// A code's number as reader and as writer is its index here.
inline constexpr Code kCodes[] = {
#define ZUM_CODE(id, name, encoding, family, member, table, reference, microsoft, kana, jis_readings, symbols, ruby, iconv) \
  {name, encoding, kFamily##family, member, kTable##table, kReference##reference, microsoft != 0, kana != 0, jis_readings != 0, symbols, ruby, iconv},
#include "code_list.h"
};
constexpr int kCodeCount = sizeof kCodes / sizeof kCodes[0];

#define ZUM_CODE(id, ...) static_assert(static_cast<int>(kRead##id) == static_cast<int>(kWrite##id), "a code has one number");
#include "code_list.h"

struct FamilyInfo {
  const char *symbol;
  int reader;  // its own reader, or -1: it reads as its first member
  int writer;  // its own writer, or -1: it writes as its first member
};

#define ZUM_PICK_0(own, other) other
#define ZUM_PICK_1(own, other) own
inline constexpr FamilyInfo kFamilies[] = {
#define ZUM_FAMILY(id, symbol, own_reader, own_writer) \
  {symbol, ZUM_PICK_##own_reader(kReadFamily##id, -1), ZUM_PICK_##own_writer(kWriteFamily##id, -1)},
#include "code_list.h"
};

struct InternalWriter {
  const char *symbol;
  int writer;
  int code;  // the code its result is in
};

inline constexpr InternalWriter kInternalWriters[] = {
#define ZUM_INTERNAL_WRITER(id, symbol, code) {symbol, kWrite##id, kWrite##code},
#include "code_list.h"
};

// The code at place `member` of family f, or -1.
constexpr int family_member(int f, int member) {
  for (int c = 0; c < kCodeCount; ++c) {
    if (kCodes[c].family == f && kCodes[c].member == member) return c;
  }
  return -1;
}

// The number reading family f, and the one writing it.
constexpr int family_reader(int f) { return kFamilies[f].reader >= 0 ? kFamilies[f].reader : family_member(f, 0); }
constexpr int family_writer(int f) { return kFamilies[f].writer >= 0 ? kFamilies[f].writer : family_member(f, 0); }

// The family whose own writer w is, or -1.
constexpr int family_of_own_writer(int w) {
  for (int f = 0; f < kFamilyCount; ++f) {
    if (kFamilies[f].writer == w) return f;
  }
  return -1;
}

// The family whose own reader r is, or -1.
constexpr int family_of_own_reader(int r) {
  for (int f = 0; f < kFamilyCount; ++f) {
    if (kFamilies[f].reader == r) return f;
  }
  return -1;
}

// The code whose Encoding tags writer w's result before a family chooses
// its member: the code itself, a family's first member, an internal
// writer's code.
constexpr int writer_code(int w) {
  if (w >= 0 && w < kCodeCount) return w;
  const int f = family_of_own_writer(w);
  if (f >= 0) return family_member(f, 0);
  for (const InternalWriter &i : kInternalWriters) {
    if (i.writer == w) return i.code;
  }
  return -1;
}

// The code reader r reads as: the code itself or a family's first member.
constexpr int reader_code(int r) {
  if (r >= 0 && r < kCodeCount) return r;
  const int f = family_of_own_reader(r);
  return f >= 0 ? family_member(f, 0) : -1;
}

// The place of code c among the codes with its kind of table: its index in
// the generated tables of that kind.
constexpr int table_index(int c) {
  int index = 0;
  for (int k = 0; k < c; ++k) index += kCodes[k].table == kCodes[c].table;
  return index;
}

// The last member of family f: the one whose additions its own reader reads.
constexpr int family_last_member(int f) {
  int m = 0;
  while (family_member(f, m + 1) >= 0) ++m;
  return family_member(f, m);
}

// What the transcoder does for each number, worked out at compile time so
// that a call finds it by one load.
struct ReaderPlan {
  Table table;
  int index;  // the code's place among the tables of its kind
  int more;   // JIS: the place of the code whose additions are read too (a family's last member)
  bool microsoft;  // JIS: that code reads JIS X 0208 with Microsoft's readings
};

struct WriterPlan {
  Family family;  // the form written: that of the family's codes
  bool chooses;   // a family's own writer, taking each character from the first of its members that has it
  int count;
  int members[kCodeCount];  // the codes written from, in order
};

struct Plans {
  ReaderPlan readers[kReaderCount];
  WriterPlan writers[kWriterCount];
};

constexpr Plans make_plans() {
  Plans p{};
  for (int r = 0; r < kReaderCount; ++r) {
    const int c = reader_code(r), f = family_of_own_reader(r);
    const int more = f >= 0 ? family_last_member(f) : c;
    p.readers[r] = {kCodes[c].table, table_index(c), table_index(more), kCodes[more].microsoft};
  }
  for (int w = 0; w < kWriterCount; ++w) {
    const int f = family_of_own_writer(w);
    WriterPlan &plan = p.writers[w];
    plan.family = kCodes[writer_code(w)].family;
    plan.chooses = f >= 0;
    if (f >= 0) {
      for (int m = 0; family_member(f, m) >= 0; ++m) plan.members[plan.count++] = family_member(f, m);
    } else {
      plan.members[plan.count++] = writer_code(w);
    }
  }
  return p;
}

inline constexpr Plans kPlans = make_plans();

// The writer whose code tags writer w's result: for a family, its first
// member that reads the whole result alike (bit i of tags for writer i, as
// the transcoder's Outcome gives them); any other writer tags its own.
constexpr int tagging_writer(int w, unsigned tags) {
  const WriterPlan &plan = kPlans.writers[w];
  if (!plan.chooses) return w;
  for (int k = 0; k < plan.count; ++k) {
    if (tags & (1u << plan.members[k])) return plan.members[k];
  }
  return w;
}

constexpr bool registry_holds() {
  bool tables_end = false;
  for (int c = 0; c < kCodeCount; ++c) {
    // A writer's tag bit is its number: codes with tables come first.
    if (kCodes[c].table == kTableNone) tables_end = true;
    else if (tables_end) return false;
    // Every family member's place is taken once, from 0 up.
    const int m = kCodes[c].member;
    if (m < -1 || (m >= 0 && family_member(kCodes[c].family, m) != c)) return false;
    if (m > 0 && family_member(kCodes[c].family, m - 1) < 0) return false;
  }
  for (int f = 0; f < kFamilyCount; ++f) {
    if (family_member(f, 0) < 0) return false;
  }
  for (int w = 0; w < kWriterCount; ++w) {
    if (writer_code(w) < 0) return false;
  }
  for (int r = 0; r < kReaderCount; ++r) {
    if (reader_code(r) < 0) return false;
  }
  return true;
}
static_assert(registry_holds(), "code_list.h: tables first, members numbered from 0, every family with a first member");

#undef ZUM_KEEP_0
#undef ZUM_KEEP_1
#undef ZUM_PICK_0
#undef ZUM_PICK_1

}  // namespace zum_codes
