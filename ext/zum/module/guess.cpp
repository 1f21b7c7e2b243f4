// Code guessing: one forward pass that stops at the first byte which tells
// JIS, EUC-JP, Shift_JIS or binary data apart.
//
// Besides single-byte tests, a counter watches for the EUC-JP hiragana lead
// byte 0xA4 at every other position: six bytes in a row with 0xA4 in the
// first, third and fifth place decide EUC-JP.
#include "guess.h"

namespace {

bool sjis_only_lead(int b) { return (b >= 0x81 && b <= 0x8D) || (b >= 0x8F && b <= 0x9F); }

class Scanner {
 public:
  Scanner(const unsigned char *p, size_t n) : p_(p), n_(n), a4_count_(p[0] == 0xA4 ? 1 : 0) {}

  int byte() const { return p_[i_]; }

  // Moves to the next byte. False when that decides the result (stored in
  // result()): the end of the string, or the 0xA4 counter reaching 6.
  bool advance() {
    if (++i_ >= n_) { result_ = kGuessUnknown; return false; }
    ++a4_count_;
    if ((a4_count_ & 1) && p_[i_] != 0xA4) a4_count_ = 0;
    if (a4_count_ > 5) { result_ = kGuessEuc; return false; }
    return true;
  }

  int result() const { return result_; }

 private:
  const unsigned char *p_;
  size_t n_;
  size_t i_ = 0;
  int a4_count_;
  int result_ = kGuessUnknown;
};

constexpr int kUndecided = -1;

// Tests the character that starts at the scanner's byte. Returns a result, or
// kUndecided with the scanner on the last byte the test looked at; stops the
// scan (returning the scanner's result) when an advance decides.
int test_character(Scanner &sc) {
  int b = sc.byte();
  if (b == 0x1B) return kGuessJis;
  if (b <= 0x05 || b == 0x7F || b == 0xFF) return kGuessBinary;
  if (sjis_only_lead(b)) return kGuessSjis;
  if (b == 0x8E) {
    if (!sc.advance()) return sc.result();
    int n = sc.byte();
    if ((n >= 0x40 && n <= 0x7E) || (n >= 0x80 && n <= 0xA0) || (n >= 0xE0 && n <= 0xFC)) return kGuessSjis;
    return kUndecided;
  }
  if (b >= 0xA1 && b <= 0xDF) {
    if (!sc.advance()) return sc.result();
    int n = sc.byte();
    if (n >= 0xF0 && n <= 0xFE) return kGuessEuc;
    if (n >= 0xE0 && n <= 0xEF) {
      // A run of bytes 0x40 and above, ended by the first byte below 0x40.
      for (int x = n; x >= 0x40; x = sc.byte()) {
        if (sjis_only_lead(x)) return kGuessSjis;
        if (x == 0xFD || x == 0xFE) return kGuessEuc;
        if (!sc.advance()) return sc.result();
      }
      return kUndecided;
    }
    if (n <= 0x9F) return kGuessSjis;
    return kUndecided;
  }
  if (b >= 0xF0 && b <= 0xFE) return kGuessEuc;
  if (b >= 0xE0 && b <= 0xEF) {
    if (!sc.advance()) return sc.result();
    int n = sc.byte();
    if ((n >= 0x40 && n <= 0x7E) || (n >= 0x80 && n <= 0xA0)) return kGuessSjis;
    if (n == 0xFD || n == 0xFE) return kGuessEuc;
    return kUndecided;
  }
  return kUndecided;
}

}  // namespace

int guess_code(const unsigned char *p, size_t n) {
  if (n == 0) return kGuessUnknown;
  Scanner sc(p, n);
  for (;;) {
    int r = test_character(sc);
    if (r != kUndecided) return r;
    // The byte that ended the test is passed over, never tested as a start.
    if (!sc.advance()) return sc.result();
  }
}
