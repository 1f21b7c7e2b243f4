// The transcoder: text in one of the Japanese codes or UTF-8, read into
// Unicode scalars and written into another code, each character exactly as
// the reference transcoder (Ruby's String#encode) maps it. Host-free: the
// caller supplies the output buffer and a hook that lengthens it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zum_transcode {

// Input codes: the eight byte encodings and UTF-8, then JIS as ZUM writes
// it: ISO-2022-JP with what CP50221 adds (ESC ( I, SO / SI, raw half-width
// kana, and the characters of CP50221 that ISO-2022-JP lacks).
enum Reader : int {
  kReadIso2022Jp, kReadCp50220, kReadCp50221, kReadEucJp, kReadCp51932, kReadEucJpMs,
  kReadShiftJis, kReadWindows31j, kReadUtf8, kReadFamilyJis, kReaderCount
};

// Output codes: the eight byte encodings and UTF-8, then the families, which
// take each character from the first of their members that has it (JIS:
// ISO-2022-JP, CP50221; EUC: EUC-JP, CP51932, eucJP-ms; SJIS: Shift_JIS,
// Windows-31J) and report which members read the whole result alike; last,
// the repertoire the core converts (ASCII, JIS X 0208, half-width kana) in
// EUC-JP form.
enum Writer : int {
  kWriteIso2022Jp, kWriteCp50220, kWriteCp50221, kWriteEucJp, kWriteCp51932, kWriteEucJpMs,
  kWriteShiftJis, kWriteWindows31j, kWriteUtf8, kWriteFamilyJis, kWriteFamilyEuc,
  kWriteFamilySjis, kWriteCoreEuc, kWriterCount
};

enum Flag : unsigned {
  kReplaceInvalid = 1u << 0,    // replace a sequence that is no character of the input code
  kReplaceUndefined = 1u << 1,  // replace a character with no place in the output code
  kComposeKana = 1u << 2,       // half-width kana become full-width ones
  kNewlineLf = 1u << 3,         // CR LF and a bare CR become LF
  kNewlineCrlf = 1u << 4,       // LF and a bare CR become CR LF
  kOtherReadings = 1u << 5,     // accept either reading of the wave-dash family
  kPlainPath = 1u << 6,         // no bulk runs (ASCII, direct pairs): the plain path the fast one is checked against
};

enum Status : int {
  kDone = 0,
  kInvalid = 1,     // bytes that are no character of the input code
  kUndefined = 2,   // well-formed bytes that the input code gives no character
  kUnwritable = 3,  // a character that the output code has no place for
  kStopped = 4,     // the host's pause hook asked to stop (offset: where)
};

struct Sink;
// Lengthens the buffer of sink to hold at least `need` more bytes beyond
// sink->len, updating sink->ptr and sink->cap. It may not return (a host
// exception); nothing the transcoder holds would leak then.
using SinkGrow = void (*)(Sink *sink, size_t need);

struct Sink {
  unsigned char *ptr;
  size_t len;
  size_t cap;
  SinkGrow grow;
  void *ctx;
};

// A host that converts a long text away from its event loop (a Ruby thread
// without the interpreter's lock) wants to be asked, every `every` bytes of
// source, whether to go on: between two blocks go_on(ctx) is called, and
// false ends the conversion with kStopped. The blocks end between
// characters, wherever the reader is: only the bulk runs stop at a block's
// end (the plain steps they leave a character to read as far as they need),
// so the result is the same for any block size.
struct Pause {
  bool (*go_on)(void *ctx);
  void *ctx;
  size_t every;  // at least 1
};

struct Request {
  const unsigned char *src;
  size_t len;
  Reader reader;
  Writer writer;
  unsigned flags;
  const uint32_t *replacement;  // scalars written for a replaced character
  size_t replacement_len;
  const Pause *pause = nullptr;  // null: one block, the whole source
  // Non-zero: a family writer starts with only these of its members, the
  // tags left by converting the text before this one (a block of a longer
  // text), and so writes as it would after that text.
  unsigned start_tags = 0;
};

struct Outcome {
  Status status;
  size_t offset;        // where the offending bytes start in the source
  size_t length;        // how many bytes they are (String#encode's error bytes)
  size_t readagain;     // bytes after them that String#encode names as read again
  uint32_t scalar;      // kUnwritable: the character
  size_t state_offset;  // JIS input: the escape sequence or shift in force, or SIZE_MAX
  unsigned tags;        // families: bit i set when writer i reads the result alike
};

// Bytes of output that certainly hold the result of converting len bytes,
// when the replacement is replacement_len scalars; the caller reserves this
// much once (the transcoder still grows the sink if a writer needs more).
size_t output_bound(Reader reader, Writer writer, size_t len, size_t replacement_len);

// Converts q.src into sink, appending. Stops at the first error that the
// flags do not replace; the output then holds what came before it.
Outcome transcode(const Request &q, Sink *sink);

// True when transcode(q) would give q.src itself byte for byte (ASCII that
// the reader and the writer pass across as it is, from their first state);
// *tags then gets the Outcome's tags. The host may hand out the source's
// bytes instead.
bool transcodes_to_itself(const Request &q, unsigned *tags);

}  // namespace zum_transcode
