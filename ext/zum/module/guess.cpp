// Code guessing: one forward pass that stops at the first byte which tells
// JIS, EUC-JP, Shift_JIS or binary data apart.
//
// Besides single-byte tests, a counter watches for the EUC-JP hiragana lead
// byte 0xA4 at every other position: six bytes in a row with 0xA4 in the
// first, third and fifth place decide EUC-JP.
#include "guess.h"

#include "euc_jp.h"
#include "jis_escape.h"
#include "shift_jis.h"

namespace {

using zum_codec::is_euc_byte;
using zum_codec::kEucSs2;
using zum_codec::sjis_kana_byte;
using zum_codec::sjis_lead_valid;
using zum_codec::sjis_trail_valid;

// A first byte of Shift_JIS below the half-width kana that EUC-JP has not:
// 81-9F but SS2.
bool sjis_only_lead(int b) { return sjis_lead_valid(b) && b < 0xA0 && b != kEucSs2; }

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
  if (b == zum_codec::kEsc) return kGuessJis;
  if (b <= 0x05 || b == 0x7F || b == 0xFF) return kGuessBinary;
  if (sjis_only_lead(b)) return kGuessSjis;
  if (b == kEucSs2) {
    if (!sc.advance()) return sc.result();
    int n = sc.byte();
    // A second byte of Shift_JIS that is no kana after SS2.
    if (sjis_trail_valid(n) && !sjis_kana_byte(n)) return kGuessSjis;
    return kUndecided;
  }
  if (sjis_kana_byte(b)) {  // or the first byte of EUC-JP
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
    if (sjis_trail_valid(n) && !is_euc_byte(n)) return kGuessSjis;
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
