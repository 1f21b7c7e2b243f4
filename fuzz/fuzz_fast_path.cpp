// libFuzzer target: the fast paths of the conversion loop (fast_path.cpp)
// against the plain byte-at-a-time loop (zum::fast_paths = false).
//
// Input: the bytes up to the first LF are an option string, the bytes after
// it the source (without an LF the whole input is the source and the option
// string is empty). The source is converted under that option string and under
// a fixed list of option strings that keep the fast paths on (no filter, fold
// or repair) while varying the output code, the forced input code and the line
// ends, so that every kind of run is reached whatever the first line holds.
//
// For each option string the plain result is compared with three fast ones:
//   - the first buffer the host makes (3n + 10 bytes; the fast paths are off
//     for results that small, below 64 bytes);
//   - a 64-byte first buffer, the smallest with the fast paths on, so that
//     they grow the output from the start;
//   - a first buffer of 64 + (n mod 61) bytes that moves at every growth and
//     poisons what it leaves, so a stale output pointer in the fast loop shows
//     as wrong bytes (or as a use after free under ASan).
// The host's path for long sources is checked too: the start that
// unchanged_prefix finds copied rather than converted (run_conversion_after)
// must give the plain result, and where that start is the whole source the
// plain result must be the source byte for byte; also on the source with
// every byte cut to seven bits, so that whole ASCII texts with the bytes that
// end a run come up often. Any difference aborts with the option string, the
// source and both results around the first differing byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "conv_state.h"
#include "fuzz_input.h"
#include "conversion.h"
#include "fast_path.h"
#include "convert.h"

namespace {

const char *const kFixedOptions[] = {
    "",      "-e",    "-s",    "-E -s", "-S -e",   "-m0 -e",    "-E",  "-S",
    "-S -s", "-E -e", "-x -s", "-l",    "-oJ -i@", "-c -d -s", "-c -e", "-d",
};

void dump(const char *label, std::string_view bytes, size_t from, size_t to) {
  std::fprintf(stderr, "  %s (%zu bytes), from offset %zu:", label, bytes.size(), from);
  for (size_t i = from; i < std::min(to, bytes.size()); ++i) {
    std::fprintf(stderr, " %02x", static_cast<unsigned char>(bytes[i]));
  }
  std::fprintf(stderr, "\n");
}

[[noreturn]] void differ(const char *what, std::string_view opts, std::string_view src,
                         const std::string &fast, const std::string &plain) {
  size_t at = 0;
  while (at < fast.size() && at < plain.size() && fast[at] == plain[at]) ++at;
  std::fprintf(stderr, "fuzz_fast_path: %s: fast and plain results differ at offset %zu\n", what, at);
  std::fprintf(stderr, "  options (%zu bytes):", opts.size());
  for (unsigned char c : opts) std::fprintf(stderr, " %02x", c);
  std::fprintf(stderr, "  \"%.*s\"\n", static_cast<int>(opts.size()), opts.data());
  dump("source", src, 0, src.size());
  const size_t from = at > 24 ? at - 24 : 0;
  dump("fast ", fast, from, at + 40);
  dump("plain", plain, from, at + 40);
  std::abort();
}

// The host's path for a long source against the plain result.
// `moving`: also into a small buffer that moves at every growth (for the
// option line only: the fixed ones would double the cost of each input).
void check_unchanged(std::string_view opts, std::string_view src, const std::string &plain, bool moving) {
  size_t prefix = 0;
  const std::string after = zum::convert_after_prefix(opts, src, 0, &prefix);
  if (after != plain) differ("start copied as unchanged_prefix found it", opts, src, after, plain);
  if (prefix == src.size() && plain != src) differ("unchanged_prefix said unchanged", opts, src, std::string(src), plain);
  if (!moving) return;
  const std::string small = zum::convert_after_prefix(opts, src, 1 + src.size() % 61, &prefix);
  if (small != plain) differ("start copied into a moving buffer", opts, src, small, plain);
}

void check(std::string_view opts, std::string_view src, bool moving_start = false) {
  zum::fast_paths = false;
  const std::string plain = zum::convert(opts, src);
  zum::fast_paths = true;
  check_unchanged(opts, src, plain, moving_start);
  const std::string fast = zum::convert(opts, src);
  if (fast != plain) differ("first buffer of the host", opts, src, fast, plain);
  const std::string small = zum::convert_moving(opts, src, 64);
  if (small != plain) differ("64-byte first buffer", opts, src, small, plain);
  const std::string moving = zum::convert_moving(opts, src, 64 + src.size() % 61);
  if (moving != plain) differ("moving buffer", opts, src, moving, plain);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const auto [opts, src] = split_fuzz_input(data, size);
  check(opts, src, true);
  for (const char *fixed : kFixedOptions) {
    if (opts != fixed) check(fixed, src);
  }
  // The whole input as source too: the first line is then text, and inputs
  // without a meaningful option line still reach every fixed option string.
  if (!opts.empty()) check("", std::string_view(reinterpret_cast<const char *>(data), size));
  std::string seven_bit(src);
  for (char &c : seven_bit) c = static_cast<char>(c & 0x7F);
  for (std::string_view o : {std::string_view(opts), std::string_view(kFixedOptions[0]), std::string_view("-e -d"),
                        std::string_view("-m0 -c -s")}) {
    zum::fast_paths = false;
    const std::string plain = zum::convert(o, seven_bit);
    zum::fast_paths = true;
    check_unchanged(o, seven_bit, plain, o == opts);
  }
  return 0;
}
