// libFuzzer target over guess_code. Besides ASan and UBSan it checks:
//  - the result against a second, deliberately plain rendering of the scan
//    (below), byte for byte the rules of the guessing scan;
//  - the first deciding byte wins: a decided result stays when bytes are
//    appended, and an undecided one never comes from a string that a prefix
//    of it already decides;
//  - repeatability, and that guessing leaves the conversion state untouched,
//    so a conversion run after it gives the result it gave before.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conv_state.h"
#include "guess.h"
#include "convert.h"

namespace {

[[noreturn]] void fail(const char *what, const uint8_t *p, size_t n, int got, int want) {
  std::fprintf(stderr, "fuzz_guess: %s: got %d, expected %d\n  source (%zu bytes):", what, got, want, n);
  for (size_t i = 0; i < n; ++i) std::fprintf(stderr, " %02x", p[i]);
  std::fprintf(stderr, "\n");
  std::abort();
}

bool in(int b, int lo, int hi) { return b >= lo && b <= hi; }

// The scan as a flat loop with an explicit position and 0xA4 counter.
int model_guess(const uint8_t *p, size_t n) {
  if (n == 0) return 0;
  size_t i = 0;
  int count = p[0] == 0xA4 ? 1 : 0;
  int result = 0;
  // One step to the next byte; false when the step decides (end: 0, counter: 2).
  auto advance = [&]() {
    ++i;
    if (i >= n) { result = 0; return false; }
    ++count;
    if ((count & 1) && p[i] != 0xA4) count = 0;
    if (count > 5) { result = 2; return false; }
    return true;
  };
  for (;;) {
    const int b = p[i];
    if (b == 0x1B) return 1;
    if (b <= 0x05 || b == 0x7F || b == 0xFF) return 4;
    if (in(b, 0x81, 0x8D) || in(b, 0x8F, 0x9F)) return 3;
    if (b == 0x8E) {
      if (!advance()) return result;
      const int c = p[i];
      if (in(c, 0x40, 0x7E) || in(c, 0x80, 0xA0) || in(c, 0xE0, 0xFC)) return 3;
    } else if (in(b, 0xA1, 0xDF)) {
      if (!advance()) return result;
      const int c = p[i];
      if (in(c, 0xF0, 0xFE)) return 2;
      if (in(c, 0xE0, 0xEF)) {
        while (p[i] >= 0x40) {
          const int x = p[i];
          if (in(x, 0x81, 0x8D) || in(x, 0x8F, 0x9F)) return 3;
          if (x == 0xFD || x == 0xFE) return 2;
          if (!advance()) return result;
        }
      } else if (c <= 0x9F) {
        return 3;
      }
    } else if (in(b, 0xF0, 0xFE)) {
      return 2;
    } else if (in(b, 0xE0, 0xEF)) {
      if (!advance()) return result;
      const int c = p[i];
      if (in(c, 0x40, 0x7E) || in(c, 0x80, 0xA0)) return 3;
      if (c == 0xFD || c == 0xFE) return 2;
    }
    if (!advance()) return result;
  }
}

const std::string kProbeSource = "\x1b$B0!\x1b(B \xe0\xa1\x82\xa0\xb1 =?x?B?GyRCMCE=?=\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string probe_result = zum::convert("-e -f9", kProbeSource);
  zum::convert("-e -f9", kProbeSource);

  const int carried = iso8859_f_save;
  const int got = guess_code(data, size);
  if (iso8859_f_save != carried) fail("carried conversion state changed", data, size, got, got);
  if (got < 0 || got > 4) fail("result out of range", data, size, got, 0);
  if (const int again = guess_code(data, size); again != got) fail("second call differs", data, size, again, got);
  if (const int want = model_guess(data, size); got != want) fail("differs from the plain scan", data, size, got, want);

  // Appending bytes keeps a decided result.
  if (got != 0) {
    std::string longer(reinterpret_cast<const char *>(data), size);
    longer += longer.empty() ? "" : longer.substr(0, 3);
    longer += "\x1b\xa4";
    const int ext = guess_code(reinterpret_cast<const uint8_t *>(longer.data()), longer.size());
    if (ext != got) fail("appending bytes changed a decided result", data, size, ext, got);
  }
  // No prefix decides what the whole leaves undecided (checked on a few cuts).
  if (got == 0) {
    for (size_t cut : {size / 2, size / 3, size > 0 ? size - 1 : 0}) {
      const int pre = guess_code(data, cut);
      if (pre != 0) fail("a prefix is decided, the whole is not", data, cut, pre, 0);
    }
  }

  if (zum::convert("-e -f9", kProbeSource) != probe_result) fail("conversion after guessing differs", data, size, 0, 0);
  return 0;
}
