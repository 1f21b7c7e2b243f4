// libFuzzer target over the transcoder. The first three bytes choose the
// reader, the writer and the flags; the rest is the source. Besides ASan and
// UBSan it checks:
//  - the bulk and direct runs give the plain path's bytes and outcome at
//    the instruction-set level the second byte's high part chooses (a level
//    the CPU lacks is its highest), and at every level below the highest;
//  - a sink that starts at one byte and moves at every growth gives the same
//    bytes as one reserved at output_bound, which never grows;
//  - with invalid and undefined both replaced only a character the output
//    code cannot hold stops it, and a stop names bytes inside the source;
//  - where transcodes_to_itself says the source converts to itself (the host
//    then hands out the source), the plain path gives the source's bytes and
//    the same tags; also for the source with every byte cut to seven bits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "isa.h"
#include "transcode.h"
#include "transcode_run.h"

namespace {

using namespace zum_transcode;

using Run = TranscodeRun;

// Growths of a moving sink ask for a few bytes at a time on the plain steps;
// 64 more each keep a moving run linear in the text.
Run run(const Request &q, size_t cap) { return run_moving(q, cap, 64); }

[[noreturn]] void fail(const char *what, const uint8_t *data, size_t size) {
  std::fprintf(stderr, "fuzz_transcode: %s\n  input (%zu bytes):", what, size);
  for (size_t i = 0; i < size; ++i) std::fprintf(stderr, " %02x", data[i]);
  std::fprintf(stderr, "\n");
  std::abort();
}

void check_unchanged(Request q, const uint8_t *data, size_t size) {
  unsigned tags = 0;
  if (!transcodes_to_itself(q, &tags)) return;
  q.flags |= kPlainPath;
  const Run plain = run(q, 1);
  if (plain.outcome.status != kDone || plain.out != std::string(reinterpret_cast<const char *>(q.src), q.len) ||
      plain.outcome.tags != tags) {
    fail("transcodes_to_itself said unchanged, but the plain path differs", data, size);
  }
}

bool same(const Outcome &a, const Outcome &b) {
  return a.status == b.status && a.offset == b.offset && a.length == b.length && a.readagain == b.readagain &&
         a.scalar == b.scalar && a.state_offset == b.state_offset && a.tags == b.tags;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  const auto reader = static_cast<Reader>(data[0] % kReaderCount);
  const auto writer = static_cast<Writer>(data[1] % kWriterCount);
  const unsigned flags = data[2] & (kReplaceInvalid | kReplaceUndefined | kComposeKana | kNewlineLf | kNewlineCrlf |
                                    kOtherReadings);
  static const uint32_t replacement[] = {0x3013, '?'};
  const size_t repl_len = (data[2] & 0x80) ? 2 : 1;
  Request q{data + 3, size - 3, reader, writer, flags, replacement, repl_len};

  const size_t bound = output_bound(reader, writer, q.len, repl_len);
  q.flags |= kPlainPath;
  const Run plain = run(q, bound);
  q.flags &= ~kPlainPath;
  const Isa saved = isa_in_use();
  constexpr Isa kLevels[] = {Isa::kScalar, Isa::kSse2, Isa::kAvx2, Isa::kAvx512};
  if (!use_isa(kLevels[(data[1] / kWriterCount) % 4])) use_isa(best_isa());
  const Run reserved = run(q, bound);
  const Run moving = run(q, 1);
  use_isa(saved);
  if (reserved.growths != 0) fail("output_bound was too small", data, size);
  if (plain.out != reserved.out || !same(plain.outcome, reserved.outcome)) {
    fail("bulk runs differ from the plain path", data, size);
  }
  if (moving.out != plain.out || !same(moving.outcome, plain.outcome)) {
    fail("a moving sink gives other bytes", data, size);
  }
  check_unchanged(q, data, size);
  std::vector<uint8_t> seven_bit(q.src, q.src + q.len);
  for (uint8_t &b : seven_bit) b &= 0x7F;
  check_unchanged(Request{seven_bit.data(), seven_bit.size(), reader, writer, flags, replacement, repl_len}, data, size);
  for (Isa level : {Isa::kScalar, Isa::kSse2, Isa::kAvx2}) {
    if (level >= best_isa() || !use_isa(level)) continue;
    const Run lower = run(q, 1);
    use_isa(saved);
    if (lower.out != plain.out || !same(lower.outcome, plain.outcome)) {
      fail((std::string("the runs at level ") + isa_name(level) + " differ from the plain path").c_str(), data, size);
    }
  }

  const Outcome &o = plain.outcome;
  if (o.status != kDone && (o.offset >= q.len || o.length == 0 || o.offset + o.length + o.readagain > q.len)) {
    fail("an error names bytes outside the source", data, size);
  }
  if ((flags & kReplaceInvalid) && (flags & kReplaceUndefined) && o.status != kDone && o.status != kUnwritable) {
    fail("a replaced error stopped the conversion", data, size);
  }
  return 0;
}
