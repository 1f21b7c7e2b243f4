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
//
// The kernels with a map (BlockKernels::checked, which the transcoder runs)
// are run on the same source read as each layout, with a map that the first
// byte leaves pairs out of, against the unchecked kernels cut before the
// first pair the map lacks (test/support/pair_map_oracle.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "conv_state.h"
#include "conversion.h"
#include "fast_path.h"
#include "isa.h"
#include "kernels/block_kernels.h"
#include "convert.h"
#include "pair_map_oracle.h"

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

[[noreturn]] void checked_differs(Isa level, zum::Layout layout, const char *kernel, std::string_view src) {
  std::fprintf(stderr, "fuzz_block_kernels: %s, %s source, checked %s kernel: not the unchecked one cut at the first lacked pair\n",
               isa_name(level), zum::name_of(layout), kernel);
  dump("source", src, 0, src.size());
  std::abort();
}

// The map of layout l that seed leaves pairs out of: one cell in
// (seed % 64) + 2, by a hash of the cell. Made once per layout and seed (a
// map costs thousands of steps; the same map served to every level and every
// input with that first byte).
const PairMap &map_for(zum::Layout l, unsigned seed) {
  static std::unique_ptr<PairMap> made[3][256];
  std::unique_ptr<PairMap> &slot = made[static_cast<int>(l)][seed & 0xFF];
  if (!slot) {
    slot = std::make_unique<PairMap>(zum::make_map(l, [seed](unsigned c1, unsigned c2) {
      return ((c1 * 131 + c2 * 31 + seed * 7) * 2654435761u >> 24) % (seed % 64 + 2) == 0;
    }));
  }
  return *slot;
}

// The checked kernels of the level in use on src read as each layout.
void compare_checked(Isa level, unsigned seed, std::string_view src_view) {
  const BlockKernels &k = *isa_kernels().block;
  if (k.checked.mixed[0][0] == nullptr) return;  // no block kernels at this level
  const std::string src(src_view);
  const auto *in = reinterpret_cast<const unsigned char *>(src.data());
  constexpr size_t kRoom = 3 * 4096 + 512;
  static unsigned char plain_out[kRoom], checked_out[kRoom];
  const StopBytes stops{{0x1B, 0x1B, 0x1B}};
  const size_t n = src.size() < 4096 ? src.size() : 4096;
  for (zum::Layout l : {zum::Layout::kEuc, zum::Layout::kSjis, zum::Layout::kJis}) {
    const PairMap &map = map_for(l, seed);
    const bool kanji = seed & 1;
    for (int to = 0; to < 2; ++to) {
      if (l == zum::Layout::kJis) {
        JisRun plain{kanji, 0, 0}, checked{kanji, 0, 0};
        const size_t p = k.jis_in[to](in, n, plain_out, kRoom, stops, plain);
        const size_t c = k.checked.jis_in[to](in, n, checked_out, kRoom, stops, map, checked);
        const zum::Cut cut = zum::first_lacked(l, src, p, map, kanji, 0);
        const size_t written = cut.lacked ? cut.at - 3 * cut.escapes : plain.written;
        const bool state = cut.lacked ? checked.kanji == cut.kanji && checked.escapes == cut.escapes
                                      : checked.kanji == plain.kanji && checked.escapes == plain.escapes;
        if (c != cut.at || checked.written != written || !state || std::memcmp(checked_out, plain_out, written) != 0) {
          checked_differs(level, l, "JIS", src);
        }
        continue;
      }
      const bool sjis_in = l == zum::Layout::kSjis;
      const size_t p = k.mixed[sjis_in][to](in, n, plain_out, kRoom, stops);
      const size_t c = k.checked.mixed[sjis_in][to](in, n, checked_out, kRoom, stops, map);
      const zum::Cut cut = zum::first_lacked(l, src, p, map, false, 0);
      if (c != cut.at || std::memcmp(checked_out, plain_out, c) != 0) checked_differs(level, l, "mixed", src);
      const int charset = static_cast<int>(seed % 3);
      JisOut plain{charset, 0, 1, zum_codec::JisSet::kAscii, zum_codec::JisSet::kKanji1983, 0};
      JisOut checked = plain;
      const size_t pj = k.to_jis[sjis_in](in, n, plain_out, kRoom, stops, plain);
      const size_t cj = k.checked.to_jis[sjis_in](in, n, checked_out, kRoom, stops, map, checked);
      const zum::Cut jcut = zum::first_lacked(l, src, pj, map, false, charset);
      const bool cut_there = jcut.lacked;
      if (cj != jcut.at || checked.written != (cut_there ? jcut.written : plain.written) ||
          checked.charset != (cut_there ? jcut.charset : plain.charset) ||
          std::memcmp(checked_out, plain_out, checked.written) != 0) {
        checked_differs(level, l, "to-JIS", src);
      }
    }
  }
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
    compare_checked(level, data[0], src);
  }
  use_isa(saved);
  return 0;
}
