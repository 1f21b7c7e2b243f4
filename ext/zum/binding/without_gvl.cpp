// Conversions of long texts run without the GVL. Released, a thread may touch
// no Ruby object and call no Ruby function (either may run the GC or another
// thread's Ruby code), so:
// - the source's bytes stay put: the caller reads them from a frozen String it
//   holds on its stack (another thread changing the caller's String copies it
//   first), and nothing moves or frees a String referenced from a stack;
// - the output goes into memory this call alone has (a String no Ruby code
//   has seen yet, or a buffer of the caller's), grown only with the GVL taken
//   back (rb_thread_call_with_gvl);
// - interrupts: Ruby calls `interrupt` (the unblocking function) on another
//   thread; it only sets a flag, which the conversion reads between blocks of
//   the source. The GVL is then taken back to handle the interrupt
//   (rb_thread_check_ints): if that raises, the conversion stops and the
//   exception is raised again once the GVL is held for good.
// Exceptions never unwind through the released part: everything run with the
// GVL inside it runs under rb_protect.
#include "without_gvl.h"

#include <ruby/thread.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <atomic>

#include "conversion.h"
#include "parallel_transcode.h"

namespace {

using namespace zum_transcode;

// Measured (bench/threads.rb): releasing and retaking the GVL costs less
// than the noise of a 16 KiB conversion (about 15 µs) when no unblocking
// function is given; from 64 KiB on (60-150 µs of work) the other threads
// get time worth having. 4 MiB of source converts in 1-4 ms: the delay
// before an interrupt is seen.
// Atomic: the tests change them (gvl_release_settings below) while calls on
// other threads, or in other Ractors, may read them.
std::atomic<size_t> release_above{size_t{64} << 10};
std::atomic<size_t> block_bytes{size_t{4} << 20};

// One conversion's link between its work without the GVL and the interpreter.
class Release {
 public:
  // Runs work(arg) without the GVL, once, unless an interrupt that comes
  // first raises. `blocks`: whether the work looks for interrupts between
  // blocks (go_on). Work of one block is not told of interrupts: Ruby 3.1
  // arms its timer thread for every call with an unblocking function, which
  // costs 50-80 µs of this thread's time a call (measured), as much as
  // converting 64 KiB; that work takes no longer than a block between two
  // looks, and its interrupt is handled as it ends.
  void run(void (*work)(void *), void *arg, bool blocks) {
    work_ = work;
    work_arg_ = arg;
    // gvl2 does not start the work when an interrupt is pending, nor handle
    // one afterwards (which could raise before the caller has tidied up):
    // both are done here, protected.
    while (!ran_ && state_ == 0) {
      rb_thread_call_without_gvl2(start, this, blocks ? interrupt : nullptr, this);
      if (!ran_) state_ = protect(check_ints, Qnil);
    }
  }

  // After run and the caller's tidying: raises what an interrupt or a step
  // with the GVL raised, after before_raise is tidied.
  void raise_if_stopped(BeforeRaise *before_raise) {
    if (state_ == 0) return;
    if (before_raise != nullptr) before_raise->tidy();
    rb_jump_tag(state_);
  }

  // Between two blocks: whether the work goes on (false once an interrupt
  // or a step with the GVL has raised).
  bool go_on() {
    if (state_ != 0) return false;
    if (!interrupted_.load(std::memory_order_acquire)) return true;
    // Cleared first: an interrupt coming while this one is handled is seen
    // at the next block.
    interrupted_.store(false, std::memory_order_release);
    return with_gvl(check_ints, Qnil);
  }

  // fn(arg) with the GVL, from the work; false when it raised (the
  // exception is raised again when run returns).
  bool with_gvl(VALUE (*fn)(VALUE), VALUE arg) {
    if (state_ != 0) return false;
    fn_ = fn;
    fn_arg_ = arg;
    rb_thread_call_with_gvl(call_with_gvl, this);
    return state_ == 0;
  }

 private:
  static void *start(void *self) {
    Release *r = static_cast<Release *>(self);
    r->ran_ = true;
    r->work_(r->work_arg_);
    return nullptr;
  }

  static void interrupt(void *self) { static_cast<Release *>(self)->interrupted_.store(true, std::memory_order_release); }

  static VALUE check_ints(VALUE) {
    rb_thread_check_ints();
    return Qnil;
  }

  static void *call_with_gvl(void *self) {
    Release *r = static_cast<Release *>(self);
    r->state_ = protect(r->fn_, r->fn_arg_);
    return nullptr;
  }

  static int protect(VALUE (*fn)(VALUE), VALUE arg) {
    int state = 0;
    rb_protect(fn, arg, &state);
    return state;
  }

  void (*work_)(void *) = nullptr;
  void *work_arg_ = nullptr;
  VALUE (*fn_)(VALUE) = nullptr;
  VALUE fn_arg_ = Qnil;
  bool ran_ = false;
  int state_ = 0;  // rb_protect's state of what raised, or 0
  std::atomic<bool> interrupted_{false};
};

// A transcoder call without the GVL: the request with its pause hook, and
// the sink whose host grow hook is run with the GVL.
struct TranscodeCall {
  Release release;
  Request q;
  Pause pause;
  Sink *sink;
  Carry *carry;
  SinkGrow host_grow;
  void *host_ctx;
  size_t need;
  Outcome outcome;
  const Lookout *lookout;
  size_t looked_to;  // the lookout has searched the source up to here
  size_t blocks;     // the conversion's blocks done
  bool found;        // the lookout found one

  // The lookout searches up to `to` (at most the source's end); whether it
  // found one there.
  bool look_to(size_t to) {
    if (to > q.len) to = q.len;
    if (looked_to < to && lookout->starts_in(lookout->ctx, q.src, q.len, looked_to, to)) found = true;
    if (to > looked_to) looked_to = to;
    return found;
  }
};

// Between two blocks: interrupts, then the lookout's search of the block
// after the next one's start (a block may end a character past its size).
bool transcode_go_on(void *ctx) {
  TranscodeCall *c = static_cast<TranscodeCall *>(ctx);
  if (!c->release.go_on()) return false;
  ++c->blocks;
  if (c->lookout == nullptr) return true;
  const size_t ahead = c->blocks + 1, every = c->pause.every;
  return !c->look_to(every > SIZE_MAX / ahead ? SIZE_MAX : ahead * every);
}

VALUE grow_with_gvl(VALUE arg) {
  TranscodeCall *c = reinterpret_cast<TranscodeCall *>(arg);
  c->host_grow(c->sink, c->need);
  return Qnil;
}

void grow_without_gvl(Sink *sink, size_t need) {
  TranscodeCall *c = static_cast<TranscodeCall *>(sink->ctx);
  c->need = need;
  sink->ctx = c->host_ctx;
  const bool grown = c->release.with_gvl(grow_with_gvl, reinterpret_cast<VALUE>(c));
  sink->ctx = c;
  if (grown) return;
  // It raised: the conversion stops at the end of this block and its output
  // is thrown away. Until then the writers write over the start of the
  // buffer, which holds any one write: the caller's buffer has room for at
  // least the source's length (output_bound), and no write needs more.
  sink->len = 0;
}

void transcode_work(void *arg) {
  TranscodeCall *c = static_cast<TranscodeCall *>(arg);
  if (c->lookout != nullptr && c->look_to(c->pause.every)) {
    c->outcome.status = kStopped;
    return;
  }
  c->outcome = c->carry != nullptr ? transcode_on(c->q, c->sink, c->carry) : transcode(c->q, c->sink);
  if (c->found || (c->lookout != nullptr && c->outcome.status == kDone && c->look_to(c->q.len))) c->outcome.status = kStopped;
}

}  // namespace

size_t gvl_release_bytes() { return release_above.load(std::memory_order_relaxed); }

Outcome transcode_without_gvl(const Request &q, Sink *sink, BeforeRaise *before_raise, Carry *carry,
                              const Lookout *lookout) {
  TranscodeCall c;
  c.q = q;
  c.carry = carry;
  c.lookout = lookout;
  c.looked_to = 0;
  c.blocks = 0;
  c.found = false;
  const size_t block = block_bytes.load(std::memory_order_relaxed);
  c.pause = {transcode_go_on, &c, block};
  c.q.pause = &c.pause;
  c.sink = sink;
  c.host_grow = sink->grow;
  c.host_ctx = sink->ctx;
  c.need = 0;
  c.outcome = {};
  sink->grow = grow_without_gvl;
  sink->ctx = &c;
  c.release.run(transcode_work, &c, q.len > block);
  sink->grow = c.host_grow;
  sink->ctx = c.host_ctx;
  c.release.raise_if_stopped(before_raise);
  return c.outcome;
}

namespace {

// The core's conversion without the GVL: the pause hook, and the host's grow
// hook run with the GVL.
struct CoreCall {
  Release release;
  ConvState *state;
  ConvPause pause;
  GrowHook host_grow;
  void *host_ctx;
  size_t extra;
  size_t prefix;
  const unsigned char *opts, *src;
  size_t opts_len, src_len;
  unsigned char *out;
  size_t out_cap;
  size_t written;
};

bool core_go_on(void *ctx) { return static_cast<CoreCall *>(ctx)->release.go_on(); }

VALUE core_grow_with_gvl(VALUE arg) {
  CoreCall *c = reinterpret_cast<CoreCall *>(arg);
  c->host_grow(c->host_ctx, *c->state, c->extra);
  return Qnil;
}

void core_grow_without_gvl(void *ctx, ConvState &s, size_t extra) {
  CoreCall *c = static_cast<CoreCall *>(ctx);
  c->extra = extra;
  if (c->release.with_gvl(core_grow_with_gvl, reinterpret_cast<VALUE>(c))) return;
  // As for the transcoder: the output is thrown away, the writers write over
  // the start of the buffer (3n + 10 bytes hold any one write) until the
  // loop ends at this block's end.
  s.out_len = 0;
}

void core_work(void *arg) {
  CoreCall *c = static_cast<CoreCall *>(arg);
  c->written = run_conversion_after(*c->state, c->prefix, c->opts, c->opts_len, c->src, c->src_len, c->out, c->out_cap,
                                    core_grow_without_gvl, c, &c->pause);
}

}  // namespace

size_t core_conversion_without_gvl(ConvState &s, size_t prefix, const unsigned char *opts, size_t opts_len,
                                   const unsigned char *src, size_t src_len, unsigned char *out, size_t out_cap,
                                   GrowHook grow_hook, void *grow_ctx, BeforeRaise *before_raise) {
  CoreCall c;
  c.state = &s;
  const size_t block = block_bytes.load(std::memory_order_relaxed);
  c.pause = {core_go_on, &c, block};
  c.host_grow = grow_hook;
  c.host_ctx = grow_ctx;
  c.extra = 0;
  c.prefix = prefix;
  c.opts = opts;
  c.opts_len = opts_len;
  c.src = src;
  c.src_len = src_len;
  c.out = out;
  c.out_cap = out_cap;
  c.written = 0;
  c.release.run(core_work, &c, src_len > block);
  c.release.raise_if_stopped(before_raise);
  return c.written;
}

void call_without_gvl(void (*work)(void *), void *arg) {
  Release release;
  release.run(work, arg, false);
  release.raise_if_stopped(nullptr);
}

namespace {

// Sources from 8 MiB on are cut for every core: below that, starting the
// threads and the fresh memory of each block's result cost about what they
// save (measured, bench/threads.rb). 0 for the block and thread count: as
// the source and the machine give.
std::atomic<size_t> parallel_above{size_t{8} << 20};
std::atomic<size_t> parallel_block{0};
std::atomic<int> parallel_threads{0};

int cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return 1;
}

// The tasks that want a core now besides this thread: the running count of
// /proc/loadavg ("0.50 0.40 0.30 3/512 4321": 3 runnable, this thread
// among them), or 0 where it cannot be read.
int other_runnable_tasks() {
  const int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  const char *slash = std::strchr(text, '/');
  if (slash == nullptr) return 0;
  const char *p = slash;
  while (p > text && p[-1] >= '0' && p[-1] <= '9') --p;
  const long running = std::strtol(p, nullptr, 10);
  return running > 1 ? static_cast<int>(running - 1) : 0;
}

// The threads for one conversion: the cores that nothing else wants now.
// On a machine whose cores are all taken, blocks of a parallel conversion
// wait for a core each, the slowest decides the whole, and the threads take
// the core from the process's other threads (measured under a load of 22 on
// 15 cores: 256 MB EUC-JP into UTF-8 at 1.35 GB/s on one thread, 0.92 on
// fifteen, and a 1 ms ticker held up 12-34 ms instead of 1.2 ms).
int idle_cores() {
  const int idle = cores() - other_runnable_tasks();
  return idle > 1 ? idle : 1;
}

// A long conversion on every core. Unlike the calls above, it never takes
// the GVL back while its threads run: Ruby may raise from inside
// rb_thread_call_with_gvl (an interrupt that comes as the GVL is given up
// again), which would leave the threads running on a frame that is gone. An
// interrupt stops the threads instead; they are joined, then the interrupt
// is handled holding the GVL, and the call converts as ever if it goes on.
struct ParallelCall {
  zum_parallel::ParallelTranscode work;
  std::atomic<bool> interrupted{false};
  bool started = false;
};

bool parallel_go_on(void *ctx) { return !static_cast<ParallelCall *>(ctx)->interrupted.load(std::memory_order_acquire); }

void parallel_interrupt(void *ctx) { static_cast<ParallelCall *>(ctx)->interrupted.store(true, std::memory_order_release); }

void *parallel_convert(void *arg) {
  ParallelCall *c = static_cast<ParallelCall *>(arg);
  c->started = true;
  c->work.convert(parallel_go_on, c);
  return nullptr;
}

struct ParallelCopy {
  ParallelCall *call;
  unsigned char *dest;
  bool started;
};

void *parallel_copy(void *arg) {
  ParallelCopy *p = static_cast<ParallelCopy *>(arg);
  p->started = true;
  p->call->work.copy(p->dest);
  return nullptr;
}

VALUE new_result(VALUE total) { return rb_str_new(nullptr, static_cast<long>(NUM2SIZET(total))); }

VALUE check_ints_protected(VALUE) {
  rb_thread_check_ints();
  return Qnil;
}

// fn(arg) without the GVL, as soon as it starts (it sets *started): gvl2
// does not start it while an interrupt is pending, and a thread waiting for
// the GVL is one (its timer asks this thread to give the GVL up), so the
// interrupt is handled first, protected, and the call tried again. Without
// this the copy of a joined result ran holding the GVL whenever another
// thread wanted it: a 1 ms ticker waited 15 ms for a 256 MB result.
// Returns rb_protect's state of what an interrupt raised, or 0 once fn ran.
int run_released(void *(*fn)(void *), void *arg, const bool *started, rb_unblock_function_t *ubf, void *ubf_arg) {
  for (;;) {
    rb_thread_call_without_gvl2(fn, arg, ubf, ubf_arg);
    if (*started) return 0;
    int state = 0;
    rb_protect(check_ints_protected, Qnil, &state);
    if (state != 0) return state;
  }
}

// The exception of rb_protect's state, after everything is given back.
void raise_after(ParallelCall *c, BeforeRaise *before_raise, int state) {
  c->work.release();
  before_raise->tidy();
  rb_jump_tag(state);
}

}  // namespace

size_t parallel_above_bytes() { return parallel_above.load(std::memory_order_relaxed); }

VALUE transcode_in_parallel_without_gvl(const Request &q, unsigned *tags, BeforeRaise *before_raise) {
  if (q.len < parallel_above.load(std::memory_order_relaxed) || q.len < gvl_release_bytes()) return Qnil;
  const int asked = parallel_threads.load(std::memory_order_relaxed);
  const int threads = asked > 0 ? asked : idle_cores();
  if (threads < 2 && asked == 0) return Qnil;
  // Four blocks a thread, taken in turn: threads that finish early take more.
  size_t block = parallel_block.load(std::memory_order_relaxed);
  if (block == 0) {
    block = q.len / (static_cast<size_t>(threads) * 4);
    if (block < (size_t{1} << 20)) block = size_t{1} << 20;
  }
  ParallelCall c;
  if (!c.work.plan(q, block, threads)) return Qnil;
  // gvl2: neither starts with an interrupt pending nor handles one after.
  int state = run_released(parallel_convert, &c, &c.started, parallel_interrupt, &c);
  if (state != 0) raise_after(&c, before_raise, state);
  if (c.interrupted.load() || c.work.fallback()) {
    // Stopped or failed: the threads are joined first; an interrupt that
    // does not raise leaves the whole to be converted as ever.
    c.work.release();
    rb_protect(check_ints_protected, Qnil, &state);
    if (state != 0) raise_after(&c, before_raise, state);
    return Qnil;
  }
  VALUE str = rb_protect(new_result, SIZET2NUM(c.work.total()), &state);
  if (state != 0) raise_after(&c, before_raise, state);
  before_raise->huge_pages->advise(RSTRING_PTR(str), c.work.total());
  ParallelCopy copy{&c, reinterpret_cast<unsigned char *>(RSTRING_PTR(str)), false};
  // Copying takes a fraction of converting: no interrupt stops it once it
  // runs. The result string stays on this stack while interrupts are handled.
  state = run_released(parallel_copy, &copy, &copy.started, nullptr, nullptr);
  if (state != 0) raise_after(&c, before_raise, state);
  *tags = c.work.tags();
  c.work.release();
  return RB_GC_GUARD(str);
}

namespace {

VALUE parallel_settings(VALUE module, VALUE above, VALUE block, VALUE threads) {
  const VALUE previous = rb_ary_new_from_args(3, SIZET2NUM(parallel_above.load()), SIZET2NUM(parallel_block.load()),
                                              INT2NUM(parallel_threads.load()));
  parallel_above = NUM2SIZET(above);
  parallel_block = NUM2SIZET(block);
  parallel_threads = NUM2INT(threads);
  return previous;
}

VALUE gvl_release_settings(VALUE module, VALUE above, VALUE block) {
  const size_t a = NUM2SIZET(above), b = NUM2SIZET(block);
  if (b == 0) rb_raise(rb_eArgError, "ZUM: blocks of at least one byte");
  const VALUE previous = rb_assoc_new(SIZET2NUM(release_above.load()), SIZET2NUM(block_bytes.load()));
  release_above = a;
  block_bytes = b;
  return previous;
}

}  // namespace

void define_without_gvl(VALUE module) {
  rb_define_module_function(module, "gvl_release_settings", gvl_release_settings, 2);
  rb_funcall(module, rb_intern("private_class_method"), 1, ID2SYM(rb_intern("gvl_release_settings")));
  rb_define_module_function(module, "parallel_settings", parallel_settings, 3);
  rb_funcall(module, rb_intern("private_class_method"), 1, ID2SYM(rb_intern("parallel_settings")));
}
