// nist_drbg.cc - AES-256 CTR_DRBG over OpenSSL's AES, and the test
// definition of pq_random_bytes.
#include "nist_drbg.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pq/random_bridge.h"

namespace dilithium_test {
namespace {

// Deterministic random source for the tests, built on one process-wide generator state, g_drbg.
// pq_random_bytes counts the call and draws through drbg_bytes, which seeds the state on first
// use, encrypts successive values of the counter v under key, and ends with update so that key and
// v are replaced after the request. drbg_init zeroes key and v before mixing in its entropy, so
// equal seeds followed by equal requests give equal output. Nothing here locks the state.
struct Drbg {
  uint8_t key[32];
  uint8_t v[16];
  bool seeded = false;
};

Drbg g_drbg;
uint64_t g_random_calls = 0;

// Padding is off so that one 16-byte block gives exactly 16 bytes; any OpenSSL failure aborts
// instead of returning a wrong block.
void aes256_ecb(const uint8_t key[32], const uint8_t in[16], uint8_t out[16]) {
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  if (ctx == nullptr ||
      EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx, 0) != 1 ||
      EVP_EncryptUpdate(ctx, out, &len, in, 16) != 1 || len != 16) {
    std::fprintf(stderr, "AES-256 unavailable\n");
    std::abort();
  }
  EVP_CIPHER_CTX_free(ctx);
}

// V is a 128-bit big-endian counter.
void increment(uint8_t v[16]) {
  // The carry moves left only while a byte wraps to 0: 00 FF becomes 01 00, and all FF becomes all
  // 0.
  for (int i = 15; i >= 0; --i)
    if (++v[i] != 0) break;
}

// SP 800-90A CTR_DRBG_Update with a 48-byte seed length.
void update(const uint8_t *provided, Drbg &d) {
  uint8_t temp[48];
  // All three blocks use the old key, so key and v are overwritten only after the loop.
  for (int i = 0; i < 3; ++i) {
    increment(d.v);
    aes256_ecb(d.key, d.v, temp + 16 * i);
  }
  if (provided != nullptr)
    for (int i = 0; i < 48; ++i) temp[i] ^= provided[i];
  std::memcpy(d.key, temp, 32);
  std::memcpy(d.v, temp + 32, 16);
}

void ensure_seeded() {
  if (g_drbg.seeded) return;
  uint8_t entropy[48];
  for (int i = 0; i < 48; ++i) entropy[i] = static_cast<uint8_t>(i);
  drbg_init(entropy);
}

}  // namespace

void drbg_init(const uint8_t entropy[48]) {
  std::memset(g_drbg.key, 0, sizeof g_drbg.key);
  std::memset(g_drbg.v, 0, sizeof g_drbg.v);
  update(entropy, g_drbg);
  g_drbg.seeded = true;
}

void drbg_bytes(uint8_t *out, uint64_t len) {
  ensure_seeded();
  uint8_t block[16];
  while (len > 0) {
    increment(g_drbg.v);
    aes256_ecb(g_drbg.key, g_drbg.v, block);
    // The unused tail of a last block is dropped, so two requests of 8 bytes differ from one of
    // 16.
    const uint64_t n = len < 16 ? len : 16;
    std::memcpy(out, block, n);
    out += n;
    len -= n;
  }
  update(nullptr, g_drbg);
}

uint64_t random_calls() { return g_random_calls; }

}  // namespace dilithium_test

int32_t pq_random_bytes(uint8_t *out, uint64_t len) {
  ++dilithium_test::g_random_calls;
  dilithium_test::drbg_bytes(out, len);
  return 0;
}

void pq_random_cleanup() {}
