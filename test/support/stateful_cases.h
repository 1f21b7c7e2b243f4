// Conversions that between them leave every kind of mid-call state, for the
// core tests that compare calls with each other (repeated, abandoned,
// interleaved, on several threads at once).
#pragma once

#include <string>
#include <vector>

#include "bytes.h"

namespace zum {

struct Case {
  const char *name;
  std::string opts;
  std::string src;
};

// Conversions that between them leave every kind of mid-call state: JIS sets
// designated on input and output, SO shifts, undecided 8-bit pairs held, a
// decided input code, kana waiting for a sound mark, MIME bytes pending in the
// ring (pinned and recognised words), ISO-8859-1 input, folding columns and
// classes, CR handling. Each is long enough to grow its buffer.
inline std::vector<Case> stateful_cases() {
  const std::string jis = "\x1b$B0!4A\x1b(B ab\n\x1b$B#A#B\x0e\x31\x36\x5e\x0f\x1b(I\x31\x32\x1b(J!\n";
  const std::string euc = "\xa4\xa2\xa4\xa4 abc \x8e\xb6\x8e\xde\xb0\xa1\r\n";
  const std::string sjis = "\x82\xa0\x82\xa2 abc \xb6\xde\x88\x9f\r\n";
  const std::string undecided = zum::repeat("\xe0\xa1", 20) + "A" + zum::repeat("\xe0\xa1", 20);
  return {
      {"jis to euc", "-e", zum::repeat(jis, 40)},
      {"jis to jis, finals", "-oJ -i@ -c", zum::repeat(jis, 40)},
      {"euc to jis, folded", "-f7 -c", zum::repeat(euc, 40)},
      {"sjis to euc, narrowed, rot", "-e -Z2 -r", zum::repeat(sjis + "\x81\x40\x82\x60", 40)},
      {"sjis forced, kana composed", "-S -f1 -c", zum::repeat("\xb1\xb6\xde\xca\xdf ", 60)},
      {"undecided pairs held", "-s", zum::repeat(undecided + "\x81\x40" + undecided + "\xb0\xa1", 5)},
      {"pinned B, kana in groups", "-mB -S", zum::repeat("sbKzsbKzsbKz", 40)},
      {"encoded words", "-s", zum::repeat("x =?ISO-2022-JP?B?GyRCMCEbKEI=?= =?x?Q?=1B$B0!=1B(B?= y\n", 80)},
      {"pinned Q, latin-1", "-l -mQ", zum::repeat("=E9t=E9_=1B$B0!?=x", 40)},
      {"repair of lost ESC", "-B -B1 -B2 -d", zum::repeat("$B0!(B a \x1b$Zq\n\x1b(Zq", 80)},
      {"latin-1 input", "-l", zum::repeat("caf\xe9 \x0e\x31\x0f\x1b(I\x31\x1b(B", 40)},
      {"latin-1 around Q words", "-l", zum::repeat("caf\xe9 =?x?Q?=E9t=E9?= \xe9\n", 80)},
  };
}

}  // namespace zum
