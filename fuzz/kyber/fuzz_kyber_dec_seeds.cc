// fuzz_kyber_dec_seeds.cc DIR - seeds for fuzz_kyber_dec made by the KEM
// itself: for each rank a key pair and a ciphertext for it (decapsulates to
// 0), the same ciphertext with one bit flipped and a ciphertext for another
// key (both -1). Random bytes come from SHAKE-256 over a counter, so the
// corpus is the same on every run.
#include <cstdio>
#include <string>
#include <vector>

#include "counter_random.h"
#include "../seed_writer.h"
#include "pq/keccak/fips202.h"
#include "pq/kyber/kem.h"
#include "pq/random_bridge.h"

int main(int argc, char **argv) {
  const char *out_dir = fuzz_seeds::corpus_dir(argc, argv);
  if (out_dir == nullptr) return 2;
  fuzz_seeds::Corpus corpus(out_dir);
  bool ok = true;
  auto seed = [&](uint8_t selector, const std::vector<uint8_t> &ct,
                  const std::vector<uint8_t> &sk) {
    corpus.add({{&selector, 1}, ct, sk});
  };
  for (uint32_t k = 2; k <= 4; ++k) {
    const size_t pk_len = 352 * k + 32, sk_len = 768 * k + 96, ct_len = 352 * k + 96;
    std::vector<uint8_t> pk(pk_len), sk(sk_len), ct(ct_len), pk2(pk_len), sk2(sk_len), ct2(ct_len);
    uint8_t ss[32];
    ok &= crypto_kem_keypair(pk.data(), sk.data(), k) == 0;
    ok &= crypto_kem_enc(ct.data(), ss, pk.data(), k) == 0;
    ok &= crypto_kem_keypair(pk2.data(), sk2.data(), k) == 0;
    ok &= crypto_kem_enc(ct2.data(), ss, pk2.data(), k) == 0;
    const uint8_t selector = static_cast<uint8_t>(k - 2);
    seed(selector, ct, sk);
    seed(selector, ct2, sk);
    ct[ct_len / 2] ^= 0x10;
    seed(selector, ct, sk);
  }
  return ok && corpus.ok() ? 0 : 1;
}
