// The transcoder: text in one of the Japanese codes or UTF-8, read into
// Unicode scalars and written into another code, each character exactly as
// the reference transcoder (Ruby's String#encode) maps it. Host-free: the
// caller supplies the output buffer and a hook that lengthens it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "code_registry.h"

namespace zum_transcode {

// Input codes (zum_codes::Reader): the codes of registry/code_list.h, then
// JIS as ZUM writes it: ISO-2022-JP with what CP50221 adds (ESC ( I, SO /
// SI, raw half-width kana, and the characters of CP50221 that ISO-2022-JP
// lacks).
//
// Output codes (zum_codes::Writer): the codes, then the families, which
// take each character from the first of their members (in the order of
// code_list.h) that has it and report which members read the whole result
// alike; last, the repertoire the core converts (ASCII, JIS X 0208,
// half-width kana) in EUC-JP form.
using namespace zum_codes;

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

// A conversion stopped at a character the output code has no place for
// (kUnwritable) or that the input code does not define (kUndefined), carried
// on after it: the host writes a substitute of its
// own there (ZUM.convert's fallback:) and the conversion goes on in the
// state it stopped in, the set in force in the reader and in the writer
// kept, so that the text is read once however many such characters it holds.
struct Carry {
  bool held;               // false: a conversion from the start of q.src
  size_t at;               // where reading goes on (past the character stopped at)
  const uint32_t *insert;  // scalars written first, in the writer's state
  size_t insert_len;
  // The state handed on, as transcode_on left it (checked when taken up).
  unsigned reader_mode;    // JIS: the set in force (0 ASCII, 1 JIS X 0208, 2 kana; +4 for ESC $ @)
  size_t reader_escape;    // JIS: where its escape or shift is, or SIZE_MAX
  unsigned writer_mode;    // JIS: the set designated last
  unsigned writer_tags;
  bool after_cr;
};

// transcode() from carry->at in the state carry holds (or from the start when
// it holds none), writing carry->insert first. Offsets stay those of q.src.
// At a kUnwritable or kUndefined stop carry gets the state to go on with
// (held); at any other outcome carry->held is false. An inserted scalar the writer has no place for
// stops the call as kUnwritable at carry->at with length 0 and nothing else done.
Outcome transcode_on(const Request &q, Sink *sink, Carry *carry);

// Whether q.src may be cut at `cut`, just after a line end (q.src[cut - 1]
// is '\n'), for the parts before and after to be converted apart: a reader
// in its first state at a step boundary at `known` (0, or an earlier such
// cut) is in its first state at a step boundary at `cut`, and no step before
// `cut` reads past it. (A line end leaves every writer in its first state
// but for the tags; a held scalar is written before it.) False where that is
// not certain.
bool may_cut_after_line_end(const Request &q, size_t known, size_t cut);

// True when transcode(q) would give q.src itself byte for byte (ASCII that
// the reader and the writer pass across as it is, from their first state);
// *tags then gets the Outcome's tags. The host may hand out the source's
// bytes instead.
bool transcodes_to_itself(const Request &q, unsigned *tags);

}  // namespace zum_transcode
