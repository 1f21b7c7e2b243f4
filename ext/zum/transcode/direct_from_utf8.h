// The direct runs out of UTF-8: two- and three-byte sequences decoded inline
// and handed to the writer's one-look-up put, for as long as nothing needs
// the loop's own treatment.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transcode.h"
#include "unicode_readers.h"

namespace zum_transcode {

// From i on, the characters that are well-formed UTF-8 of two or three bytes
// and that the writer takes (no half-width kana while they are composed);
// returns where the first other one starts, having written those before it.
template <class W>
size_t direct_from_utf8(const unsigned char *s, size_t n, size_t i, W &writer, Sink *sink, bool compose) {
  while (i + 1 < n) {
    const unsigned b = s[i], c1 = s[i + 1];
    uint32_t u;
    size_t len;
    if (b >= 0xC2 && b <= 0xDF && (c1 & 0xC0) == 0x80) {
      u = (b & 0x1F) << 6 | (c1 & 0x3F);
      len = 2;
    } else if ((b & 0xF0) == 0xE0 && i + 2 < n && (c1 & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
      u = (b & 0x0F) << 12 | (c1 & 0x3F) << 6 | (s[i + 2] & 0x3F);
      len = 3;
      if (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF)) break;  // overlong or a surrogate
    } else {
      break;
    }
    if (compose && half_width_kana(u)) break;
    if (!writer.put_direct(u, sink)) break;  // writes nothing: the plain step reports or replaces it
    i += len;
  }
  return i;
}

}  // namespace zum_transcode
