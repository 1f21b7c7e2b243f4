// How the conversion targets read a fuzz input: the bytes up to the first LF
// are the option string, the bytes after it the source; without an LF the
// whole input is the source and the option string is empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct FuzzInput {
  std::string_view opts;
  std::string_view src;
};

inline FuzzInput split_fuzz_input(const uint8_t *data, size_t size) {
  std::string_view in(reinterpret_cast<const char *>(data), size);
  size_t lf = in.find('\n');
  if (lf == std::string_view::npos) return {std::string_view(), in};
  return {in.substr(0, lf), in.substr(lf + 1)};
}
