// hex.h - hex text of byte strings, both ways, for every test folder.
#ifndef JVOP_TESTS_COMMON_HEX_H
#define JVOP_TESTS_COMMON_HEX_H

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_common {

using Bytes = std::vector<unsigned char>;

enum class HexCase { kLower, kUpper };

// to_hex writes n bytes as two hex digits each, lower case unless asked.
inline std::string to_hex(const unsigned char *p, std::size_t n, HexCase c = HexCase::kLower) {
  const char *digits = c == HexCase::kUpper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string s;
  s.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}
inline std::string to_hex(const Bytes &b, HexCase c = HexCase::kLower) {
  return to_hex(b.data(), b.size(), c);
}

// parse_hex decodes text made only of hex digit pairs (either case) into
// out. Any other character, a blank included, or an odd number of digits
// gives false and leaves out unchanged: a typo in a vector must not turn
// into different bytes.
inline bool parse_hex(std::string_view text, Bytes *out) {
  if (text.size() % 2 != 0) return false;
  Bytes b;
  b.reserve(text.size() / 2);
  int hi = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else {
      return false;
    }
    if (hi < 0) {
      hi = v;
    } else {
      b.push_back(static_cast<unsigned char>(hi << 4 | v));
      hi = -1;
    }
  }
  *out = std::move(b);
  return true;
}

// from_hex is parse_hex for texts a test itself holds: malformed text fails
// the test and gives no bytes.
inline Bytes from_hex(std::string_view text) {
  Bytes b;
  if (!parse_hex(text, &b)) ADD_FAILURE() << "not hex digit pairs: \"" << text << "\"";
  return b;
}

}  // namespace test_common

#endif  // JVOP_TESTS_COMMON_HEX_H
