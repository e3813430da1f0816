// test_util.h - small helpers shared by the Dilithium tests: OpenSSL as an
// independent SHAKE/SHA-256 oracle, hex text and a seeded generator.
#ifndef JVOP_TESTS_DILITHIUM_TEST_UTIL_H
#define JVOP_TESTS_DILITHIUM_TEST_UTIL_H

#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "hex.h"

namespace dilithium_test {

inline std::vector<uint8_t> evp_digest(const EVP_MD *md, const uint8_t *in, size_t inlen,
                                       size_t outlen) {
  std::vector<uint8_t> out(outlen);
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, md, nullptr);
  EVP_DigestUpdate(ctx, in, inlen);
  if (EVP_MD_flags(md) & EVP_MD_FLAG_XOF) {
    EVP_DigestFinalXOF(ctx, out.data(), outlen);
  } else {
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx, out.data(), &n);
    out.resize(n);
  }
  EVP_MD_CTX_free(ctx);
  return out;
}

inline std::vector<uint8_t> ossl_shake128(const std::vector<uint8_t> &in, size_t outlen) {
  return evp_digest(EVP_shake128(), in.data(), in.size(), outlen);
}
inline std::vector<uint8_t> ossl_shake256(const std::vector<uint8_t> &in, size_t outlen) {
  return evp_digest(EVP_shake256(), in.data(), in.size(), outlen);
}
inline std::vector<uint8_t> ossl_sha256(const std::string &in) {
  return evp_digest(EVP_sha256(), reinterpret_cast<const uint8_t *>(in.data()), in.size(), 32);
}

// hex is upper-case hex text, the form of the known-answer files.
inline std::string hex(const uint8_t *p, size_t n) {
  return test_common::to_hex(p, n, test_common::HexCase::kUpper);
}
inline std::string hex(const std::vector<uint8_t> &v) {
  return test_common::to_hex(v, test_common::HexCase::kUpper);
}

// A fixed-seed generator so failures reproduce.
inline std::mt19937_64 &rng() {
  static std::mt19937_64 g(0x6469'6c69'7468'6975ull);
  return g;
}

}  // namespace dilithium_test

#endif  // JVOP_TESTS_DILITHIUM_TEST_UTIL_H
