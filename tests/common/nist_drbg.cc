// nist_drbg.cc - AES-256 CTR_DRBG over OpenSSL's AES, and the test
// definition of pq_random_bytes.
#include "nist_drbg.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pq/random_bridge.h"

namespace test_drbg {
namespace {

struct State {
  uint8_t key[32];
  uint8_t v[16];
  bool seeded = false;
};

State g_state;
std::vector<std::vector<uint8_t>> g_draws;
uint64_t g_random_calls = 0;

void aes256_ecb(const uint8_t key[32], const uint8_t in[16], uint8_t out[16]) {
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  // Padding is off and the one full block comes out of the update itself, so no final call is
  // needed.
  if (ctx == nullptr || EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx, 0) != 1 || EVP_EncryptUpdate(ctx, out, &len, in, 16) != 1 ||
      len != 16) {
    std::fprintf(stderr, "AES-256 unavailable\n");
    std::abort();
  }
  EVP_CIPHER_CTX_free(ctx);
}

// V is a 128-bit big-endian counter.
void increment(uint8_t v[16]) {
  // The carry runs from the last byte: an ending of 00 ff becomes 01 00, and sixteen ff bytes wrap
  // to zero.
  for (int i = 15; i >= 0; --i) {
    if (++v[i] != 0) break;
  }
}

// CTR_DRBG_Update with a 48-byte seed length: three counter blocks, XORed
// with the provided data.
void update(const uint8_t *provided, State &s) {
  uint8_t temp[48];
  // All 48 bytes are made under the old key before it is replaced: the first 32 become the new
  // key, the last 16 the new V.
  for (int i = 0; i < 3; ++i) {
    increment(s.v);
    aes256_ecb(s.key, s.v, temp + 16 * i);
  }
  if (provided != nullptr) {
    for (int i = 0; i < 48; ++i) temp[i] ^= provided[i];
  }
  std::memcpy(s.key, temp, 32);
  std::memcpy(s.v, temp + 32, 16);
}

void ensure_seeded() {
  if (g_state.seeded) return;
  uint8_t entropy[48];
  for (int i = 0; i < 48; ++i) entropy[i] = static_cast<uint8_t>(i);
  seed(entropy);
}

}  // namespace

void seed(const uint8_t entropy[48]) {
  std::memset(g_state.key, 0, sizeof g_state.key);
  std::memset(g_state.v, 0, sizeof g_state.v);
  update(entropy, g_state);
  g_state.seeded = true;
  g_draws.clear();
}

void generate(uint8_t *out, size_t n) {
  ensure_seeded();
  uint8_t block[16];
  // For n = 20 this makes two blocks, copies 16 bytes and then 4, and drops the other 12.
  while (n > 0) {
    increment(g_state.v);
    aes256_ecb(g_state.key, g_state.v, block);
    const size_t take = n < 16 ? n : 16;
    std::memcpy(out, block, take);
    out += take;
    n -= take;
  }
  // Runs for n = 0 too, so even an empty request changes the key and V.
  update(nullptr, g_state);
}

std::vector<std::vector<uint8_t>> &draws() { return g_draws; }

uint64_t random_calls() { return g_random_calls; }

}  // namespace test_drbg

int32_t pq_random_bytes(uint8_t *out, uint64_t len) {
  ++test_drbg::g_random_calls;
  // Must come before the recording: the first call may seed the generator, and seed clears the
  // recorded draws.
  test_drbg::generate(out, len);
  test_drbg::draws().emplace_back(out, out + len);
  return 0;
}

void pq_random_cleanup() {}
