// Long conversions without the GVL, so that Ruby's other threads run
// meanwhile (binding; includes ruby.h). See without_gvl.cpp.
#pragma once

#include <ruby.h>

#include <cstddef>

#include "transcode.h"

class HugePageWindow;

// Sources at least this long are converted with the GVL released; shorter
// ones convert in less time than giving it up and taking it back costs.
size_t gvl_release_bytes();

// transcode(q, sink) with the GVL released, in blocks between which an
// interrupt (Thread#raise, Timeout, Ctrl-C) is taken: then, or when growing
// the sink raises, the conversion stops and the exception is raised, after
// huge_pages is closed. sink->grow is run holding the GVL. The caller keeps
// q.src's String pinned and unchanged (a frozen copy, RB_GC_GUARD), and the
// sink's memory belongs to this call alone until it returns.
zum_transcode::Outcome transcode_without_gvl(const zum_transcode::Request &q, zum_transcode::Sink *sink,
                                             HugePageWindow *huge_pages);

// Defines the private ZUM.gvl_release_settings(above, block) for the tests,
// which returns the previous pair: sources of at least `above` bytes release
// the GVL, converting `block` bytes between two looks for interrupts.
void define_without_gvl(VALUE module);
