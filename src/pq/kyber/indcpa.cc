// indcpa.cc - the inner encryption scheme on the kernels of this process's
// path (kernels.h).
#include "pq/kyber/indcpa.h"

#include <cstdlib>
#include <cstring>

#include "common/secure_wipe.h"
#include "pq/keccak/fips202.h"
#include "pq/kyber/kernels.h"
#include "pq/random_bridge.h"

namespace {

using jvop::wiper;

// add sets r = a + b without reduction; the callers' sums stay far inside
// 16 bits (an inverse transform's 5120 plus noise and a message, 3841 + 5).
void add(kyber_spoly *r, const kyber_spoly *a, const kyber_spoly *b) {
  for (unsigned j = 0; j < kKyberN; ++j) {
    r->coeffs[j] = static_cast<int16_t>(a->coeffs[j] + b->coeffs[j]);
  }
}

void sub(kyber_spoly *r, const kyber_spoly *a, const kyber_spoly *b) {
  for (unsigned j = 0; j < kKyberN; ++j) {
    r->coeffs[j] = static_cast<int16_t>(a->coeffs[j] - b->coeffs[j]);
  }
}

// noise_outputs points out at the two vectors of k polynomials (nonces
// 0 ... k-1 and k ... 2k-1) and, when last is given, one more polynomial
// (nonce 2k); it returns how many.
unsigned noise_outputs(int16_t *out[2 * kKyberMaxK + 1], kyber_spolyvec *first,
                       kyber_spolyvec *second, kyber_spoly *last, const kyber_params &p) {
  for (uint32_t i = 0; i < p.k; ++i) {
    out[i] = first->vec[i].coeffs;
    out[p.k + i] = second->vec[i].coeffs;
  }
  unsigned count = 2 * p.k;
  if (last != nullptr) out[count++] = last->coeffs;
  return count;
}

// gen_matrix gives the unsigned matrix rows' coefficients to the signed
// sampler: the sampled values are below q, the same words either way, and
// signed and unsigned forms of a type may alias.
void gen_matrix(kyber_polyvec *a, const uint8_t seed[kKyberSymBytes], bool transposed,
                const kyber_params &p, uint32_t first_blocks) {
  int16_t *entries[kKyberMaxK * kKyberMaxK];
  for (uint32_t i = 0; i < p.k; ++i) {
    for (uint32_t j = 0; j < p.k; ++j) {
      entries[p.k * i + j] = reinterpret_cast<int16_t *>(a[i].vec[j].coeffs);
    }
  }
  kyber_sampling s;
  s.entries = entries;
  s.rho = seed;
  s.transposed = transposed;
  s.first_blocks = first_blocks;
  kyber_sample(s, p, kyber_kernels_portable);
}

}  // namespace

void kyber_gen_matrix(kyber_polyvec *a, const uint8_t seed[kKyberSymBytes], bool transposed,
                      const kyber_params &p) {
  gen_matrix(a, seed, transposed, p, kMatrixBlocks);
}

void kyber_gen_matrix_from(kyber_polyvec *a, const uint8_t seed[kKyberSymBytes], bool transposed,
                           const kyber_params &p, uint32_t first_blocks) {
  gen_matrix(a, seed, transposed, p, first_blocks);
}

bool kyber_cpa_keypair(uint8_t *pk, uint8_t *sk, const kyber_params &p) {
  const kyber_kernels &kern = kyber_kernels_active();
  // k rows with room for four polynomials each, zero-filled.
  auto *a = static_cast<kyber_spolyvec *>(std::calloc(p.k, sizeof(kyber_spolyvec)));
  if (a == nullptr) return false;

  uint8_t buf[2 * kKyberSymBytes] = {0};
  alignas(32) kyber_spolyvec s_hat, e, t;
  wiper<uint8_t[2 * kKyberSymBytes]> wipe_buf(buf);
  wiper<kyber_spolyvec> wipe_s(s_hat), wipe_e(e);

  pq_random_bytes(buf, kKyberSymBytes);
  sha3_512(buf, buf, kKyberSymBytes);
  const uint8_t *rho = buf;
  const uint8_t *sigma = buf + kKyberSymBytes;

  // The matrix and the noise in one run of the four lanes.
  int16_t *entries[kKyberMaxK * kKyberMaxK];
  int16_t *noise[2 * kKyberMaxK + 1];
  kyber_matrix_entries(entries, a, p);
  kyber_sampling s;
  s.entries = entries;
  s.rho = rho;
  s.noise = noise;
  s.noise_count = noise_outputs(noise, &s_hat, &e, nullptr, p);
  s.noise_seed = sigma;
  // At k = 2 the four entries of four blocks and four noise sponges of
  // three fill four lanes in seven steps, an entry and a sponge each; five
  // lanes cannot do it in fewer, so the five-way steps would only cost more.
  s.four_lanes = p.k == 2;
  kyber_sample(s, p, kern);
  for (uint32_t i = 0; i < p.k; ++i) kern.ntt(s_hat.vec[i].coeffs);

  for (uint32_t i = 0; i < p.k; ++i) {
    kern.basemul_acc(t.vec[i].coeffs, s_hat.vec, a[i].vec, p.k);
    kern.invntt(t.vec[i].coeffs);
    add(&t.vec[i], &t.vec[i], &e.vec[i]);
  }

  for (uint32_t i = 0; i < p.k; ++i) {
    kern.tobytes(sk + kKyberPolyBytes * i, s_hat.vec[i].coeffs);
    kern.compress11(pk + kKyberPolyVecCompressedBytes * i, t.vec[i].coeffs);
  }
  std::memcpy(pk + p.polyvec_compressed, rho, kKyberSymBytes);

  jvop::secure_wipe(a, p.k * sizeof(kyber_spolyvec));
  std::free(a);
  return true;
}

void kyber_cpa_sample(kyber_spolyvec *a_t, unsigned entries_begin, unsigned entries_end,
                      kyber_cpa_noise *noise, const uint8_t *pk,
                      const uint8_t coins[kKyberSymBytes], const kyber_params &p,
                      const uint8_t *hash_in, size_t hash_len, uint8_t hash_out[kKyberSymBytes],
                      const uint8_t *secret_in, uint8_t *secret_out) {
  int16_t *entries[kKyberMaxK * kKyberMaxK];
  int16_t *noise_out[2 * kKyberMaxK + 1];
  kyber_sampling s;
  if (a_t != nullptr && entries_begin < entries_end) {
    kyber_matrix_entries(entries, a_t, p);
    s.entries = entries;
    s.rho = pk + p.polyvec_compressed;
    s.transposed = true;
    s.entries_begin = entries_begin;
    s.entries_end = entries_end;
  }
  if (noise != nullptr) {
    s.noise = noise_out;
    s.noise_count = noise_outputs(noise_out, &noise->r, &noise->e1, &noise->e2, p);
    s.noise_seed = coins;
  }
  s.hash_in = hash_in;
  s.hash_len = hash_len;
  s.hash_out = hash_out;
  s.secret_in = secret_in;
  s.secret_out = secret_out;
  kyber_sample(s, p, kyber_kernels_active());
}

// The first run of an encryption is as long as the hash of the public key,
// whose 6, 9 or 11 blocks (k = 2, 3, 4) follow one another; five lanes hold
// 30, 45 or 55 blocks over those steps. It has k^2 entries of four blocks,
// the key's hash and the message's one block: 23, 46 or 76. At k = 3 the
// last entry would thus run on alone, on three single permutations after
// the other lanes are done, while the noise run (seven sponges of two
// blocks: four steps, 20 places for 14 blocks) takes it in steps it has
// anyway. At k = 2 the first run has room; at k = 4 it has too little by
// far and the noise run (nine sponges of two blocks, 18 of 20 places) none.
// The four- and eight-lane runs have no such gap: the noise run of eight
// lanes is two steps long, and a four-block entry would double it.
unsigned kyber_cpa_late_entries(const kyber_params &p) {
  if (kyber_kernels_active().x5_squeeze == nullptr) return 0;
  return p.k == 3 ? 1 : 0;
}

void kyber_cpa_encrypt(uint8_t *c, const uint8_t m[kKyberSymBytes], const uint8_t *pk,
                       const kyber_params &p, const kyber_spolyvec *a_t, kyber_cpa_noise *noise) {
  const kyber_kernels &kern = kyber_kernels_active();
  alignas(32) kyber_spolyvec t_hat, u;
  alignas(32) kyber_spoly v, mp;
  wiper<kyber_spolyvec> wipe_u(u);
  wiper<kyber_spoly> wipe_v(v), wipe_mp(mp);
  kyber_spolyvec &r_hat = noise->r;

  for (uint32_t i = 0; i < p.k; ++i) {
    kern.decompress11(t_hat.vec[i].coeffs, pk + kKyberPolyVecCompressedBytes * i);
    kern.ntt(t_hat.vec[i].coeffs);
  }
  kern.frommsg(mp.coeffs, m);
  for (uint32_t i = 0; i < p.k; ++i) kern.ntt(r_hat.vec[i].coeffs);

  for (uint32_t i = 0; i < p.k; ++i) {
    kern.basemul_acc(u.vec[i].coeffs, r_hat.vec, a_t[i].vec, p.k);
    kern.invntt(u.vec[i].coeffs);
    add(&u.vec[i], &u.vec[i], &noise->e1.vec[i]);
  }

  kern.basemul_acc(v.coeffs, t_hat.vec, r_hat.vec, p.k);
  kern.invntt(v.coeffs);
  add(&v, &v, &noise->e2);
  add(&v, &v, &mp);

  for (uint32_t i = 0; i < p.k; ++i) {
    kern.compress11(c + kKyberPolyVecCompressedBytes * i, u.vec[i].coeffs);
  }
  kern.compress3(c + p.polyvec_compressed, v.coeffs);
}

void kyber_cpa_decrypt(uint8_t m[kKyberSymBytes], const uint8_t *c, const uint8_t *sk,
                       const kyber_params &p) {
  const kyber_kernels &kern = kyber_kernels_active();
  // u and v come from the ciphertext alone and are not wiped; the key and
  // w are secret.
  alignas(32) kyber_spolyvec u, s_hat;
  alignas(32) kyber_spoly v, w;
  wiper<kyber_spolyvec> wipe_s(s_hat);
  wiper<kyber_spoly> wipe_w(w);

  for (uint32_t i = 0; i < p.k; ++i) {
    kern.decompress11(u.vec[i].coeffs, c + kKyberPolyVecCompressedBytes * i);
    kern.ntt(u.vec[i].coeffs);
    kern.frombytes(s_hat.vec[i].coeffs, sk + kKyberPolyBytes * i);
  }
  kern.decompress3(v.coeffs, c + p.polyvec_compressed);
  kern.basemul_acc(w.coeffs, s_hat.vec, u.vec, p.k);
  kern.invntt(w.coeffs);
  sub(&w, &w, &v);
  kern.tomsg(m, w.coeffs);
}
