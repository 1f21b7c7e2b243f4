// Long conversions without the GVL, so that Ruby's other threads run
// meanwhile (binding; includes ruby.h). See without_gvl.cpp.
#pragma once

#include <ruby.h>

#include <cstddef>

#include "conv_state.h"
#include "transcode.h"

#include "huge_result.h"

// What a call puts right before an exception leaves it (a longjmp, which
// runs no destructors): the huge-page window. tidy() may be called more
// than once.
struct BeforeRaise {
  HugePageWindow *huge_pages;

  void tidy() { huge_pages->close(); }
};

// Sources at least this long are converted with the GVL released; shorter
// ones convert in less time than giving it up and taking it back costs.
size_t gvl_release_bytes();

// Something that, found anywhere in a source, sends the whole text another
// way (ZUM.convert's encoded-words, which take the mail route), looked for
// while the conversion runs instead of in a scan of its own before it: each
// block of the source is searched just before it is converted (so it is in
// the cache for both), the rest once the conversion is done.
// starts_in(ctx, src, len, from, to): whether one starts in [from, to) of
// the len bytes at src (it may end past `to`). Run without the GVL.
struct Lookout {
  bool (*starts_in)(void *ctx, const unsigned char *src, size_t len, size_t from, size_t to);
  void *ctx;
};

// transcode(q, sink) with the GVL released, in blocks between which an
// interrupt (Thread#raise, Timeout, Ctrl-C) is taken: then, or when growing
// the sink raises, the conversion stops and the exception is raised, after
// before_raise is tidied. sink->grow is run holding the GVL. The caller keeps
// q.src's String pinned and unchanged (a frozen copy, RB_GC_GUARD), and the
// sink's memory belongs to this call alone until it returns. With a carry,
// transcode_on(q, sink, carry) instead. With a lookout, every byte of the
// source is searched; where it finds one, the conversion stops and the
// outcome is kStopped.
zum_transcode::Outcome transcode_without_gvl(const zum_transcode::Request &q, zum_transcode::Sink *sink,
                                             BeforeRaise *before_raise, zum_transcode::Carry *carry = nullptr,
                                             const Lookout *lookout = nullptr);

// Sources from this length on may be converted on several cores (below).
size_t parallel_above_bytes();

// q converted on every core (parallel_transcode.h), without the GVL, in
// blocks between which interrupts are taken as for transcode_without_gvl:
// the result String (its encoding not set yet) and in *tags the writer's
// tags, or Qnil when the caller is to convert it as ever (a short source,
// one that does not cut, an error in a block). Sources from gvl_release_bytes()
// on, pinned as for transcode_without_gvl; before_raise's window (open for
// the result's size) advises the result string.
VALUE transcode_in_parallel_without_gvl(const zum_transcode::Request &q, unsigned *tags, BeforeRaise *before_raise);

// work(arg) with the GVL released, as one step: for work on a source of at
// least gvl_release_bytes() that takes about as long as converting it and
// cannot stop half-way (a scan). An interrupt is handled, and may raise,
// when it is done. The same rules as above for the memory it reads.
void call_without_gvl(void (*work)(void *), void *arg);

// run_conversion_after on the call's own state s with the GVL released, in
// blocks between which interrupts are taken (as transcode_without_gvl,
// grow_hook run with the GVL), on pinned options and source. Calls on other
// threads, each with its own state, run at the same time.
size_t core_conversion_without_gvl(ConvState &s, size_t prefix, const unsigned char *opts, size_t opts_len,
                                   const unsigned char *src, size_t src_len, unsigned char *out, size_t out_cap,
                                   GrowHook grow_hook, void *grow_ctx, BeforeRaise *before_raise);

// Defines the private ZUM.parallel_settings(above, block, threads) for the
// tests and benchmarks (sources of at least `above` bytes cut in blocks of
// about `block`, 0: by size, for `threads`, 0: every core; returns the
// previous three), and the private ZUM.gvl_release_settings(above, block) for the tests,
// which returns the previous pair: sources of at least `above` bytes release
// the GVL, converting `block` bytes between two looks for interrupts.
void define_without_gvl(VALUE module);
