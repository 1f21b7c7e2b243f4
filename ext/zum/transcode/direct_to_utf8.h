// The direct runs into UTF-8: pairs of the byte codes looked up as a pair and
// written as UTF-8, for as long as nothing needs the loop's own treatment.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transcode.h"
#include "unicode_readers.h"
#include "unicode_writers.h"

namespace zum_transcode {

// From i on, the two-byte characters that the reader reads as one scalar of
// U+0080 or above (no half-width kana while they are composed); returns where
// the first other one starts, having written those before it.
template <class R>
size_t direct_to_utf8(const unsigned char *s, size_t n, size_t i, const R &reader, Sink *sink, bool compose) {
  while (i + 1 < n) {
    const uint32_t u = reader.pair(s[i], s[i + 1]);
    if (u < 0x80 || (compose && half_width_kana(u))) break;
    put_utf8_pair(u, sink);
    i += 2;
  }
  return i;
}

}  // namespace zum_transcode
