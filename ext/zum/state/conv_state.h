// The conversion state shared by every part of the converter, the converter
// type, and sink_put, the one way output is written.
//
// A conversion is one pass over the source with all of its state in one
// ConvState, which the caller owns for the length of the call and every part
// of the converter is handed; each call gives every field its start-of-call
// value (reset_conversion) and so runs from a clean start, and conversions
// on several threads at once, each with its own ConvState, do not meet. The
// one value carried from call to call is the exported int iso8859_f_save
// (below), read at the start of a call and written at its end. Nothing here
// includes ruby.h: the host binding supplies the buffer and the grow hook.
#pragma once

#include <cstddef>
#include <cstdint>

#include "euc_jp.h"
#include "jis_escape.h"

#define ZUM_EXPORT __attribute__((visibility("default")))

struct ConvState;
struct BlockKernels;

// A converter takes one character of the conversion s as a byte pair (hi, lo):
//   hi = 0       a single byte lo (ASCII, a control byte or an 8-bit byte);
//   hi = -1      end of input (lo = 0), sent once per conversion;
//   otherwise    a two-byte character in JIS row/cell form, 7-bit (0x21-0x7E)
//                or with bit 0x80 set as read from EUC-JP.
// Its result means nothing; callers ignore it.
using Converter = int (*)(ConvState &s, int hi, int lo);

// Lengthens the output buffer of s by at least `extra` bytes and stores the
// new buffer and capacity in s.out_ptr / out_cap. It may not return (a host
// exception); the core keeps no resources that would leak then.
using GrowHook = void (*)(void *ctx, ConvState &s, size_t extra);

// The output code. output_converter is always this code's writer: both are
// set together by select_output (writers.h), and code that must know the
// output code reads this field, never the pointer.
enum class OutputCode : unsigned char { kJis, kEuc, kSjis };

// Designated input and output sets.
constexpr int kSetAscii = 0;
constexpr int kSetX0208 = 1;
constexpr int kSetKana = 2;

// The designated input set that a JIS escape selects, or -1 for none.
inline int input_set_of(zum_codec::JisSet set) {
  if (zum_codec::reads_as_ascii(set)) return kSetAscii;
  if (zum_codec::is_kanji_set(set)) return kSetX0208;
  return set == zum_codec::JisSet::kKana ? kSetKana : -1;
}

// mime_state values; mime_pinned holds kMimePinned for -mB / -mQ.
constexpr int kMimeOff = 0;
constexpr int kMimeB = 'B';
constexpr int kMimeQ = 'Q';
constexpr int kMimePinned = 7;

// input_code_option values.
constexpr int kInputDetect = 0;
constexpr int kInputEucOrJis = 4;
constexpr int kInputSjis = 5;
constexpr int kInputLatin1 = 6;

// Control bytes the loop and the writers act on.
constexpr int kEsc = zum_codec::kEsc;
constexpr int kSo = zum_codec::kShiftOut;
constexpr int kSi = zum_codec::kShiftIn;
constexpr int kSs2 = zum_codec::kEucSs2;
constexpr int kLf = 0x0A;
constexpr int kCr = 0x0D;

constexpr size_t kPendingBytes = 64;  // 32 held pairs
constexpr size_t kMimeRingBytes = 1024;

// x0201_policy values: what becomes of half-width kana.
constexpr int kX0201Keep = 0;     // -x: passed on as half-width kana
constexpr int kX0201Compose = 1;  // -X, or -S over the default: composed into full-width characters
constexpr int kX0201Default = 3;  // composed; a raw kana byte after decided Shift_JIS input turns it to EUC-JP

// so_active values: the shift of 7-bit bytes to half-width kana.
constexpr int kSoOff = 0;
constexpr int kSoShifted = 1;  // after SO, until SI or a designation
constexpr int kSoKanaSet = 2;  // after ESC ( I, until SI or another designation

// fold_width until -f sets it (only read while folding is on).
constexpr int kFoldWidthDefault = 60;

// A host converting away from its event loop (a Ruby thread without the
// interpreter's lock) is asked between blocks of the source whether to go
// on: go_on(ctx) after about `every` bytes (at least 1), false stops the
// conversion. A block ends just after a LF, where the bulk runs may stop
// without changing what they write (no byte before a LF waits for one after
// it), so the result is the same for any block size; a source without LF
// past a block's start is one block to its end.
struct ConvPause {
  bool (*go_on)(void *ctx);
  void *ctx;
  size_t every;
};

// One conversion's state. Every field takes its start-of-call value in
// reset_conversion (conversion.cpp), the one place that sets them; the
// comment of each field gives that value first. Only the contents of the two
// scratch buffers and the test switch at the end are left as they are.
struct ConvState {
  // --- Settings: the value below, then as the option string sets it. ---
  Converter output_converter;  // write_jis: the writer of output_code
  OutputCode output_code;      // kJis
  int input_code_option;       // kInputDetect; kInput*: a forced input code
  int x0201_policy;            // kX0201Default; kX0201*
  zum_codec::JisSet ascii_escape;  // kAscii: the set JIS output designates for ASCII: kAscii, kRoman, kSwedish
  zum_codec::JisSet kanji_escape;  // kKanji1983: the set JIS output designates for JIS X 0208 (or kKanji1978)
  int mime_enabled;            // 1: encoded-words may be recognised
  int mime_pinned;             // 0; kMimePinned under -mB / -mQ: the whole source is B or Q text
  int iso8859_flag;            // 0; 1: 8-bit bytes are ISO-8859-1 characters (set-up may clear it)
  int repair_flags;            // 0; bit 0 repair lost ESC, bit 1 -B1, bit 2 -B2
  int narrow_flags;            // 0; bit d for -Z<d>: narrow full-width ASCII
  int rot_enabled;             // 0; 1: ROT13 / ROT47 on output
  int strip_cr;                // 0; 1: drop CR on output
  int add_cr;                  // 0; 1: CR before every LF on output
  int fold_enabled;            // 0; 1: line folding on
  int fold_width;              // kFoldWidthDefault; -f sets it whenever it turns folding on

  // --- Set up after the options, fixed while converting. ---
  int iso8859_at_start;        // 0; set-up: iso8859_flag as it starts (a pinned Q end mark restores it)
  int fast_path;               // 0; set-up: 1 when the settings allow the bulk conversion of plain runs

  // --- Progress: changed while converting. ---
  int code_settled;            // 0; 1 when the 8-bit input code is decided (set-up: forced by an option)
  Converter input_converter;   // write_jis; set-up: output_converter, or sjis_input_pair under -S
  int input_charset;           // kSetAscii; kSet*: designated input set
  int so_active;               // kSoOff; kSo*
  int first_byte;              // 0: nothing held; 0x21-0x7E the first half of a JIS X 0208
                               // pair, 0x80-0xFF the first byte of an 8-bit character
                               // (a byte still held at end of input is dropped)
  int output_charset;          // kSetAscii; kSet*: set designated on JIS output
  int mime_state;              // kMimeOff; kMimeB or kMimeQ (from the start under -mB / -mQ)
  int fold_column;             // 0: columns used on the current output line
  int fold_last;               // 0: class of the last character seen by the folder
  uint32_t mime_ring_put;      // 0: bytes put into mime_ring (wraps)
  uint32_t mime_ring_get;      // 0: bytes taken out of mime_ring (wraps); empty when equal
  int pending_len;             // 0: bytes held in pending_pairs, even, 0-64
  int filter_low;              // 0: low byte left by char_filter
  int word_iso8859;            // iso8859_f_save as the call starts: iso8859_flag as the last
                               // recognised encoded-word found it (restored at a Q end mark)
  bool word_recognised;        // false: whether word_iso8859 was saved in this call

  // --- Source and result of the current call. ---
  const unsigned char *in_ptr;
  size_t in_len;
  size_t in_pos;               // 0: index of the next source byte
  unsigned char *out_ptr;      // output buffer, supplied by the host
  size_t out_len;              // 0: bytes written so far
  size_t out_cap;              // bytes that fit before the buffer must grow
  size_t grow_step;            // 32: the next growth, doubled after each growth
  GrowHook grow_hook;
  void *grow_ctx;
  const ConvPause *pause;      // null: one block
  size_t block_end;            // SIZE_MAX: where fast_run stops and the pause comes
  const BlockKernels *kernels; // null: those of the ISA level in use, set by fast_run

  // --- Not reset: only bytes written in this call are read back. ---
  unsigned char mime_ring[kMimeRingBytes];     // decoded and pushed-back MIME bytes
  unsigned char pending_pairs[kPendingBytes];  // pairs held while the code is undecided

  // --- Not reset: a switch the owner of the state sets before the call. ---
  // Off, the plain loop does all the work: tests and fuzzers compare the
  // fast paths (fast_path.cpp) with it byte for byte.
  bool fast_paths_enabled = true;
};

extern "C" {
// Copy of iso8859_flag taken when an encoded-word is recognised, carried
// from call to call: the one mutable value the core keeps for the process.
// A call reads it once as it starts (load_carried) and, if it recognised a
// word, writes it once as it ends (store_carried), each an atomic access,
// so that calls on several threads need no other lock; in between the call
// works on its own copy (ConvState::word_iso8859).
ZUM_EXPORT extern int iso8859_f_save;
// Narrowing table: ASCII stand-in for each cell 0x20-0x7F of row 0x21, or 0.
ZUM_EXPORT extern const unsigned char fv[96];
}

// The carried value into s as a call starts, and back out as it ends.
void load_carried(ConvState &s);
void store_carried(const ConvState &s);

// Grows the output of s by grow_step through the host's hook.
void sink_grow(ConvState &s);

// Appends the byte c (its low 8 bits) to the result of s; returns c.
inline int sink_put(ConvState &s, int c) {
  if (s.out_len >= s.out_cap) sink_grow(s);
  s.out_ptr[s.out_len++] = static_cast<unsigned char>(c);
  return c;
}
