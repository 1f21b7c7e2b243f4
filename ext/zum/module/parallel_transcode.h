// One long conversion on several cores: the source is cut after line ends
// where the reader's and the writer's states are known (their first states:
// a line end leaves every reader and writer there, but for a JIS reader in a
// set other than ASCII and a sequence that reads a line end as its second
// byte and wants more, which such a cut avoids: may_cut_after_line_end in
// transcode.h), the blocks are converted at once on native threads, each
// into memory of its own, and the results are joined in order. Host-free (pthreads, no C++ runtime): the host runs
// convert() and copy() on its own thread, which takes blocks like the others.
//
// The joined result is the sequential one byte for byte: a family writer's
// tags (the members that read the result alike, which decide how later
// characters are written) are carried from each block to the next, blocks
// converted from other tags than those before them being converted again
// from those. Where a block meets an error, fallback() is true and the host
// converts the whole source as ever, which also gives the first error with
// its offset and details.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>

#include "transcode.h"

namespace zum_parallel {

struct Block;
class ParallelTranscode;

// Helper threads kept from one conversion to the next, for a caller that
// runs many short ones (the fuzz target: starting and joining threads for
// each costs more than converting its blocks). Started with every signal
// blocked, as a conversion's own helpers are. No destructor: a noexcept one
// around pthread_join would need the C++ runtime's personality routine.
class HelperPool {
 public:
  explicit HelperPool(int threads);  // fewer where the system gives fewer
  // Ends the threads; once, when no conversion has the pool.
  void stop();
  HelperPool(const HelperPool &) = delete;
  HelperPool &operator=(const HelperPool &) = delete;
  int size() const { return started_; }

 private:
  friend class ParallelTranscode;
  static void *run(void *self);
  // Lets up to `wanted` threads serve job (until its kQuit); returns how many.
  int lend(ParallelTranscode *job, int wanted);
  // Until every thread lent has left the job.
  void wait_returned();

  pthread_t *threads_ = nullptr;
  int started_ = 0;
  pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t changed_ = PTHREAD_COND_INITIALIZER;
  ParallelTranscode *job_ = nullptr;
  int tickets_ = 0;  // threads still to take job_
  int serving_ = 0;
  bool quit_ = false;
};

class ParallelTranscode {
 public:
  // Plans blocks of about `block_bytes` of q (no pause hook of its own) for
  // up to `threads` threads, the caller's included. False (and nothing to
  // release) when the source does not cut into two blocks or there is no
  // memory for the plan; then the caller converts as ever.
  bool plan(const zum_transcode::Request &q, size_t block_bytes, int threads);

  // Converts every block, the calling thread too. Between two blocks of its
  // own, and every millisecond while it waits for the others, the calling
  // thread asks go_on(ctx) whether to go on: false stops every thread at its
  // next 4 MiB, and fallback() is then true.
  void convert(bool (*go_on)(void *), void *ctx);

  bool fallback() const { return fallback_; }
  size_t total() const { return total_; }
  unsigned tags() const { return tags_; }

  // After convert without fallback: writes the joined result (total()
  // bytes) at dest, on every thread, each block's memory given back once
  // copied.
  void copy(unsigned char *dest);

  // Ends the helper threads and gives back all memory; once, always, after
  // plan returned true.
  void release();

  // How many blocks the plan has (for the tests' knob: that a source cut).
  size_t blocks() const { return count_; }

  // Before convert: its helpers taken from pool instead of started for it
  // (pool outlives the conversion's release).
  void take_helpers_from(HelperPool *pool) { pool_ = pool; }

  // Before convert: blocks whose output needs fewer than `bytes` get heap
  // memory instead of fresh pages of their own (0, the default: none do).
  // For callers of many short conversions; under AddressSanitizer the heap
  // also fences each block's output.
  void use_heap_below(size_t bytes) { heap_below_ = bytes; }

 private:
  enum Phase { kConvert, kCopy, kQuit };
  friend class HelperPool;
  static void *helper(void *self);
  void serve();
  void convert_blocks();
  void copy_blocks();
  void convert_block(Block *b);
  void wait_for_helpers(bool (*go_on)(void *), void *ctx);
  void start_phase(Phase phase);

  zum_transcode::Request q_{};
  Block *blocks_ = nullptr;
  size_t count_ = 0;
  pthread_t *threads_ = nullptr;
  HelperPool *pool_ = nullptr;
  size_t heap_below_ = 0;
  int wanted_helpers_ = 0;
  int helpers_ = 0;  // started
  unsigned char *dest_ = nullptr;
  std::atomic<size_t> next_{0};
  std::atomic<bool> cancel_{false};
  pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t changed_ = PTHREAD_COND_INITIALIZER;
  Phase phase_ = kConvert;
  int phase_number_ = 0;
  int helpers_done_ = 0;
  bool fallback_ = false;
  size_t total_ = 0;
  unsigned tags_ = 0;
};

// The offsets after which q.src may be cut for a block of its own, as
// plan() finds them near multiples of block_bytes: at most max of them,
// rising, into cuts; returns how many. For the tests of the cut points.
size_t find_cuts(const zum_transcode::Request &q, size_t block_bytes, size_t *cuts, size_t max);

}  // namespace zum_parallel
