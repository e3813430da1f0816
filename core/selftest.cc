// selftest.cc - the known-answer tests of the self-test.
//
// Each test computes a standard vector and compares it with the published
// answer: SHA-1, SHA-256, SHA-512 and SHA3-256 of "abc" (FIPS 180-4 and
// FIPS 202 examples), HMAC-SHA-256 (RFC 4231 test case 2), AES-128-GCM
// encryption and authenticated decryption (test case 2 of the GCM submission
// to NIST), HMAC_DRBG with SHA-256 (a CAVP no-reseed vector, through the RNG
// entries of this library), and ECDSA P-256 (verification of the RFC 6979
// A.2.5 signature of "sample", then a sign/verify pair with the same key).
//
// A build for tests may define JVOP_CORE_BREAK_KAT to the name of one test;
// that test then compares against a corrupted answer and fails.
#include <openssl/bn.h>
#include <openssl/ecdsa.h>

#include <cstring>
#include <iterator>

#include "core/core.h"

namespace core {
namespace {

// broken tells whether the named test is the one a test build corrupts.
bool broken(const char *test) {
#ifdef JVOP_CORE_BREAK_KAT
  // The match is exact and case-sensitive, so the macro must expand to a string literal spelled
  // like the name a test passes in, for example "SHA-256". Another spelling corrupts nothing.
  return std::strcmp(JVOP_CORE_BREAK_KAT, test) == 0;
#else
  (void)test;
  return false;
#endif
}

// matches compares a result with the expected answer of the named test.
bool matches(const char *test, const unsigned char *got, const unsigned char *expected,
             size_t len) {
  // The longest answer, the HMAC_DRBG output of 1024 bits, is 128 bytes and fills this buffer
  // exactly. The answer is copied because the caller's table is constant and must keep its true
  // value.
  unsigned char want[128];
  // A new test with a longer answer would fail here rather than write past the buffer; enlarge
  // want along with it.
  if (len > sizeof want) return false;
  std::memcpy(want, expected, len);
  // One flipped bit is enough: the SHA-1 answer then starts with 0xa8 instead of 0xa9, and a
  // correct digest no longer matches.
  if (broken(test)) want[0] ^= 1;
  return CRYPTO_memcmp(got, want, len) == 0;
}

// A character array rather than a string literal, so sizeof is 3 and no terminating zero gets
// hashed.
const unsigned char kAbc[] = {'a', 'b', 'c'};

// Shared body of the four digest tests. The test name only matters to broken(), so it has to be
// spelled as in kKats for a test build to corrupt the test that the result names.
bool digest_kat(const char *test, const EVP_MD *md, const unsigned char *expected, size_t len) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int outlen = 0;
  // The length is compared before the bytes, so matches() reads no more of out than the digest
  // wrote. A digest of the wrong size fails even if its first bytes agree.
  return EVP_Digest(kAbc, sizeof kAbc, out, &outlen, md, nullptr) == 1 && outlen == len &&
         matches(test, out, expected, len);
}

bool sha1_kat() {
  static const unsigned char kExpected[] = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81,
                                            0x6a, 0xba, 0x3e, 0x25, 0x71, 0x78, 0x50,
                                            0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
  return digest_kat("SHA-1", EVP_sha1(), kExpected, sizeof kExpected);
}

bool sha256_kat() {
  static const unsigned char kExpected[] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea,
                                            0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
                                            0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c,
                                            0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  return digest_kat("SHA-256", EVP_sha256(), kExpected, sizeof kExpected);
}

bool sha512_kat() {
  static const unsigned char kExpected[] = {0xdd, 0xaf, 0x35, 0xa1, 0x93, 0x61, 0x7a, 0xba,
                                            0xcc, 0x41, 0x73, 0x49, 0xae, 0x20, 0x41, 0x31,
                                            0x12, 0xe6, 0xfa, 0x4e, 0x89, 0xa9, 0x7e, 0xa2,
                                            0x0a, 0x9e, 0xee, 0xe6, 0x4b, 0x55, 0xd3, 0x9a,
                                            0x21, 0x92, 0x99, 0x2a, 0x27, 0x4f, 0xc1, 0xa8,
                                            0x36, 0xba, 0x3c, 0x23, 0xa3, 0xfe, 0xeb, 0xbd,
                                            0x45, 0x4d, 0x44, 0x23, 0x64, 0x3c, 0xe8, 0x0e,
                                            0x2a, 0x9a, 0xc9, 0x4f, 0xa5, 0x4c, 0xa4, 0x9f};
  return digest_kat("SHA-512", EVP_sha512(), kExpected, sizeof kExpected);
}

bool sha3_256_kat() {
  static const unsigned char kExpected[] = {0x3a, 0x98, 0x5d, 0xa7, 0x4f, 0xe2, 0x25, 0xb2,
                                            0x04, 0x5c, 0x17, 0x2d, 0x6b, 0xd3, 0x90, 0xbd,
                                            0x85, 0x5f, 0x08, 0x6e, 0x3e, 0x9d, 0x52, 0x5b,
                                            0x46, 0xbf, 0xe2, 0x45, 0x11, 0x43, 0x15, 0x32};
  return digest_kat("SHA3-256", EVP_sha3_256(), kExpected, sizeof kExpected);
}

bool hmac_kat() {
  // Both inputs are string literals with a terminating zero that is not part of the vector: the
  // key length is passed as 4, and the data length is sizeof minus 1, which gives 28.
  static const char kKey[] = "Jefe";
  static const char kData[] = "what do ya want for nothing?";
  static const unsigned char kExpected[] = {0x5b, 0xdc, 0xc1, 0x46, 0xbf, 0x60, 0x75, 0x4e,
                                            0x6a, 0x04, 0x24, 0x26, 0x08, 0x95, 0x75, 0xc7,
                                            0x5a, 0x00, 0x3f, 0x08, 0x9d, 0x27, 0x39, 0x83,
                                            0x9d, 0xec, 0x58, 0xb9, 0x64, 0xec, 0x38, 0x43};
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int outlen = 0;
  return HMAC(EVP_sha256(), kKey, 4, reinterpret_cast<const unsigned char *>(kData),
              sizeof kData - 1, out, &outlen) != nullptr &&
         outlen == sizeof kExpected && matches("HMAC-SHA-256", out, kExpected, outlen);
}

// Runs both directions through this library's own AES_GCM entries on one context, so the wrapper
// code is tested along with the cipher. The decrypt half starts from the published ciphertext, not
// from the output of the encrypt half.
bool gcm_kat() {
  // GCM test case 2: K = 0^128, IV = 0^96, P = 0^128, no AAD.
  static const unsigned char kZero[16] = {};
  static const unsigned char kCipher[] = {0x03, 0x88, 0xda, 0xce, 0x60, 0xb6, 0xa3, 0x92,
                                          0xf3, 0x28, 0xc2, 0xb9, 0x71, 0xb2, 0xfe, 0x78};
  static const unsigned char kTag[] = {0xab, 0x6e, 0x47, 0xd4, 0x2c, 0xec, 0x13, 0xbd,
                                       0xf5, 0x3a, 0x67, 0xb2, 0x12, 0x57, 0xbd, 0xdf};
  AES_GCM_CTX *ctx = impl::AES_GCM_CTX_new();
  if (ctx == nullptr) return false;
  unsigned char ct[16], tag[16], pt[16];
  int len = 0;
  // The order is fixed by the mode: key and IV first, then the data, and the tag only from the
  // final call. kZero serves as key, as plaintext and, with its first 12 bytes, as IV.
  bool ok = impl::AES_GCM_Init(ctx, kZero, 16, kZero, 12) == 1 &&
            impl::AES_GCM_EncryptUpdate(ctx, nullptr, 0, kZero, 16, ct, &len) == 1 && len == 16 &&
            impl::AES_GCM_EncryptFinal(ctx, nullptr, &len, tag) == 1 &&
            matches("AES-GCM", ct, kCipher, 16) && matches("AES-GCM", tag, kTag, 16);
  // Decryption must authenticate the published tag and give back P.
  unsigned char want_tag[16];
  std::memcpy(want_tag, kTag, sizeof want_tag);
  if (broken("AES-GCM")) want_tag[0] ^= 1;
  // Starting with ok skips decryption once the encrypt half has failed, yet still falls through to
  // the cleanup. The plaintext is compared only after the final call has accepted the tag.
  ok = ok && impl::AES_GCM_Init(ctx, nullptr, 0, kZero, 12) == 1 &&
       impl::AES_GCM_DecryptUpdate(ctx, nullptr, 0, kCipher, 16, pt, &len) == 1 &&
       impl::AES_GCM_DecryptFinal(ctx, nullptr, &len, want_tag, 16) == 1 &&
       CRYPTO_memcmp(pt, kZero, 16) == 0;
  impl::AES_GCM_CTX_free(ctx);
  // This empties the calling thread's whole OpenSSL error queue, including entries that were there
  // before the test.
  ERR_clear_error();  // a failed tag check leaves an entry; the result tells
  return ok;
}

bool drbg_kat() {
  // HMAC_DRBG SHA-256, no prediction resistance, no reseed, no
  // personalization or additional input; two generate calls of 1024 bits,
  // the second one's output is the answer.
  static const unsigned char kEntropy[] = {0xca, 0x85, 0x19, 0x11, 0x34, 0x93, 0x84, 0xbf,
                                           0xfe, 0x89, 0xde, 0x1c, 0xbd, 0xc4, 0x6e, 0x68,
                                           0x31, 0xe4, 0x4d, 0x34, 0xa4, 0xfb, 0x93, 0x5e,
                                           0xe2, 0x85, 0xdd, 0x14, 0xb7, 0x1a, 0x74, 0x88};
  static const unsigned char kNonce[] = {0x65, 0x9b, 0xa9, 0x6c, 0x60, 0x1d, 0xc6, 0x9f,
                                         0xc9, 0x02, 0x94, 0x08, 0x05, 0xec, 0x0c, 0xa8};
  static const unsigned char kExpected[] = {
      0xe5, 0x28, 0xe9, 0xab, 0xf2, 0xde, 0xce, 0x54, 0xd4, 0x7c, 0x7e, 0x75, 0xe5, 0xfe, 0x30,
      0x21, 0x49, 0xf8, 0x17, 0xea, 0x9f, 0xb4, 0xbe, 0xe6, 0xf4, 0x19, 0x96, 0x97, 0xd0, 0x4d,
      0x5b, 0x89, 0xd5, 0x4f, 0xbb, 0x97, 0x8a, 0x15, 0xb5, 0xc4, 0x43, 0xc9, 0xec, 0x21, 0x03,
      0x6d, 0x24, 0x60, 0xb6, 0xf7, 0x3e, 0xba, 0xd0, 0xdc, 0x2a, 0xba, 0x6e, 0x62, 0x4a, 0xbf,
      0x07, 0x74, 0x5b, 0xc1, 0x07, 0x69, 0x4b, 0xb7, 0x54, 0x7b, 0xb0, 0x99, 0x5f, 0x70, 0xde,
      0x25, 0xd6, 0xb2, 0x9e, 0x2d, 0x30, 0x11, 0xbb, 0x19, 0xd2, 0x76, 0x76, 0xc0, 0x71, 0x62,
      0xc8, 0xb5, 0xcc, 0xde, 0x06, 0x68, 0x96, 0x1d, 0xf8, 0x68, 0x03, 0x48, 0x2c, 0xb3, 0x7e,
      0xd6, 0xd5, 0xc0, 0xbb, 0x8d, 0x50, 0xcf, 0x1f, 0x50, 0xd4, 0x76, 0xaa, 0x04, 0x58, 0xbd,
      0xab, 0xa8, 0x06, 0xf4, 0x8b, 0xe9, 0xdc, 0xb8};
  const ZYN_RNG *rng = impl::get_RNGbyname(nullptr, "HMAC_DRBG-SHA-256");
  RNG_CTX *ctx = impl::RNG_CTX_new();
  // Sized from the answer, so each generate call asks for 128 bytes. The request size is part of
  // the vector and must not change on its own.
  unsigned char out[sizeof kExpected];
  // The nonce is set before Init because HMAC_DRBG builds its first state from entropy and nonce
  // together. The second generate call overwrites the output of the first, which still has to run
  // since it advances the state that the answer depends on.
  const bool ok = rng != nullptr && ctx != nullptr &&
                  impl::RNG_CTX_ctrl(ctx, ZYN_RNG_CTRL_SET_NONCE, sizeof kNonce,
                                     const_cast<unsigned char *>(kNonce)) == 1 &&
                  impl::RNG_CTX_Init(ctx, rng, kEntropy, sizeof kEntropy, nullptr, 0) == 1 &&
                  impl::RNG_Generate(ctx, out, sizeof out, nullptr, 0) == 1 &&
                  impl::RNG_Generate(ctx, out, sizeof out, nullptr, 0) == 1 &&
                  matches("HMAC_DRBG", out, kExpected, sizeof out);
  impl::RNG_CTX_free(ctx);
  return ok;
}

bool ecdsa_kat() {
  // RFC 6979 A.2.5: P-256 key x, SHA-256("sample") signed with (r, s).
  static const unsigned char kPriv[] = {0xc9, 0xaf, 0xa9, 0xd8, 0x45, 0xba, 0x75, 0x16,
                                        0x6b, 0x5c, 0x21, 0x57, 0x67, 0xb1, 0xd6, 0x93,
                                        0x4e, 0x50, 0xc3, 0xdb, 0x36, 0xe8, 0x9b, 0x12,
                                        0x7b, 0x8a, 0x62, 0x2b, 0x12, 0x0f, 0x67, 0x21};
  static const unsigned char kR[] = {0xef, 0xd4, 0x8b, 0x2a, 0xac, 0xb6, 0xa8, 0xfd,
                                     0x11, 0x40, 0xdd, 0x9c, 0xd4, 0x5e, 0x81, 0xd6,
                                     0x9d, 0x2c, 0x87, 0x7b, 0x56, 0xaa, 0xf9, 0x91,
                                     0xc3, 0x4d, 0x0e, 0xa8, 0x4e, 0xaf, 0x37, 0x16};
  static const unsigned char kS[] = {0xf7, 0xcb, 0x1c, 0x94, 0x2d, 0x65, 0x7c, 0x41,
                                     0xd4, 0x36, 0xc7, 0xa1, 0xb6, 0xe2, 0x9f, 0x65,
                                     0xf3, 0xe9, 0x00, 0xdb, 0xb9, 0xaf, 0xf4, 0x06,
                                     0x4d, 0xc4, 0xab, 0x2f, 0x84, 0x3a, 0xcd, 0xa8};
  static const char kMessage[] = "sample";
  unsigned char digest[32];
  unsigned int dlen = 0;
  // This return comes before the first allocation, so there is nothing to free yet. Later failures
  // have to go through the cleanup at the end.
  if (EVP_Digest(kMessage, sizeof kMessage - 1, digest, &dlen, EVP_sha256(), nullptr) != 1) {
    return false;
  }
  // The comparison happens inside ECDSA_do_verify, not in matches(), so the corruption is applied
  // to the signature itself: the first byte of s goes from 0xf7 to 0xf6 and verification fails.
  unsigned char s_bytes[sizeof kS];
  std::memcpy(s_bytes, kS, sizeof s_bytes);
  if (broken("ECDSA-P256")) s_bytes[0] ^= 1;

  EC_KEY *key = EC_KEY_new_by_curve_name(NID_X9_62_prime256v1);
  BIGNUM *d = BN_bin2bn(kPriv, sizeof kPriv, nullptr);
  // The group is borrowed from key, so it is not freed here and is valid only while key lives.
  const EC_GROUP *group = key != nullptr ? EC_KEY_get0_group(key) : nullptr;
  EC_POINT *pub = group != nullptr ? EC_POINT_new(group) : nullptr;
  ECDSA_SIG *known = ECDSA_SIG_new();
  BIGNUM *r = BN_bin2bn(kR, sizeof kR, nullptr);
  BIGNUM *s = BN_bin2bn(s_bytes, sizeof s_bytes, nullptr);
  // The allocations above are checked together here. The public point is computed as d times the
  // curve's generator, so no public key is stored. ECDSA_SIG_set0 must stay last: it takes over r
  // and s only when it succeeds, so ok being true means exactly that ownership has moved.
  bool ok = key != nullptr && d != nullptr && pub != nullptr && known != nullptr && r != nullptr &&
            s != nullptr && EC_KEY_set_private_key(key, d) == 1 &&
            EC_POINT_mul(group, pub, d, nullptr, nullptr, nullptr) == 1 &&
            EC_KEY_set_public_key(key, pub) == 1 && ECDSA_SIG_set0(known, r, s) == 1;
  if (ok) {
    // Without this, r and s would be freed twice, once through known and again by the BN_free
    // calls below.
    r = s = nullptr;  // owned by known now
    ok = ECDSA_do_verify(digest, 32, known, key) == 1;
  }
  // A fresh signature uses a random nonce and differs from run to run, so it cannot be compared
  // with a stored answer, only verified. The verify call returns 0 for a bad signature and -1 for
  // an error, hence the test for exactly 1.
  ECDSA_SIG *fresh = ok ? ECDSA_do_sign(digest, 32, key) : nullptr;
  ok = ok && fresh != nullptr && ECDSA_do_verify(digest, 32, fresh, key) == 1;
  // OpenSSL's free functions accept null, so this one sequence serves success and partial failure
  // alike.
  ECDSA_SIG_free(fresh);
  ECDSA_SIG_free(known);
  BN_free(r);
  BN_free(s);
  EC_POINT_free(pub);
  // The key holds its own copy of the private value, so d is still owned here; it is wiped as it
  // is freed.
  BN_clear_free(d);
  EC_KEY_free(key);
  return ok;
}

struct Kat {
  // Returned by run_self_test() on failure and put into the status text by the lifecycle words.
  const char *name;
  bool (*run)();
};

// Tests run in this order. SHA-256 comes before the HMAC, DRBG and ECDSA tests that build on it,
// so a fault in the hash is reported under its own name.
constexpr Kat kKats[] = {
    {"SHA-1", sha1_kat},        {"SHA-256", sha256_kat},    {"SHA-512", sha512_kat},
    {"SHA3-256", sha3_256_kat}, {"HMAC-SHA-256", hmac_kat}, {"AES-GCM", gcm_kat},
    {"HMAC_DRBG", drbg_kat},    {"ECDSA-P256", ecdsa_kat},
};

}  // namespace

// Returns null when all tests pass, otherwise the name of the first that failed, a string literal
// the caller must not free. No result is kept here: attach and the self-test word record it in
// their context, and each call runs the tests anew.
const char *run_self_test() {
  for (const Kat &kat : kKats) {
    // Later tests are not run after a failure; if SHA-512 and AES-GCM were both broken, only
    // "SHA-512" would be reported.
    if (!kat.run()) return kat.name;
  }
  return nullptr;
}

}  // namespace core
