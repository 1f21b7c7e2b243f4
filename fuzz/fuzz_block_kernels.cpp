// libFuzzer target: the block kernels (decode/kernels/) at every
// instruction-set level this CPU runs, against the plain byte-at-a-time loop.
//
// Input: the first byte picks the option string (input code forced or
// detected, every output code, line ends, MIME on or off); the rest
// is the source, converted whole. The kernels work on 64- and 32-byte blocks,
// (entered for 128 bytes or more), so sources of a few hundred bytes reach
// every block edge; the
// make_block_kernels_corpus.rb seeds are cut from real text.
//
// At each level the fast result is taken into the first buffer of the host
// and into a buffer of 64 + (n mod 97) bytes that moves at every growth (so
// the kernels run out of room too). Any difference aborts with the level,
// the option string and both results around the first differing byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "conv_state.h"
#include "conversion.h"
#include "fast_path.h"
#include "isa.h"
#include "kernels/block_kernels.h"
#include "convert.h"

namespace {

const char *const kOptions[] = {
    "-E -e", "-E -s", "-S -e", "-S -s", "-e",       "-s",      "-E -s -c", "-S -e -d",
    "-E -e -m0", "-S -s -m0", "-E -s -x", "-S -e -l", "-c -d -s", "-S -s -c", "-E -e -d", "-E -e -c -d",
    "", "-E", "-S", "-E -c", "-S -oJ -i@", "-E -m0 -d", "-c", "-S -x",
};

void dump(const char *label, std::string_view bytes, size_t from, size_t to) {
  std::fprintf(stderr, "  %s (%zu bytes), from offset %zu:", label, bytes.size(), from);
  for (size_t i = from; i < to && i < bytes.size(); ++i) std::fprintf(stderr, " %02x", static_cast<unsigned char>(bytes[i]));
  std::fprintf(stderr, "\n");
}

void compare(Isa level, const char *buffer, const char *opts, std::string_view src, const std::string &fast,
             const std::string &plain) {
  if (fast == plain) return;
  size_t at = 0;
  while (at < fast.size() && at < plain.size() && fast[at] == plain[at]) ++at;
  std::fprintf(stderr, "fuzz_block_kernels: %s, %s, options \"%s\": results differ at offset %zu\n", isa_name(level),
               buffer, opts, at);
  dump("source", src, 0, src.size());
  const size_t from = at > 24 ? at - 24 : 0;
  dump("fast ", fast, from, at + 40);
  dump("plain", plain, from, at + 40);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const char *opts = kOptions[data[0] % (sizeof kOptions / sizeof *kOptions)];
  const std::string_view src(reinterpret_cast<const char *>(data + 1), size - 1);
  zum::fast_paths = false;
  const std::string plain = zum::convert(opts, src);
  zum::fast_paths = true;
  const Isa saved = isa_in_use();
  for (Isa level : {Isa::kScalar, Isa::kSse2, Isa::kAvx2, Isa::kAvx512}) {
    if (!use_isa(level)) continue;
    compare(level, "first buffer of the host", opts, src, zum::convert(opts, src), plain);
    compare(level, "moving buffer", opts, src, zum::convert_moving(opts, src, 64 + src.size() % 97), plain);
  }
  use_isa(saved);
  return 0;
}
