// transcript.cc - digests of deterministic post-quantum outputs.
//
// Prints one line per parameter set: the SHA3-256 of every key pair,
// ciphertext, shared secret and signed message made from a fixed random
// stream. The same program built for a big-endian host must print the same
// lines: byte order may never change a result.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pq/dilithium/api.h"
#include "pq/keccak/fips202.h"
#include "pq/kyber/kem.h"
#include "pq/random_bridge.h"

namespace {

// The random stream: SHAKE256("transcript" || counter), 32 bytes per draw.
uint32_t g_draws = 0;

struct Digest {
  keccak_state st{};
  std::vector<uint8_t> acc;
  void add(const uint8_t *p, size_t n) { acc.insert(acc.end(), p, p + n); }
  void print(const char *label) const {
    uint8_t d[32];
    sha3_256(d, acc.data(), acc.size());
    std::printf("%s ", label);
    for (uint8_t b : d) std::printf("%02x", b);
    std::printf("\n");
  }
};

}  // namespace

int32_t pq_random_bytes(uint8_t *out, uint64_t len) {
  uint8_t seed[14] = {'t', 'r', 'a', 'n', 's', 'c', 'r', 'i', 'p', 't'};
  seed[10] = static_cast<uint8_t>(g_draws);
  seed[11] = static_cast<uint8_t>(g_draws >> 8);
  seed[12] = static_cast<uint8_t>(g_draws >> 16);
  seed[13] = static_cast<uint8_t>(g_draws >> 24);
  ++g_draws;
  shake256(out, len, seed, sizeof seed);
  return 0;
}

void pq_random_cleanup() {}

int main() {
  int failures = 0;
  for (uint32_t k = 2; k <= 4; ++k) {
    Digest d;
    std::vector<uint8_t> pk(352 * k + 32), sk(768 * k + 96), ct(352 * k + 96);
    uint8_t ss1[32], ss2[32];
    for (int i = 0; i < 4; ++i) {
      failures += crypto_kem_keypair(pk.data(), sk.data(), k) != 0;
      failures += crypto_kem_enc(ct.data(), ss1, pk.data(), k) != 0;
      failures += crypto_kem_dec(ss2, ct.data(), sk.data(), k) != 0;
      failures += std::memcmp(ss1, ss2, 32) != 0;
      ct[i] ^= 1;  // implicit rejection is part of the transcript too
      failures += crypto_kem_dec(ss2, ct.data(), sk.data(), k) != -1;
      d.add(pk.data(), pk.size());
      d.add(sk.data(), sk.size());
      d.add(ct.data(), ct.size());
      d.add(ss1, 32);
      d.add(ss2, 32);
    }
    char label[16];
    std::snprintf(label, sizeof label, "kyber-k%u", k);
    d.print(label);
  }
  for (uint32_t mode = 0; mode <= 3; ++mode) {
    Digest d;
    const int32_t m = static_cast<int32_t>(mode);
    std::vector<uint8_t> pk(dilithium::to_DIL_CRYPTO_PUBLICKEYBYTES(m));
    std::vector<uint8_t> sk(dilithium::to_DIL_CRYPTO_SECRETKEYBYTES(m));
    const uint32_t B = dilithium::to_DIL_CRYPTO_BYTES(m);
    for (int i = 0; i < 3; ++i) {
      std::vector<uint8_t> msg(static_cast<size_t>(33 * i));
      for (size_t j = 0; j < msg.size(); ++j) msg[j] = static_cast<uint8_t>(j * 7 + i);
      std::vector<uint8_t> sm(B + msg.size(), 0), out(B + msg.size());
      uint64_t smlen = 0, mlen = 0;
      failures += dilithium::crypto_sign_keypair(pk.data(), sk.data(), mode) != 0;
      failures += dilithium::crypto_sign(sm.data(), &smlen, msg.data(), msg.size(), sk.data(),
                                         mode) != 0;
      failures += dilithium::crypto_sign_open(out.data(), &mlen, sm.data(), smlen, pk.data(),
                                              mode) != 0;
      failures += mlen != msg.size();
      d.add(pk.data(), pk.size());
      d.add(sk.data(), sk.size());
      d.add(sm.data(), sm.size());
    }
    char label[24];
    std::snprintf(label, sizeof label, "dilithium-mode%u", mode);
    d.print(label);
  }
  if (failures != 0) std::printf("FAILURES %d\n", failures);
  return failures == 0 ? 0 : 1;
}
