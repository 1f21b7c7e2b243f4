// MIME encoded-word recognition: '=' '?' charset '?' B|Q '?'. The charset is
// not compared with any name; the decoded bytes run through the loop like any
// other input, so a word may carry JIS escapes, EUC-JP or Shift_JIS text.
// A preamble is accepted only within 20 bytes (a charset of at most 15).
#include "mime_word.h"

#include "conv_state.h"
#include "input.h"

namespace {

constexpr int kPreambleMax = 20;

class Preamble {
 public:
  Preamble() { bytes_[n_++] = '='; }

  // Reads and collects one byte; false at end of input.
  bool collect() {
    last_ = read_byte();
    if (last_ < 0) return false;
    bytes_[n_++] = static_cast<unsigned char>(last_);
    return true;
  }
  int last() const { return last_; }
  bool full() const { return n_ == kPreambleMax; }

  // Not an encoded-word: the bytes pass on as text, and the last one is read
  // again by the loop (it may open a new attempt or start an escape).
  void fail() {
    for (int i = 0; i < n_ - 1; ++i) send_direct(bytes_[i]);
    unread_byte(bytes_[n_ - 1]);
  }

  // End of input during the attempt: everything collected passes on.
  void end_of_input() {
    for (int i = 0; i < n_; ++i) send_direct(bytes_[i]);
  }

 private:
  unsigned char bytes_[kPreambleMax];
  int n_ = 0;
  int last_ = 0;
};

}  // namespace

void begin_encoded_word() {
  ConvState &s = conv_state;
  Preamble p;
  if (!p.collect()) { p.end_of_input(); return; }
  if (p.last() != '?') { p.fail(); return; }

  for (;;) {  // the charset
    if (!p.collect()) { p.end_of_input(); return; }
    int b = p.last();
    if (b == '=' || (b < 0x20 && b != kCr && b != kLf)) { p.fail(); return; }
    if (b == '?') break;
    if (p.full()) { p.fail(); return; }
  }

  if (p.full()) { p.fail(); return; }
  if (!p.collect()) { p.end_of_input(); return; }
  int encoding;
  switch (p.last()) {
    case 'B': case 'b': encoding = kMimeB; break;
    case 'Q': case 'q': encoding = kMimeQ; break;
    default: p.fail(); return;
  }

  if (p.full()) { p.fail(); return; }
  if (!p.collect()) { p.end_of_input(); return; }
  if (p.last() != '?') { p.fail(); return; }

  s.mime_state = encoding;
  iso8859_f_save = s.iso8859_flag;
}
