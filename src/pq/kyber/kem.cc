// kem.cc - the KEM built on the inner encryption with SHA3-256/SHA3-512,
// re-encryption on decapsulation and implicit rejection.
#include "pq/kyber/kem.h"

#include <cstring>

#include "common/secure_wipe.h"
#include "pq/isa.h"
#include "pq/keccak/fips202.h"
#include "pq/kyber/indcpa.h"
#include "pq/kyber/params.h"
#include "pq/kyber/verify.h"
#include "pq/random_bridge.h"

namespace {

constexpr int32_t kBadRank = 2;
constexpr int32_t kNoStorage = 3;

// cleared_sizes are the buffer sizes a call with an invalid k clears: those
// the size formulas give for k, but never more than for k = 2, the smallest
// buffers a caller can have provided.
kyber_params cleared_sizes(uint32_t k) { return kyber_make_params(k < 2 ? k : 2); }

}  // namespace

extern "C" int32_t crypto_kem_keypair(uint8_t *pk, uint8_t *sk, uint32_t k) {
  jvop::pq_simd_entry();
  const kyber_params *p = kyber_params_for(k);
  if (p == nullptr) {
    const kyber_params sizes = cleared_sizes(k);
    std::memset(pk, 0, sizes.public_key);
    std::memset(sk, 0, sizes.secret_key);
    return kBadRank;
  }
  if (!kyber_cpa_keypair(pk, sk, *p)) {
    std::memset(pk, 0, p->public_key);
    std::memset(sk, 0, p->secret_key);
    return kNoStorage;
  }
  std::memcpy(sk + p->polyvec_bytes, pk, p->public_key);
  sha3_256(sk + p->secret_key - 2 * kKyberSymBytes, pk, p->public_key);
  pq_random_bytes(sk + p->secret_key - kKyberSymBytes, kKyberSymBytes);  // z
  return 0;
}

extern "C" int32_t crypto_kem_enc(uint8_t *ct, uint8_t *ss, const uint8_t *pk, uint32_t k) {
  jvop::pq_simd_entry();
  const kyber_params *p = kyber_params_for(k);
  if (p == nullptr) {
    std::memset(ct, 0, cleared_sizes(k).ciphertext);
    return kBadRank;
  }
  uint8_t buf[2 * kKyberSymBytes] = {0};
  uint8_t kr[2 * kKyberSymBytes] = {0};
  jvop::wiper<uint8_t[2 * kKyberSymBytes]> wipe_buf(buf), wipe_kr(kr);

  pq_random_bytes(buf, kKyberSymBytes);
  // The hashes of pk and of the message (the generator's output is never
  // used as it stands, only its hash) run beside the matrix sampling; the
  // noise needs the coins, which need both hashes. The matrix's last
  // entries may run beside the noise instead, where that run has room.
  alignas(32) kyber_spolyvec a_t[kKyberMaxK];
  alignas(32) kyber_cpa_noise noise;
  jvop::wiper<kyber_cpa_noise> wipe_noise(noise);
  const unsigned entries = p->k * p->k, split = entries - kyber_cpa_late_entries(*p);
  kyber_cpa_sample(a_t, 0, split, nullptr, pk, nullptr, *p, pk, p->public_key, buf + kKyberSymBytes,
                   buf, buf);
  sha3_512(kr, buf, sizeof buf);  // pre-key, coins
  kyber_cpa_sample(a_t, split, entries, &noise, pk, kr + kKyberSymBytes, *p, nullptr, 0, nullptr);

  kyber_cpa_encrypt(ct, buf, pk, *p, a_t, &noise);

  sha3_256(kr + kKyberSymBytes, ct, p->ciphertext);
  sha3_256(ss, kr, sizeof kr);
  return 0;
}

extern "C" int32_t crypto_kem_dec(uint8_t *ss, const uint8_t *ct, const uint8_t *sk, uint32_t k) {
  jvop::pq_simd_entry();
  const kyber_params *p = kyber_params_for(k);
  if (p == nullptr) {
    std::memset(ss, 0, kKyberSymBytes);
    return kBadRank;
  }
  uint8_t buf[2 * kKyberSymBytes] = {0};
  uint8_t kr[2 * kKyberSymBytes] = {0};
  uint8_t cmp[kKyberMaxCiphertext];
  jvop::wiper<uint8_t[2 * kKyberSymBytes]> wipe_buf(buf), wipe_kr(kr);
  jvop::wiper<uint8_t[kKyberMaxCiphertext]> wipe_cmp(cmp);

  const uint8_t *pk = sk + p->polyvec_bytes;
  const uint8_t *pk_hash = sk + p->secret_key - 2 * kKyberSymBytes;
  const uint8_t *z = sk + p->secret_key - kKyberSymBytes;

  kyber_cpa_decrypt(buf, ct, sk, *p);
  std::memcpy(buf + kKyberSymBytes, pk_hash, kKyberSymBytes);
  sha3_512(kr, buf, sizeof buf);

  // The matrix, the noise and the hash of the ciphertext in one run.
  alignas(32) kyber_spolyvec a_t[kKyberMaxK];
  alignas(32) kyber_cpa_noise noise;
  jvop::wiper<kyber_cpa_noise> wipe_noise(noise);
  uint8_t ct_hash[kKyberSymBytes];
  kyber_cpa_sample(a_t, 0, p->k * p->k, &noise, pk, kr + kKyberSymBytes, *p, ct, p->ciphertext,
                   ct_hash);

  // Always the full re-encryption, compare and select, whatever the outcome.
  kyber_cpa_encrypt(cmp, buf, pk, *p, a_t, &noise);
  const int32_t fail = kyber_verify(ct, cmp, p->ciphertext);

  std::memcpy(kr + kKyberSymBytes, ct_hash, kKyberSymBytes);
  kyber_cmov(kr, z, kKyberSymBytes, static_cast<uint8_t>(fail));
  sha3_256(ss, kr, sizeof kr);
  return -fail;
}
