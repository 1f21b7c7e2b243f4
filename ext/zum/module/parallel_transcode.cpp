#include "parallel_transcode.h"

#include <signal.h>
#include <sys/mman.h>
#include <time.h>

#include <cstdlib>
#include <cstring>

namespace zum_parallel {

using namespace zum_transcode;

struct Block {
  size_t start, len;
  unsigned char *out;  // mmap'd (fresh pages, given back whole with munmap), or heap
  size_t out_cap, out_len;
  bool heap;  // out is malloc'd
  size_t dest_offset;
  Status status;
  bool lost;  // the output outgrew its memory and none could be had
  bool todo;  // to be converted in the phase under way
  unsigned start_tags;  // the writer's tags it was converted from (0: a fresh writer's)
  unsigned tags;
};

namespace {

// How far apart the helpers look whether to stop.
constexpr size_t kCheckEvery = size_t{4} << 20;

// Line ends of a window where the state is not known, tried before the next
// window (find_cuts).
constexpr int kMostTurnedDown = 64;

void *map(size_t bytes) {
  void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#if defined(MADV_HUGEPAGE)
  // Effective while the host's huge-page window is open (huge_result.h).
  madvise(p, bytes, MADV_HUGEPAGE);
#endif
  return p;
}

// A block's output memory of cap bytes, its kind told by b->heap; nullptr
// when there is none.
unsigned char *block_memory(const Block *b, size_t cap) {
  return static_cast<unsigned char *>(b->heap ? std::malloc(cap) : map(cap));
}

void free_block_memory(Block *b) {
  if (b->out == nullptr) return;
  if (b->heap) {
    std::free(b->out);
  } else {
    munmap(b->out, b->out_cap);
  }
  b->out = nullptr;
}

struct BlockSink {
  Sink sink;
  Block *block;
};

void grow_block(Sink *sink, size_t need) {
  BlockSink *b = reinterpret_cast<BlockSink *>(sink);
  size_t cap = sink->cap * 2;
  if (cap < sink->len + need) cap = sink->len + need;
  void *p = MAP_FAILED;
  if (!b->block->lost && b->block->heap) {
    p = std::realloc(sink->ptr, cap);
    if (p == nullptr) p = MAP_FAILED;
  } else if (!b->block->lost) {
    p = mremap(sink->ptr, sink->cap, cap, MREMAP_MAYMOVE);
  }
  if (p == MAP_FAILED) {
    // The block is thrown away and the whole converted as ever: until the
    // loop ends, its writes go over the start of the memory, which holds any
    // one write (output_bound).
    b->block->lost = true;
    sink->len = 0;
    return;
  }
  sink->ptr = static_cast<unsigned char *>(p);
  sink->cap = cap;
}

struct HelperPause {
  std::atomic<bool> *cancel;
};

bool helper_go_on(void *ctx) { return !static_cast<HelperPause *>(ctx)->cancel->load(std::memory_order_relaxed); }

// What the caller's own blocks ask between two of their 4 MiB.
struct CallerPause {
  std::atomic<bool> *cancel;
  bool (*go_on)(void *);
  void *ctx;
};

bool caller_go_on(void *ctx) {
  CallerPause *c = static_cast<CallerPause *>(ctx);
  if (c->cancel->load(std::memory_order_relaxed)) return false;
  if (c->go_on(c->ctx)) return true;
  c->cancel->store(true);
  return false;
}

thread_local const Pause *block_pause = nullptr;

}  // namespace

size_t find_cuts(const Request &q, size_t block_bytes, size_t *cuts, size_t max) {
  const unsigned char *s = q.src;
  const size_t n = q.len;
  size_t count = 0, last = 0;
  size_t from = block_bytes;
  while (count < max && from < n) {
    const size_t lim = n - from > block_bytes ? from + block_bytes : n;
    size_t p = from;
    bool found = false;
    // A line end the rule turns down may have cost it some thousand steps
    // of the reader (ISO-2022-JP-2004's look-back): past so many in a
    // window, the next window is tried, so that a source whose line ends
    // are all turned down costs a bounded number of steps a window.
    int turned_down = 0;
    while (p < lim && turned_down < kMostTurnedDown) {
      const void *hit = std::memchr(s + p, '\n', lim - p);
      if (hit == nullptr) break;
      const size_t cut = static_cast<const unsigned char *>(hit) - s + 1;
      if (cut >= n) break;
      // The reader's state there, known from the last cut's: a JIS reader
      // can be in another set than ASCII after a line end.
      if (may_cut_after_line_end(q, last, cut)) {
        cuts[count++] = cut;
        last = cut;
        found = true;
        break;
      }
      p = cut;
      ++turned_down;
    }
    // Past a window with no cut the next one starts: that block is longer.
    from = found ? last + block_bytes : lim;
  }
  return count;
}

bool ParallelTranscode::plan(const Request &q, size_t block_bytes, int threads) {
  if (block_bytes == 0 || q.len <= block_bytes || threads < 1) return false;
  q_ = q;
  q_.pause = nullptr;
  const size_t max_cuts = q.len / block_bytes + 1;
  size_t *cuts = static_cast<size_t *>(std::malloc(max_cuts * sizeof(size_t)));
  if (cuts == nullptr) return false;
  const size_t found = find_cuts(q, block_bytes, cuts, max_cuts);
  if (found == 0) {
    std::free(cuts);
    return false;
  }
  count_ = found + 1;
  blocks_ = static_cast<Block *>(std::calloc(count_, sizeof(Block)));
  threads_ = static_cast<pthread_t *>(std::calloc(threads, sizeof(pthread_t)));
  if (blocks_ == nullptr || threads_ == nullptr) {
    std::free(cuts);
    std::free(blocks_);
    std::free(threads_);
    blocks_ = nullptr;
    threads_ = nullptr;
    return false;
  }
  size_t start = 0;
  for (size_t k = 0; k < count_; ++k) {
    const size_t end = k < found ? cuts[k] : q.len;
    blocks_[k].start = start;
    blocks_[k].len = end - start;
    blocks_[k].status = kStopped;
    blocks_[k].todo = true;
    start = end;
  }
  std::free(cuts);
  wanted_helpers_ = threads - 1;
  if (static_cast<size_t>(wanted_helpers_) > count_ - 1) wanted_helpers_ = static_cast<int>(count_ - 1);
  return true;
}

void ParallelTranscode::convert_block(Block *b) {
  if (!b->todo || cancel_.load(std::memory_order_relaxed)) return;
  b->todo = false;
  free_block_memory(b);
  b->lost = false;
  const size_t cap = output_bound(q_.reader, q_.writer, b->len, q_.replacement_len);
  b->heap = cap < heap_below_;
  b->out = block_memory(b, cap);
  if (b->out == nullptr) {
    b->status = kStopped;  // no memory: the whole converts as ever
    return;
  }
  b->out_cap = cap;
  BlockSink bs{{b->out, 0, cap, grow_block, nullptr}, b};
  Request q = q_;
  q.src = q_.src + b->start;
  q.len = b->len;
  q.pause = block_pause;
  // From other tags than a fresh writer's: as after the text before, in
  // the state a line end leaves (ASCII in both).
  Carry carry{};
  carry.held = b->start_tags != 0;
  carry.reader_escape = SIZE_MAX;
  carry.writer_tags = b->start_tags;
  const Outcome o = carry.held ? transcode_on(q, &bs.sink, &carry) : transcode(q, &bs.sink);
  b->out = bs.sink.ptr;
  b->out_cap = bs.sink.cap;
  b->out_len = bs.sink.len;
  b->status = b->lost ? kStopped : o.status;
  b->tags = o.tags;
}

void ParallelTranscode::convert_blocks() {
  for (;;) {
    const size_t k = next_.fetch_add(1);
    if (k >= count_) return;
    convert_block(&blocks_[k]);
  }
}

void ParallelTranscode::copy_blocks() {
  for (;;) {
    const size_t k = next_.fetch_add(1);
    if (k >= count_) return;
    Block *b = &blocks_[k];
    std::memcpy(dest_ + b->dest_offset, b->out, b->out_len);
    free_block_memory(b);
  }
}

void *ParallelTranscode::helper(void *self) {
  static_cast<ParallelTranscode *>(self)->serve();
  return nullptr;
}

// A helper's part, from the first conversion phase to kQuit. The caller
// moves to a next phase only once every helper has done the one before, so
// a helper that starts late still starts in the first.
void ParallelTranscode::serve() {
  HelperPause hp{&cancel_};
  const Pause pause{helper_go_on, &hp, kCheckEvery};
  block_pause = &pause;
  int seen = 0;
  Phase phase = kConvert;
  for (;;) {
    if (phase == kConvert) convert_blocks();
    if (phase == kCopy) copy_blocks();
    pthread_mutex_lock(&lock_);
    ++helpers_done_;
    pthread_cond_broadcast(&changed_);
    while (phase_number_ == seen) pthread_cond_wait(&changed_, &lock_);
    seen = phase_number_;
    phase = phase_;
    pthread_mutex_unlock(&lock_);
    if (phase == kQuit) break;
  }
  block_pause = nullptr;
}

void ParallelTranscode::wait_for_helpers(bool (*go_on)(void *), void *ctx) {
  pthread_mutex_lock(&lock_);
  while (helpers_done_ < helpers_) {
    if (go_on == nullptr) {
      pthread_cond_wait(&changed_, &lock_);
      continue;
    }
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += 1000000;
    if (until.tv_nsec >= 1000000000) {
      until.tv_nsec -= 1000000000;
      until.tv_sec += 1;
    }
    pthread_cond_timedwait(&changed_, &lock_, &until);
    if (helpers_done_ >= helpers_) break;
    // The host's question may take its interpreter's lock: not under ours.
    pthread_mutex_unlock(&lock_);
    if (!cancel_.load() && !go_on(ctx)) cancel_.store(true);
    pthread_mutex_lock(&lock_);
  }
  pthread_mutex_unlock(&lock_);
}

void ParallelTranscode::start_phase(Phase phase) {
  pthread_mutex_lock(&lock_);
  phase_ = phase;
  ++phase_number_;
  helpers_done_ = 0;
  next_.store(0);
  pthread_cond_broadcast(&changed_);
  pthread_mutex_unlock(&lock_);
}

void ParallelTranscode::convert(bool (*go_on)(void *), void *ctx) {
  // The helpers take no signals: the host's handlers expect its own threads.
  if (pool_ != nullptr) {
    helpers_ = pool_->lend(this, wanted_helpers_);
  } else {
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    int started = 0;
    for (int k = 0; k < wanted_helpers_; ++k) {
      if (pthread_create(&threads_[started], nullptr, helper, this) == 0) ++started;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    helpers_ = started;
  }

  CallerPause cp{&cancel_, go_on, ctx};
  const Pause pause{caller_go_on, &cp, kCheckEvery};
  block_pause = &pause;
  convert_blocks();
  wait_for_helpers(go_on, ctx);

  // A fresh writer's tags: those of an empty conversion.
  unsigned char none[16];
  Sink empty{none, 0, sizeof none, nullptr, nullptr};
  Request q = q_;
  q.len = 0;
  const unsigned fresh = transcode(q, &empty).tags;
  // A family writer writes a character by the members left by the text
  // before it: each block must have started from the tags the blocks before
  // it ended with. Those from the first that did not are converted again
  // from the tags before them, and again, while the tags still drop (a few
  // times at most: each time a member goes); then the whole as ever.
  fallback_ = true;
  for (int round = 0; round < 4 && !cancel_.load(); ++round) {
    unsigned in = fresh;
    size_t first = count_;
    bool failed = false;
    for (size_t k = 0; k < count_; ++k) {
      // A block converted from the wrong tags may have failed where it
      // would not from the right ones: the tags are looked at first.
      const Block &b = blocks_[k];
      if ((b.start_tags == 0 ? fresh : b.start_tags) != in) { first = k; break; }
      if (b.status != kDone) { failed = true; break; }
      in = b.tags;
    }
    if (failed) break;
    if (first == count_) {
      fallback_ = false;
      break;
    }
    for (size_t k = first; k < count_; ++k) {
      blocks_[k].start_tags = in;
      blocks_[k].todo = true;
    }
    start_phase(kConvert);
    convert_blocks();
    wait_for_helpers(go_on, ctx);
  }
  block_pause = nullptr;
  size_t offset = 0;
  for (size_t k = 0; k < count_; ++k) {
    blocks_[k].dest_offset = offset;
    offset += blocks_[k].out_len;
  }
  total_ = offset;
  tags_ = blocks_[count_ - 1].tags;
}

void ParallelTranscode::copy(unsigned char *dest) {
  dest_ = dest;
  start_phase(kCopy);
  copy_blocks();
  wait_for_helpers(nullptr, nullptr);
}

void ParallelTranscode::release() {
  if (helpers_ > 0) {
    start_phase(kQuit);
    if (pool_ != nullptr) {
      pool_->wait_returned();
    } else {
      for (int k = 0; k < helpers_; ++k) pthread_join(threads_[k], nullptr);
    }
  }
  for (size_t k = 0; k < count_; ++k) free_block_memory(&blocks_[k]);
  std::free(blocks_);
  std::free(threads_);
  blocks_ = nullptr;
  threads_ = nullptr;
  count_ = 0;
  helpers_ = 0;
}

HelperPool::HelperPool(int threads) {
  if (threads < 1) return;
  threads_ = static_cast<pthread_t *>(std::calloc(threads, sizeof(pthread_t)));
  if (threads_ == nullptr) return;
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  for (int k = 0; k < threads; ++k) {
    if (pthread_create(&threads_[started_], nullptr, run, this) == 0) ++started_;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void HelperPool::stop() {
  pthread_mutex_lock(&lock_);
  quit_ = true;
  pthread_cond_broadcast(&changed_);
  pthread_mutex_unlock(&lock_);
  for (int k = 0; k < started_; ++k) pthread_join(threads_[k], nullptr);
  std::free(threads_);
  threads_ = nullptr;
  started_ = 0;
}

void *HelperPool::run(void *self) {
  HelperPool *pool = static_cast<HelperPool *>(self);
  pthread_mutex_lock(&pool->lock_);
  for (;;) {
    while (!pool->quit_ && pool->tickets_ == 0) pthread_cond_wait(&pool->changed_, &pool->lock_);
    if (pool->quit_) break;
    --pool->tickets_;
    ++pool->serving_;
    ParallelTranscode *job = pool->job_;
    pthread_mutex_unlock(&pool->lock_);
    job->serve();
    pthread_mutex_lock(&pool->lock_);
    --pool->serving_;
    pthread_cond_broadcast(&pool->changed_);
  }
  pthread_mutex_unlock(&pool->lock_);
  return nullptr;
}

int HelperPool::lend(ParallelTranscode *job, int wanted) {
  const int lent = wanted < started_ ? wanted : started_;
  if (lent <= 0) return 0;
  pthread_mutex_lock(&lock_);
  job_ = job;
  tickets_ = lent;
  pthread_cond_broadcast(&changed_);
  pthread_mutex_unlock(&lock_);
  return lent;
}

void HelperPool::wait_returned() {
  pthread_mutex_lock(&lock_);
  while (tickets_ > 0 || serving_ > 0) pthread_cond_wait(&changed_, &lock_);
  job_ = nullptr;
  pthread_mutex_unlock(&lock_);
}

}  // namespace zum_parallel
