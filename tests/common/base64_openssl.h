// base64_openssl.h - base64 straight from libcrypto, with the shape of
// zyn's armor codec hooks, for the tests and fuzz targets that exercise the
// armor without a core library.
#ifndef JVOP_TESTS_COMMON_BASE64_OPENSSL_H
#define JVOP_TESTS_COMMON_BASE64_OPENSSL_H

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test_common {

// base64_encode returns the base64 text of n bytes at d (no line breaks).
inline std::string base64_encode(const uint8_t *d, size_t n) {
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  int len = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), d, static_cast<int>(n));
  out.resize(len < 0 ? 0 : static_cast<size_t>(len));
  return out;
}

// base64_decode appends the bytes of n characters of base64 at t to out;
// false, with out as it was, when the text is not base64.
inline bool base64_decode(const char *t, size_t n, std::vector<uint8_t> *out) {
  const size_t at = out->size();
  out->resize(at + n / 4 * 3 + 1);
  int len = EVP_DecodeBlock(out->data() + at, reinterpret_cast<const unsigned char *>(t),
                            static_cast<int>(n));
  if (len < 0) {
    out->resize(at);
    return false;
  }
  out->resize(at + static_cast<size_t>(len));
  return true;
}

}  // namespace test_common

#endif  // JVOP_TESTS_COMMON_BASE64_OPENSSL_H
