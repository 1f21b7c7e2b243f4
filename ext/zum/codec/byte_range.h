// A range of byte values, the form in which the codec layer states which
// bytes may lead, trail or stand alone in a code, for the scalar tests and
// the lane (vector) forms of the block kernels alike.
#pragma once

namespace zum_codec {

struct ByteRange {
  int first, last;
};

static constexpr bool in_range(int b, ByteRange r) { return b >= r.first && b <= r.last; }

}  // namespace zum_codec
