// libFuzzer target over the conversion call of the host-free core.
//
// Input: the bytes up to the first LF are the option string, the bytes after
// it the source (without an LF the whole input is the source and the option
// string is empty). So every option letter, digit argument and fold width is
// reached by the mutator. Besides ASan and UBSan, each input is checked for:
//
//  1. Repeatability: the conversion run again into a buffer that starts empty
//     and moves at every growth gives the same bytes; so does a third run after
//     an unrelated conversion, which is sometimes abandoned by a throwing growth
//     hook (a host out of memory) part-way.
//  2. Bounds: at most 10 * n + 5 output bytes for an n-byte source. No source
//     byte reaches the writers as more than one character (escape sequences,
//     failed encoded-word preambles and held pairs are replayed byte for byte,
//     B and Q decoding shrink), and one character costs the JIS writer at most
//     10 bytes: ESC ( B and CR LF for a folding break, then ESC $ B and the two
//     bytes of a pair (a kana byte composed under -S, folded at width 1, -c).
//     The end of input adds at most ESC ( B CR LF. test/core checks that this
//     worst case gives exactly 10n + 2.
//  3. JIS output returns to ASCII (see check_jis_designations).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "conv_state.h"
#include "fuzz_input.h"
#include "conversion.h"
#include "convert.h"

namespace {

[[noreturn]] void fail(const char *what, std::string_view opts, std::string_view src) {
  std::fprintf(stderr, "fuzz_zum: %s\n  options (%zu bytes):", what, opts.size());
  for (unsigned char c : opts) std::fprintf(stderr, " %02x", c);
  std::fprintf(stderr, "\n  source (%zu bytes):", src.size());
  for (unsigned char c : src) std::fprintf(stderr, " %02x", c);
  std::fprintf(stderr, "\n");
  std::abort();
}

using zum::MovingBuffer;
using zum::SimulatedOutOfMemory;

// Option strings of the unrelated conversion run between two runs of the input.
const char *const kOtherOptions[] = {
    "", "-e", "-s -f5 -c", "-mB -S", "-mQ -l", "-E -x -Z2 -r", "-B -B1 -B2 -d", "-f1 -oJ -i@",
};

void run_unrelated(const uint8_t *data, size_t size) {
  std::string src(reinterpret_cast<const char *>(data), size);
  std::string reversed(src.rbegin(), src.rend());
  const size_t pick = size == 0 ? 0 : data[size / 2];
  std::string_view opts = kOtherOptions[pick % (sizeof kOtherOptions / sizeof *kOtherOptions)];
  if (pick % 3 == 0) {
    MovingBuffer b;
    b.throw_at = 1 + pick % 5;
    try {
      zum::convert_moving(opts, reversed + src, 0, &b);
    } catch (const SimulatedOutOfMemory &) {
    }
  } else {
    zum::convert(opts, reversed);
  }
}

bool has(std::string_view s, std::string_view what) { return s.find(what) != std::string_view::npos; }

// Whether the conversion may write an ESC byte as text. The writer passes an
// ESC that reaches it as a single byte (from an unrecognised or cut-off escape
// sequence, a byte after SS2, held bytes, decoded MIME text, a pair narrowed to
// a single byte, or a pair whose bytes reduce to 0x1B) as text, in ASCII. Such
// text can spell ESC ( I, ESC $ B, ... and mimic a designation. None of this
// is possible when no source byte is 0x1B or 0x9B (their 7-bit form is ESC),
// no MIME decoding can start (no '=' in the source, no -mB or -mQ) and no
// narrowing is on (-Z turns the pairs (0x23, x) into the single byte x, and
// the Shift_JIS arithmetic makes (0x23, 0x1B) from 82 3A held after a
// decision). ROT13 and ROT47 leave 0x1B alone, and no pair can reduce to a row
// of 0 without a source byte 0x1B or 0x9B as its cell.
bool text_escape_possible(std::string_view opts, std::string_view src) {
  for (unsigned char c : src) {
    if ((c & 0x7F) == 0x1B || c == '=') return true;
  }
  return has(opts, "mB") || has(opts, "mQ") || has(opts, "Z");
}

// JIS output returns to ASCII. The writer's own escapes are found by
// converting twice with different finals appended to the option string
// (-oB -iB and -oJ -i@; the appended run sets nothing else): the two results
// differ exactly in the final bytes of the writer's to-ASCII and to-X0208
// escapes, whereas text that mimics an escape is the same in both. Checked
// for every input:
//   - the results differ only there, as ESC ( B / ESC ( J and ESC $ B / ESC $ @;
//   - after the last to-X0208 escape there is a to-ASCII escape.
// The to-kana escape ESC ( I has no final to vary. Where no text ESC can
// occur (text_escape_possible), every ESC is the writer's, and the whole
// sequence of designations is checked: each one changes the set (starting
// from ASCII), and the last one, if any, is the to-ASCII escape. A final line
// break from folding may follow it; other text may follow it too.
void check_jis_designations(std::string_view opts, std::string_view src) {
  const std::string oa = std::string(opts) + "-oB-iB";
  const std::string ob = std::string(opts) + "-oJ-i@";
  const std::string a = zum::convert(oa, src);
  const std::string b = zum::convert(ob, src);
  if (a.size() != b.size()) fail("results with other escape finals differ in length", opts, src);

  // Kind of the writer's escape that starts at each index: 'A', 'X' or 0.
  std::vector<char> kind(a.size(), 0);
  long last_ascii = -1, last_kanji = -1;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    const bool to_ascii = i >= 2 && a[i - 2] == '\x1b' && a[i - 1] == '(' && a[i] == 'B' && b[i] == 'J';
    const bool to_kanji = i >= 2 && a[i - 2] == '\x1b' && a[i - 1] == '$' && a[i] == 'B' && b[i] == '@';
    if (!to_ascii && !to_kanji) fail("results with other escape finals differ outside an escape", opts, src);
    kind[i - 2] = to_ascii ? 'A' : 'X';
    (to_ascii ? last_ascii : last_kanji) = static_cast<long>(i - 2);
  }
  if (last_kanji >= 0 && last_ascii < last_kanji) fail("JIS X 0208 designated at the end", oa, src);

  if (text_escape_possible(opts, src)) return;
  int set = 0;  // 0 ASCII, 1 JIS X 0208, 2 kana
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != '\x1b') continue;
    int to;
    if (kind[i] == 'A') {
      to = 0;
    } else if (kind[i] == 'X') {
      to = 1;
    } else if (a.compare(i, 3, "\x1b(I") == 0) {
      to = 2;
    } else {
      fail("an ESC that is no designation, with no ESC in the text", oa, src);
    }
    if (to == set) fail("a designation of the set already designated", oa, src);
    set = to;
  }
  if (set != 0) fail("a set other than ASCII designated at the end", oa, src);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const auto [opts, src] = split_fuzz_input(data, size);

  const std::string first = zum::convert(opts, src);
  const bool jis_output = zum::output_code_of(opts) == OutputCode::kJis;
  if (first.size() > 10 * src.size() + 5) fail("output longer than 10n + 5", opts, src);

  MovingBuffer moving;
  if (zum::convert_moving(opts, src, 0, &moving) != first) fail("second run (moving buffer) differs", opts, src);

  run_unrelated(data, size);
  if (zum::convert(opts, src) != first) fail("run after an unrelated conversion differs", opts, src);

  if (jis_output) check_jis_designations(opts, src);
  return 0;
}
