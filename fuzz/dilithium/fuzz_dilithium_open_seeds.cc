// fuzz_dilithium_open_seeds DIR - writes valid signed messages of every mode
// (in the input layout of fuzz_dilithium_open) as its seed corpus.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../seed_writer.h"
#include "pq/dilithium/api.h"
#include "pq/keccak/fips202.h"
#include "pq/random_bridge.h"

// Reproducible key generation for the seeds: a SHAKE256 counter stream.
int32_t pq_random_bytes(uint8_t *out, uint64_t len) {
  static uint8_t counter = 0;
  ++counter;
  shake256(out, len, &counter, 1);
  return 0;
}
void pq_random_cleanup() {}

int main(int argc, char **argv) {
  const char *out_dir = fuzz_seeds::corpus_dir(argc, argv);
  if (out_dir == nullptr) return 2;
  fuzz_seeds::Corpus corpus(out_dir, "dilithium-");
  for (uint32_t mode = 0; mode < 4; ++mode) {
    const auto m = static_cast<int32_t>(mode);
    std::vector<uint8_t> pk(dilithium::to_DIL_CRYPTO_PUBLICKEYBYTES(m));
    std::vector<uint8_t> sk(dilithium::to_DIL_CRYPTO_SECRETKEYBYTES(m));
    if (dilithium::crypto_sign_keypair(pk.data(), sk.data(), mode) != 0) return 1;
    for (size_t mlen : {size_t{0}, size_t{1}, size_t{32}, size_t{100}}) {
      std::vector<uint8_t> msg(mlen);
      for (size_t i = 0; i < mlen; ++i) msg[i] = static_cast<uint8_t>(i * 7 + mode);
      std::vector<uint8_t> sm(dilithium::to_DIL_CRYPTO_BYTES(m) + mlen);
      uint64_t smlen = 0;
      if (dilithium::crypto_sign(sm.data(), &smlen, msg.data(), mlen, sk.data(), mode) != 0)
        return 1;
      std::vector<uint8_t> opened(smlen);
      uint64_t opened_len = 0;
      if (dilithium::crypto_sign_open(opened.data(), &opened_len, sm.data(), smlen, pk.data(),
                                      mode) != 0)
        return 1;                                       // a seed must be a valid signed message
      for (uint8_t flags : {uint8_t{0}, uint8_t{4}}) {  // separate, in place
        std::vector<uint8_t> input{static_cast<uint8_t>(mode | flags)};
        input.insert(input.end(), pk.begin(), pk.end());
        input.insert(input.end(), sm.begin(), sm.end());
        corpus.add(input);
      }
    }
  }
  return corpus.ok() ? 0 : 1;
}
