// fuzz_kyber_dec.cc - crypto_kem_dec on arbitrary ciphertexts and secret keys.
//
// Input: one selector byte, then the ciphertext, then the secret key; both are
// cut or zero-padded to the sizes of the rank the selector picks (k = 2, 3, 4,
// and now and then 1 or 5, which must be refused). Decapsulation accepts any
// bytes, so every input must give 0 or -1, the same shared secret twice, and,
// for -1, the implicit-rejection secret SHA3-256(z || SHA3-256(ct)), computed
// here with OpenSSL as an independent oracle.
#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pq/kyber/kem.h"
#include "pq/random_bridge.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void sha3_256_oracle(uint8_t out[32], const uint8_t *in, size_t len) {
  unsigned int n = 0;
  require(EVP_Digest(in, len, out, &n, EVP_sha3_256(), nullptr) == 1 && n == 32);
}

}  // namespace

// Decapsulation draws no random bytes; a draw would be a fault.
int32_t pq_random_bytes(uint8_t *, uint64_t) { std::abort(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static const uint32_t kRanks[8] = {2, 3, 4, 2, 3, 4, 1, 5};
  const uint32_t k = kRanks[data[0] & 7];
  const uint32_t kk = (k >= 2 && k <= 4) ? k : 2;  // sizes of the buffers
  const size_t ct_len = 352 * kk + 96, sk_len = 768 * kk + 96;
  data += 1;
  size -= 1;
  // Exactly sized buffers, so any read past them is reported.
  std::vector<uint8_t> ct(ct_len, 0), sk(sk_len, 0);
  const size_t from_ct = size < ct_len ? size : ct_len;
  std::memcpy(ct.data(), data, from_ct);
  const size_t from_sk = size - from_ct < sk_len ? size - from_ct : sk_len;
  std::memcpy(sk.data(), data + from_ct, from_sk);

  uint8_t ss1[32], ss2[32];
  std::memset(ss1, 0x5A, sizeof ss1);
  std::memset(ss2, 0xA5, sizeof ss2);
  const int32_t r1 = crypto_kem_dec(ss1, ct.data(), sk.data(), k);
  const int32_t r2 = crypto_kem_dec(ss2, ct.data(), sk.data(), k);
  require(r1 == r2);
  require(std::memcmp(ss1, ss2, 32) == 0);
  if (k != kk) {
    static const uint8_t kZero[32] = {0};
    require(r1 == 2 && std::memcmp(ss1, kZero, 32) == 0);
    return 0;
  }
  require(r1 == 0 || r1 == -1);
  if (r1 == -1) {
    uint8_t kr[64];
    std::memcpy(kr, sk.data() + sk_len - 32, 32);  // z
    sha3_256_oracle(kr + 32, ct.data(), ct_len);
    uint8_t expected[32];
    sha3_256_oracle(expected, kr, sizeof kr);
    require(std::memcmp(ss1, expected, 32) == 0);
  }
  return 0;
}
