// indcpa.h - the inner public-key encryption of 32-byte messages.
#ifndef JVOP_PQ_KYBER_INDCPA_H
#define JVOP_PQ_KYBER_INDCPA_H

#include <cstddef>
#include <cstdint>

#include "pq/kyber/params.h"
#include "pq/kyber/polyvec.h"
#include "pq/kyber/sample.h"

// kyber_gen_matrix fills the first p.k rows of A (p.k polynomials each) from
// SHAKE128(seed || x || y) by rejection sampling of 13-bit candidates below q;
// entry (i, j) uses (x, y) = (j, i), or (i, j) when transposed. The values are
// transform-domain coefficients as they stand. The KEM itself samples into
// signed polynomials (kyber_sample); this is the same sampler.
void kyber_gen_matrix(kyber_polyvec *a, const uint8_t seed[kKyberSymBytes], bool transposed,
                      const kyber_params &p);

// kyber_gen_matrix_from is kyber_gen_matrix with the number of blocks first
// squeezed for an entry as a parameter (1 ... kMatrixBlocks; kyber_gen_matrix
// uses kMatrixBlocks), so that tests reach the refill path. The result does
// not depend on it; other values leave a unchanged.
void kyber_gen_matrix_from(kyber_polyvec *a, const uint8_t seed[kKyberSymBytes], bool transposed,
                           const kyber_params &p, uint32_t first_blocks);

// kyber_cpa_keypair writes the public key (p.public_key bytes) and the inner
// secret key (p.polyvec_bytes). It returns false, writing nothing and drawing
// no random bytes, when the matrix storage cannot be allocated.
bool kyber_cpa_keypair(uint8_t *pk, uint8_t *sk, const kyber_params &p);

// kyber_cpa_noise is the noise of one encryption: r (nonces 0 ... k-1), e1
// (k ... 2k-1) and e2 (2k), all from the encryption's coins.
struct kyber_cpa_noise {
  kyber_spolyvec r, e1;
  kyber_spoly e2;
};

// kyber_cpa_sample fills, in one run of the four Keccak lanes, what of an
// encryption's samples the caller asks for: a_t, when set, the entries
// k i + j in [entries_begin, entries_end) of the transposed matrix of pk
// (from its seed); noise, when set, the noise of coins; and hash_out =
// SHA3-256(hash_in) when hash_out is set; secret_out = SHA3-256(secret_in),
// 32 bytes, when secret_out is set (it may be secret_in). Sponges the KEM
// needs anyway thus share the lanes instead of running on single
// permutations.
void kyber_cpa_sample(kyber_spolyvec *a_t, unsigned entries_begin, unsigned entries_end,
                      kyber_cpa_noise *noise, const uint8_t *pk,
                      const uint8_t coins[kKyberSymBytes], const kyber_params &p,
                      const uint8_t *hash_in, size_t hash_len, uint8_t hash_out[kKyberSymBytes],
                      const uint8_t *secret_in = nullptr, uint8_t *secret_out = nullptr);

// kyber_cpa_late_entries is how many of the matrix's last entries an
// encryption samples in its noise run rather than beside the hashes of the
// key and the message, on this process's path: where the first run has more
// blocks than its lanes hold over the steps of the key's hash and the noise
// run has room to spare (see indcpa.cc).
unsigned kyber_cpa_late_entries(const kyber_params &p);

// kyber_cpa_encrypt encrypts the 32-byte m under pk into c (p.ciphertext
// bytes), with pk's matrix a_t and the noise of the coins, both from
// kyber_cpa_sample; it transforms noise->r in place.
void kyber_cpa_encrypt(uint8_t *c, const uint8_t m[kKyberSymBytes], const uint8_t *pk,
                       const kyber_params &p, const kyber_spolyvec *a_t, kyber_cpa_noise *noise);

// kyber_cpa_decrypt recovers the 32-byte message of c with the inner secret key.
void kyber_cpa_decrypt(uint8_t m[kKyberSymBytes], const uint8_t *c, const uint8_t *sk,
                       const kyber_params &p);

#endif  // JVOP_PQ_KYBER_INDCPA_H
