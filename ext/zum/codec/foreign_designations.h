// ISO 2022 designations (and the single shift to G2) of character sets that
// no code of ZUM carries: a JIS reader refuses them, and the error says
// which set the text asked for. None begins another. Internal linkage, as
// in jis_escape.h: the wide kernel units may include it.
#pragma once

#include <cstddef>
#include <cstring>

namespace zum_codec {

struct ForeignDesignation {
  const char *bytes;  // the whole sequence, from its ESC
  const char *set;    // the set it designates, as an error names it
};

constexpr ForeignDesignation kForeignDesignations[] = {
    {"\x1B$(D", "JIS X 0212"},         {"\x1B$(O", "JIS X 0213 plane 1"}, {"\x1B$(Q", "JIS X 0213 plane 1"},
    {"\x1B$(P", "JIS X 0213 plane 2"}, {"\x1B$A", "GB 2312"},             {"\x1B$(C", "KS X 1001"},
    {"\x1B$(A", "GB 2312"},            {"\x1B.A", "ISO 8859-1 (as G2)"},  {"\x1B.F", "ISO 8859-7 (as G2)"},
    {"\x1BN", "a single shift to G2"}, {"\x1B(D", "JIS X 0212"},
};

// The foreign designation at p (n bytes available), or null.
static inline const ForeignDesignation *foreign_designation_at(const unsigned char *p, size_t n) {
  for (const ForeignDesignation &d : kForeignDesignations) {
    const size_t len = std::strlen(d.bytes);
    if (n >= len && std::memcmp(p, d.bytes, len) == 0) return &d;
  }
  return nullptr;
}

}  // namespace zum_codec
