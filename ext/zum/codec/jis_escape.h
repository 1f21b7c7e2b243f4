// The escape sequences of JIS (ISO-2022-JP and the codes built on it): the
// one grammar every reader parses and the one table of bytes every writer
// writes, for the core, its fast paths and block kernels, and the
// transcoder.
//
//   ESC ( F     a set of single bytes: B ASCII, J JIS X 0201 Roman, H ISO 646
//               Swedish for names (which old JIS mail wrote for ASCII), I JIS
//               X 0201 katakana
//   ESC $ F     a two-byte set: @ JIS C 6226-1978, B JIS X 0208-1983
//   ESC $ ( F   the same two-byte sets in the long form ISO 2022 gives every
//               multi-byte set
//
// Readers differ in the sequences they take, not in how they read them: the
// core takes all of the above and reads J and H as ASCII; ISO-2022-JP as
// String#encode and iconv read it takes ESC ( B, ESC ( J, ESC $ @ and
// ESC $ B only (both refuse ESC ( H and the long form), and CP50220/CP50221
// add ESC ( I.
//
// The functions here have internal linkage (static): units built for wider
// instruction sets (-mavx2, -mavx512*) include this header too, and one
// shared out-of-line copy of an inline function could be theirs, run then on
// a CPU without those instructions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zum_codec {

constexpr unsigned char kEsc = 0x1B;
// The shifts of the Microsoft codes and of old JIS mail: SO to half-width
// kana in 7-bit form, SI back.
constexpr unsigned char kShiftOut = 0x0E;
constexpr unsigned char kShiftIn = 0x0F;
constexpr unsigned char kSingleByteIntro = '(';  // ESC ( F
constexpr unsigned char kKanjiIntro = '$';       // ESC $ F, ESC $ ( F

// A set that an escape designates into G0.
enum class JisSet : unsigned char { kNone, kAscii, kRoman, kSwedish, kKana, kKanji1978, kKanji1983 };

struct JisDesignation {
  JisSet set;
  unsigned char intro, final;  // the short form: ESC intro final
};

// Every sequence of the grammar, in its short form, in the order of JisSet;
// the readers parse these and the writers write these.
constexpr JisDesignation kJisDesignations[] = {
    {JisSet::kAscii, kSingleByteIntro, 'B'},     {JisSet::kRoman, kSingleByteIntro, 'J'},
    {JisSet::kSwedish, kSingleByteIntro, 'H'},   {JisSet::kKana, kSingleByteIntro, 'I'},
    {JisSet::kKanji1978, kKanjiIntro, '@'},      {JisSet::kKanji1983, kKanjiIntro, 'B'},
};

// The set of each final byte after each intro: the grammar above as a
// look-up, made from it at compile time.
struct JisFinals {
  JisSet single_byte[256];
  JisSet kanji[256];
};

static constexpr JisFinals make_jis_finals() {
  JisFinals t{};
  for (const JisDesignation &d : kJisDesignations) {
    (d.intro == kSingleByteIntro ? t.single_byte : t.kanji)[d.final] = d.set;
  }
  return t;
}

static constexpr JisFinals kJisFinals = make_jis_finals();

static constexpr bool is_jis_intro(unsigned b) { return b == kSingleByteIntro || b == kKanjiIntro; }

// The set that ESC intro final designates, or kNone (also for a final
// above 0xFF: -1, the end of the input, as a reader's int).
static constexpr JisSet jis_set_of(unsigned intro, unsigned final) {
  if (final > 0xFF) return JisSet::kNone;
  if (intro == kSingleByteIntro) return kJisFinals.single_byte[final];
  if (intro == kKanjiIntro) return kJisFinals.kanji[final];
  return JisSet::kNone;
}

// ASCII and the sets read as ASCII (JIS X 0201 Roman differs from it in two
// characters, ¥ and ‾, which the core and the readers of the transcoder
// leave as 0x5C and 0x7E); the kanji sets. By the order of JisSet, one
// compare each.
static_assert(static_cast<int>(JisSet::kAscii) == 1 && static_cast<int>(JisSet::kSwedish) == 3 &&
                  static_cast<int>(JisSet::kKanji1978) == 5 && static_cast<int>(JisSet::kKanji1983) == 6,
              "the classes below are ranges of JisSet");
static constexpr bool reads_as_ascii(JisSet s) { return static_cast<unsigned>(s) - 1u <= 2u; }
static constexpr bool is_kanji_set(JisSet s) { return static_cast<unsigned>(s) >= 5u; }

// The single-byte sets that ISO-2022-JP, as String#encode and iconv read it,
// takes for ASCII: ESC ( B and ESC ( J, not ESC ( H.
static constexpr bool iso2022jp_ascii_set(JisSet s) { return s == JisSet::kAscii || s == JisSet::kRoman; }

// An escape sequence read from a buffer.
struct JisEscape {
  JisSet set;       // kNone when the bytes are no sequence of the grammar
  unsigned length;  // the sequence's bytes; for kNone those that begin one
                    // (0 when there is no ESC), the next byte breaking it
  bool cut;         // kNone only: the buffer ends before that next byte
};

// parse_jis_escape() for all but a complete short form.
static constexpr JisEscape parse_jis_escape_rest(const unsigned char *p, size_t n) {
  if (n == 0 || p[0] != kEsc) return {JisSet::kNone, 0, false};
  if (n < 2) return {JisSet::kNone, 1, true};
  const unsigned intro = p[1];
  if (!is_jis_intro(intro)) return {JisSet::kNone, 1, false};
  if (n < 3) return {JisSet::kNone, 2, true};
  if (intro == kKanjiIntro && p[2] == kSingleByteIntro) {
    if (n < 4) return {JisSet::kNone, 3, true};
    const JisSet s = jis_set_of(kKanjiIntro, p[3]);
    return s != JisSet::kNone ? JisEscape{s, 4, false} : JisEscape{JisSet::kNone, 3, false};
  }
  return {JisSet::kNone, 2, false};  // the final breaks it
}

// The set of a complete short form at p (n bytes available), or kNone for
// anything else: nearly every escape of real text, in one look-up.
static constexpr JisSet short_jis_escape_set(const unsigned char *p, size_t n) {
  return n >= 3 && p[0] == kEsc ? jis_set_of(p[1], p[2]) : JisSet::kNone;
}

// The sequence at p (n bytes available), short or long form.
static constexpr JisEscape parse_jis_escape(const unsigned char *p, size_t n) {
  const JisSet s = short_jis_escape_set(p, n);
  return s != JisSet::kNone ? JisEscape{s, 3, false} : parse_jis_escape_rest(p, n);
}

// The short form that designates s (s not kNone).
static constexpr const JisDesignation &jis_designation(JisSet s) {
  return kJisDesignations[static_cast<int>(s) - 1];
}

static constexpr bool designations_in_set_order() {
  for (int i = 0; i < static_cast<int>(sizeof kJisDesignations / sizeof kJisDesignations[0]); ++i) {
    if (static_cast<int>(kJisDesignations[i].set) != i + 1) return false;
  }
  return true;
}
static_assert(designations_in_set_order(), "jis_designation indexes the table by set");

// The three bytes of a designation as a word that holds them in memory
// order (on either byte order), for writers that copy it whole: three bytes,
// or four where the next store overwrites the fourth.
static constexpr uint32_t bytes_in_memory_order(unsigned char b0, unsigned char b1, unsigned char b2) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return uint32_t{b0} << 24 | uint32_t{b1} << 16 | uint32_t{b2} << 8;
#else
  return uint32_t{b0} | uint32_t{b1} << 8 | uint32_t{b2} << 16;
#endif
}

struct JisEscapeWords {
  uint32_t of[static_cast<int>(JisSet::kKanji1983) + 1];  // by set; 0 for kNone
};

static constexpr JisEscapeWords make_jis_escape_words() {
  JisEscapeWords t{};
  for (const JisDesignation &d : kJisDesignations) {
    t.of[static_cast<int>(d.set)] = bytes_in_memory_order(kEsc, d.intro, d.final);
  }
  return t;
}

static constexpr JisEscapeWords kJisEscapeWords = make_jis_escape_words();

static constexpr uint32_t jis_escape_word(JisSet s) { return kJisEscapeWords.of[static_cast<int>(s)]; }

// Writes the designation of s at p; returns the byte after it.
static inline unsigned char *put_jis_designation(unsigned char *p, JisSet s) {
  const uint32_t word = jis_escape_word(s);
  std::memcpy(p, &word, 3);
  return p + 3;
}

// The same for a set known where it is written, at out[o]: three stores of
// constants (the copy of a word from the table costs a load and shifts),
// written by index as the kernels write, which keeps their pointers in
// registers.
template <JisSet S>
static inline void put_jis_designation(unsigned char *out, size_t o) {
  constexpr JisDesignation kD = jis_designation(S);
  out[o] = kEsc;
  out[o + 1] = kD.intro;
  out[o + 2] = kD.final;
}

// JIS X 0213's planes, designated in the long form only (ESC $ ( Q plane 1
// of the 2004 edition, ESC $ ( P plane 2), which the JIS X 0213 codes take
// besides the sequences above and nothing else does: the grammar above, that
// of the core, leaves them out.
enum class JisPlane : unsigned char { kNone, kPlane1, kPlane2 };
constexpr unsigned char kPlane1Final = 'Q';
constexpr unsigned char kPlane2Final = 'P';

static constexpr JisPlane parse_jis_plane(const unsigned char *p, size_t n) {
  if (n < 4 || p[0] != kEsc || p[1] != kKanjiIntro || p[2] != kSingleByteIntro) return JisPlane::kNone;
  return p[3] == kPlane1Final ? JisPlane::kPlane1 : p[3] == kPlane2Final ? JisPlane::kPlane2 : JisPlane::kNone;
}

// Writes the designation of plane at p; returns the byte after it.
static inline unsigned char *put_jis_plane(unsigned char *p, JisPlane plane) {
  p[0] = kEsc;
  p[1] = kKanjiIntro;
  p[2] = kSingleByteIntro;
  p[3] = plane == JisPlane::kPlane1 ? kPlane1Final : kPlane2Final;
  return p + 4;
}

static_assert(jis_set_of('(', 'B') == JisSet::kAscii && jis_set_of('$', 'B') == JisSet::kKanji1983,
              "one final, two sets: the intro tells them apart");
static_assert(jis_escape_word(JisSet::kKanji1983) == bytes_in_memory_order(0x1B, '$', 'B'), "ESC $ B");

}  // namespace zum_codec
