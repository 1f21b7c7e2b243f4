// Building and showing byte strings in test messages.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace zum {

inline std::string repeat(std::string_view piece, size_t times) {
  std::string s;
  s.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) s += piece;
  return s;
}

// The bytes [from, to) in hex, separated by spaces.
inline std::string hex(std::string_view bytes, size_t from = 0, size_t to = std::string_view::npos) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = from; i < std::min(to, bytes.size()); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (!s.empty()) s += ' ';
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

}  // namespace zum
