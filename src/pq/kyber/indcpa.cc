// indcpa.cc - matrix sampling and the inner encryption scheme.
#include "pq/kyber/indcpa.h"

#include <cstdlib>
#include <cstring>

#include "pq/keccak/fips202.h"
#include "pq/kyber/verify.h"
#include "pq/random_bridge.h"

void kyber_gen_matrix(kyber_polyvec *a, const uint8_t seed[kKyberSymBytes], bool transposed, uint32_t k) {
  // Four blocks hold about 315 accepted candidates, enough for one entry in
  // nearly every case. Once an entry has needed a refill, the rest of the
  // matrix starts from one block: this only changes how the stream is
  // fetched, never which values come out of it.
  uint32_t nblocks = 4;
  uint8_t buf[4 * kShake128Rate];
  uint8_t extseed[kKyberSymBytes + 2];
  std::memcpy(extseed, seed, kKyberSymBytes);
  for (uint32_t i = 0; i < k; ++i) {
    for (uint32_t j = 0; j < k; ++j) {
      extseed[kKyberSymBytes] = static_cast<uint8_t>(transposed ? i : j);
      extseed[kKyberSymBytes + 1] = static_cast<uint8_t>(transposed ? j : i);
      keccak_state state;
      shake128_absorb(&state, extseed, sizeof extseed);
      shake128_squeeze_blocks(buf, nblocks, &state);
      uint16_t *coeffs = a[i].vec[j].coeffs;
      uint32_t pos = 0;
      unsigned ctr = 0;
      while (ctr < kKyberN) {
        const uint32_t val = (buf[pos] | (uint32_t{buf[pos + 1]} << 8)) & 0x1FFF;
        if (val < kKyberQ) coeffs[ctr++] = static_cast<uint16_t>(val);
        pos += 2;
        if (pos > kShake128Rate * nblocks - 2) {
          nblocks = 1;
          shake128_squeeze_blocks(buf, 1, &state);
          pos = 0;
        }
      }
    }
  }
}

bool kyber_cpa_keypair(uint8_t *pk, uint8_t *sk, uint32_t k) {
  // k rows with room for four polynomials each, zero-filled.
  auto *a = static_cast<kyber_polyvec *>(std::calloc(k, sizeof(kyber_polyvec)));
  if (a == nullptr) return false;

  uint8_t buf[2 * kKyberSymBytes] = {0};
  kyber_polyvec s_hat, e, t;
  kyber_wiper<uint8_t[2 * kKyberSymBytes]> wipe_buf(buf);
  kyber_wiper<kyber_polyvec> wipe_s(s_hat), wipe_e(e);

  pq_random_bytes(buf, kKyberSymBytes);
  sha3_512(buf, buf, kKyberSymBytes);
  const uint8_t *rho = buf;
  const uint8_t *sigma = buf + kKyberSymBytes;

  kyber_gen_matrix(a, rho, false, k);

  uint8_t nonce = 0;
  for (uint32_t i = 0; i < k; ++i) kyber_poly_getnoise(&s_hat.vec[i], sigma, nonce++, k);
  kyber_polyvec_ntt(&s_hat, k);
  for (uint32_t i = 0; i < k; ++i) kyber_poly_getnoise(&e.vec[i], sigma, nonce++, k);

  for (uint32_t i = 0; i < k; ++i) kyber_polyvec_pointwise_acc(&t.vec[i], &s_hat, &a[i], k);
  kyber_polyvec_invntt(&t, k);
  kyber_polyvec_add(&t, &t, &e, k);

  kyber_polyvec_tobytes(sk, &s_hat, k);
  kyber_polyvec_compress(pk, &t, k);
  std::memcpy(pk + kKyberPolyVecCompressedBytes * k, rho, kKyberSymBytes);

  kyber_wipe(a, k * sizeof(kyber_polyvec));
  std::free(a);
  return true;
}

void kyber_cpa_encrypt(uint8_t *c, const uint8_t m[kKyberSymBytes], const uint8_t *pk,
                       const uint8_t coins[kKyberSymBytes], uint32_t k) {
  kyber_polyvec a_t[kKyberMaxK];
  kyber_polyvec t_hat, r_hat, e1, u;
  kyber_poly v, mp, e2;
  kyber_wiper<kyber_polyvec> wipe_r(r_hat), wipe_e1(e1), wipe_u(u);
  kyber_wiper<kyber_poly> wipe_v(v), wipe_mp(mp), wipe_e2(e2);

  kyber_polyvec_decompress(&t_hat, pk, k);
  const uint8_t *rho = pk + kKyberPolyVecCompressedBytes * k;
  kyber_poly_frommsg(&mp, m);
  kyber_polyvec_ntt(&t_hat, k);
  kyber_gen_matrix(a_t, rho, true, k);

  uint8_t nonce = 0;
  for (uint32_t i = 0; i < k; ++i) kyber_poly_getnoise(&r_hat.vec[i], coins, nonce++, k);
  kyber_polyvec_ntt(&r_hat, k);
  for (uint32_t i = 0; i < k; ++i) kyber_poly_getnoise(&e1.vec[i], coins, nonce++, k);

  for (uint32_t i = 0; i < k; ++i) kyber_polyvec_pointwise_acc(&u.vec[i], &r_hat, &a_t[i], k);
  kyber_polyvec_invntt(&u, k);
  kyber_polyvec_add(&u, &u, &e1, k);

  kyber_polyvec_pointwise_acc(&v, &t_hat, &r_hat, k);
  kyber_poly_invntt(&v);
  kyber_poly_getnoise(&e2, coins, nonce, k);  // nonce 2k
  kyber_poly_add(&v, &v, &e2);
  kyber_poly_add(&v, &v, &mp);

  kyber_polyvec_compress(c, &u, k);
  kyber_poly_compress(c + kKyberPolyVecCompressedBytes * k, &v);
}

void kyber_cpa_decrypt(uint8_t m[kKyberSymBytes], const uint8_t *c, const uint8_t *sk, uint32_t k) {
  kyber_polyvec u, s_hat;
  kyber_poly v, w;
  kyber_wiper<kyber_polyvec> wipe_u(u), wipe_s(s_hat);
  kyber_wiper<kyber_poly> wipe_v(v), wipe_w(w);

  kyber_polyvec_decompress(&u, c, k);
  kyber_poly_decompress(&v, c + kKyberPolyVecCompressedBytes * k);
  kyber_polyvec_frombytes(&s_hat, sk, k);
  kyber_polyvec_ntt(&u, k);
  kyber_polyvec_pointwise_acc(&w, &s_hat, &u, k);
  kyber_poly_invntt(&w);
  kyber_poly_sub(&w, &w, &v);
  kyber_poly_tomsg(m, &w);
}
