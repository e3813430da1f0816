// fuzz_zyn_readers_seeds.cc DIR - seeds for fuzz_zyn_readers: key pairs,
// ciphertexts and signed messages made by the library itself, for every
// Kyber rank and Dilithium mode, each under the reader of its kind with its
// parameter set asked for and with "any". Random bytes come from SHAKE-256
// over a counter, so the corpus is the same on every run.
#include <cstdio>
#include <string>
#include <vector>

#include "counter_random.h"
#include "../seed_writer.h"
#include "pq/dilithium/api.h"
#include "pq/keccak/fips202.h"
#include "pq/kyber/kem.h"
#include "pq/random_bridge.h"

int main(int argc, char **argv) {
  const char *out_dir = fuzz_seeds::corpus_dir(argc, argv);
  if (out_dir == nullptr) return 2;
  fuzz_seeds::Corpus corpus(out_dir);
  bool ok = true;
  auto seed = [&](unsigned reader, unsigned pick, const std::vector<uint8_t> &content) {
    for (unsigned p : {pick, 7u}) {
      if (reader == 5 && p == 7) continue;  // the signed-message reader needs the mode
      const uint8_t selector = static_cast<uint8_t>(reader | p << 3);
      if (!corpus.add({{&selector, 1}, content})) return;
    }
  };
  for (uint32_t k = 2; k <= 4; ++k) {
    std::vector<uint8_t> pk(352 * k + 32), sk(768 * k + 96), ct(352 * k + 96);
    uint8_t ss[32];
    ok &= crypto_kem_keypair(pk.data(), sk.data(), k) == 0;
    ok &= crypto_kem_enc(ct.data(), ss, pk.data(), k) == 0;
    seed(0, k, pk);
    seed(1, k, sk);
    seed(2, k, ct);
  }
  for (uint32_t mode = 0; mode <= 3; ++mode) {
    const int32_t m = static_cast<int32_t>(mode);
    std::vector<uint8_t> pk(dilithium::to_DIL_CRYPTO_PUBLICKEYBYTES(m));
    std::vector<uint8_t> sk(dilithium::to_DIL_CRYPTO_SECRETKEYBYTES(m));
    ok &= dilithium::crypto_sign_keypair(pk.data(), sk.data(), mode) == 0;
    static const uint8_t kMessage[] = "seed message";
    std::vector<uint8_t> sm(dilithium::to_DIL_CRYPTO_BYTES(m) + sizeof kMessage);
    uint64_t smlen = 0;
    ok &= dilithium::crypto_sign(sm.data(), &smlen, kMessage, sizeof kMessage, sk.data(), mode) ==
          0;
    seed(3, mode, pk);
    seed(4, mode, sk);
    seed(5, mode, sm);
  }
  return ok && corpus.ok() ? 0 : 1;
}
