// indcpa.cc - matrix sampling and the inner encryption scheme.
#include "pq/kyber/indcpa.h"

#include <cstdlib>
#include <cstring>

#include "pq/keccak/fips202.h"
#include "pq/kyber/verify.h"
#include "pq/random_bridge.h"

namespace {

// sample_entry fills one matrix entry by rejection sampling from its
// SHAKE128 stream: buf holds the first `have` blocks, state continues the
// stream. A refill squeezes one more block into the start of the buffer and
// sets nblocks to 1 for the entries squeezed after it.
void sample_entry(uint16_t *coeffs, uint8_t *buf, uint32_t have, keccak_state *state, uint32_t &nblocks) {
  uint32_t pos = 0;
  unsigned ctr = 0;
  while (ctr < kKyberN) {
    const uint32_t val = (buf[pos] | (uint32_t{buf[pos + 1]} << 8)) & 0x1FFF;
    // Written unconditionally (ctr < 256 here) and kept only when accepted:
    // no branch on the candidate, which mispredicts for one in sixteen.
    coeffs[ctr] = static_cast<uint16_t>(val);
    ctr += val < kKyberQ;
    pos += 2;
    if (pos > kShake128Rate * have - 2) {
      nblocks = 1;
      have = 1;
      shake128_squeeze_blocks(buf, 1, state);
      pos = 0;
    }
  }
}

// noise_batch samples polys[n] = kyber_poly_getnoise(seed, nonce n), two
// at a time.
void noise_batch(kyber_poly *const *polys, unsigned count, const uint8_t seed[kKyberSymBytes], uint32_t k) {
  unsigned n = 0;
  for (; n + 1 < count; n += 2) {
    kyber_poly_getnoise_x2(polys[n], polys[n + 1], seed, static_cast<uint8_t>(n), static_cast<uint8_t>(n + 1), k);
  }
  if (n < count) kyber_poly_getnoise(polys[n], seed, static_cast<uint8_t>(n), k);
}

// extract copies one of the two interleaved states.
void extract(keccak_state *out, const keccak_state_x2 &in, unsigned which) {
  for (unsigned i = 0; i < 25; ++i) out->s[i] = in.s[i][which];
}

}  // namespace

void kyber_gen_matrix(kyber_polyvec *a, const uint8_t seed[kKyberSymBytes], bool transposed, uint32_t k) {
  kyber_gen_matrix_from(a, seed, transposed, k, kMatrixBlocks);
}

void kyber_gen_matrix_from(kyber_polyvec *a, const uint8_t seed[kKyberSymBytes], bool transposed, uint32_t k,
                           uint32_t first_blocks) {
  // Four blocks hold about 315 accepted candidates, enough for one entry in
  // nearly every case. Once an entry has needed a refill, the entries
  // squeezed after it start from one block. Either way each entry reads its
  // own stream from the first byte: the fetching changes, the values do not.
  // Entries are squeezed two at a time, in row order.
  if (first_blocks < 1 || first_blocks > kMatrixBlocks) return;
  uint32_t nblocks = first_blocks;
  uint8_t buf[2][kMatrixBlocks * kShake128Rate];
  uint8_t extseed[2][kKyberSymBytes + 2];
  std::memcpy(extseed[0], seed, kKyberSymBytes);
  std::memcpy(extseed[1], seed, kKyberSymBytes);
  const uint32_t entries = k * k;
  for (uint32_t e = 0; e < entries; e += 2) {
    const unsigned count = e + 1 < entries ? 2 : 1;
    uint16_t *coeffs[2] = {nullptr, nullptr};
    for (unsigned n = 0; n < count; ++n) {
      const uint32_t i = (e + n) / k, j = (e + n) % k;
      extseed[n][kKyberSymBytes] = static_cast<uint8_t>(transposed ? i : j);
      extseed[n][kKyberSymBytes + 1] = static_cast<uint8_t>(transposed ? j : i);
      coeffs[n] = a[i].vec[j].coeffs;
    }
    const uint32_t have = nblocks;
    keccak_state state[2];
    if (count == 2) {
      keccak_state_x2 pair;
      shake128_absorb_x2(&pair, extseed[0], extseed[1], sizeof extseed[0]);
      shake128_squeeze_blocks_x2(buf[0], buf[1], have, &pair);
      extract(&state[0], pair, 0);
      extract(&state[1], pair, 1);
    } else {
      shake128_absorb(&state[0], extseed[0], sizeof extseed[0]);
      shake128_squeeze_blocks(buf[0], have, &state[0]);
    }
    for (unsigned n = 0; n < count; ++n) sample_entry(coeffs[n], buf[n], have, &state[n], nblocks);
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

  // s with nonces 0 ... k-1, e with k ... 2k-1.
  kyber_poly *noise[2 * kKyberMaxK];
  for (uint32_t i = 0; i < k; ++i) {
    noise[i] = &s_hat.vec[i];
    noise[k + i] = &e.vec[i];
  }
  noise_batch(noise, 2 * k, sigma, k);
  kyber_polyvec_ntt(&s_hat, k);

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

  // r with nonces 0 ... k-1, e1 with k ... 2k-1, e2 with 2k.
  kyber_poly *noise[2 * kKyberMaxK + 1];
  for (uint32_t i = 0; i < k; ++i) {
    noise[i] = &r_hat.vec[i];
    noise[k + i] = &e1.vec[i];
  }
  noise[2 * k] = &e2;
  noise_batch(noise, 2 * k + 1, coins, k);
  kyber_polyvec_ntt(&r_hat, k);

  for (uint32_t i = 0; i < k; ++i) kyber_polyvec_pointwise_acc(&u.vec[i], &r_hat, &a_t[i], k);
  kyber_polyvec_invntt(&u, k);
  kyber_polyvec_add(&u, &u, &e1, k);

  kyber_polyvec_pointwise_acc(&v, &t_hat, &r_hat, k);
  kyber_poly_invntt(&v);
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
