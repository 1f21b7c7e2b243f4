// The MIME decoding reader. While mime_state is 'B' or 'Q' the loop takes its
// bytes from here: decoded text, handed out one byte at a time through the
// ring, until the end mark '?' '=' ends the encoded-word. Under -mB / -mQ the
// whole source is one encoded text and decoding never ends.
//
// An unpinned B text also ends when a group of four is broken off by a byte
// up to 0x20, and a Q text when an escape is; the breaking byte is returned.
#include "mime_reader.h"

#include "conv_state.h"

namespace {

int next_source_byte(ConvState &s) {
  if (s.in_pos < s.in_len) return s.in_ptr[s.in_pos++];
  return -1;
}

int ring_take(ConvState &s) {
  return s.mime_ring[s.mime_ring_get++ % kMimeRingBytes];
}

void ring_put(ConvState &s, int b) {
  s.mime_ring[s.mime_ring_put++ % kMimeRingBytes] = static_cast<unsigned char>(b);
}

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

bool pinned(ConvState &s) { return s.mime_pinned == kMimePinned; }

int decode_q(ConvState &s, int exit_state) {
  int c1 = next_source_byte(s);
  if (c1 < 0) return -1;
  if (c1 == '_') return 0x20;
  if (c1 != '=' && c1 != '?') return c1;

  s.mime_state = exit_state;
  int c2 = next_source_byte(s);
  if (c2 < 0) return -1;
  if (c2 <= 0x20) return c2;  // c1 dropped; a soft line break ends the word
  if (c1 == '?' && c2 == '=') {
    s.input_charset = kSetAscii;
    // Back to the ISO-8859-1 setting the word began with. A pinned text began
    // with the call itself.
    s.iso8859_flag = pinned(s) ? s.iso8859_at_start : s.word_iso8859;
    return next_source_byte(s);  // the byte after the end mark, undecoded
  }
  if (c1 == '?') {
    s.mime_state = kMimeQ;
    --s.in_pos;  // c2 is read again
    return '?';
  }
  int c3 = next_source_byte(s);
  if (c3 < 0) return -1;
  s.mime_state = kMimeQ;
  return 16 * hex_value(c2) + hex_value(c3);
}

int decode_b(ConvState &s, int exit_state) {
  // The exit state holds until a whole group of four has been read.
  s.mime_state = exit_state;
  int c1;
  do {
    c1 = next_source_byte(s);
    if (c1 < 0) return -1;
  } while (c1 <= 0x20);

  int c2 = next_source_byte(s);
  if (c2 < 0) return -1;
  if (c2 <= 0x20) {
    if (!pinned(s)) s.input_charset = kSetAscii;
    return c2;
  }
  if (c1 == '?' && c2 == '=') {
    s.input_charset = kSetAscii;
    while (s.in_pos < s.in_len && s.in_ptr[s.in_pos] == 0x20) ++s.in_pos;  // blanks only
    return next_source_byte(s);
  }
  int c3 = next_source_byte(s);
  if (c3 < 0) return -1;
  if (c3 <= 0x20) {
    if (!pinned(s)) s.input_charset = kSetAscii;
    return c3;
  }
  int c4 = next_source_byte(s);
  if (c4 < 0) return -1;
  if (c4 <= 0x20) {
    if (!pinned(s)) s.input_charset = kSetAscii;
    return c4;
  }

  s.mime_state = kMimeB;
  if (c2 == '=') return c1;

  int x1 = base64_value(c1) & 63;
  int x2 = base64_value(c2) & 63;
  int x3 = base64_value(c3) & 63;
  int x4 = base64_value(c4) & 63;
  ring_put(s, x1 * 4 + (x2 >> 4));
  if (c3 != '=') {
    ring_put(s, (x2 * 16) % 256 + (x3 >> 2));
    if (c4 != '=') ring_put(s, (x3 * 64) % 256 + x4);
  }
  return ring_take(s);
}

}  // namespace

int base64_value(int c) {
  if (c == '+') return 62;
  if (c <= '/') return 63;
  if (c <= '@') return c + 4;
  if (c <= 'Z') return c - 'A';
  return c - 0x47;
}

int mime_read_byte(ConvState &s) {
  if (s.mime_ring_get != s.mime_ring_put) return ring_take(s);
  int exit_state = pinned(s) ? s.mime_state : kMimeOff;
  if (s.mime_state == kMimeQ) return decode_q(s, exit_state);
  if (s.mime_state == kMimeB) return decode_b(s, exit_state);
  return -1;
}

void mime_push_back(ConvState &s, int c) {
  --s.mime_ring_get;
  s.mime_ring[s.mime_ring_get % kMimeRingBytes] = static_cast<unsigned char>(c);
}
