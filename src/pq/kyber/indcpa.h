// indcpa.h - the inner public-key encryption of 32-byte messages.
#ifndef JVOP_PQ_KYBER_INDCPA_H
#define JVOP_PQ_KYBER_INDCPA_H

#include <cstdint>

#include "pq/kyber/polyvec.h"

// kyber_gen_matrix fills the first k rows of A (k polynomials each) from
// SHAKE128(seed || x || y) by rejection sampling of 13-bit candidates below q;
// entry (i, j) uses (x, y) = (j, i), or (i, j) when transposed. The values are
// transform-domain coefficients as they stand.
void kyber_gen_matrix(kyber_polyvec *a, const uint8_t seed[kKyberSymBytes], bool transposed, uint32_t k);

// kyber_gen_matrix_from is kyber_gen_matrix with the number of blocks first
// squeezed for an entry as a parameter (1 ... 4; kyber_gen_matrix uses 4,
// which nearly always suffices), so that tests reach the refill path. The
// result does not depend on it; other values leave a unchanged.
inline constexpr uint32_t kMatrixBlocks = 4;
void kyber_gen_matrix_from(kyber_polyvec *a, const uint8_t seed[kKyberSymBytes], bool transposed, uint32_t k,
                           uint32_t first_blocks);

// kyber_cpa_keypair writes the public key (352k + 32 bytes) and the inner
// secret key (416k bytes). It returns false, writing nothing and drawing no
// random bytes, when the matrix storage cannot be allocated.
bool kyber_cpa_keypair(uint8_t *pk, uint8_t *sk, uint32_t k);

// kyber_cpa_encrypt encrypts the 32-byte m under pk with the 32-byte coins
// into c (352k + 96 bytes).
void kyber_cpa_encrypt(uint8_t *c, const uint8_t m[kKyberSymBytes], const uint8_t *pk,
                       const uint8_t coins[kKyberSymBytes], uint32_t k);

// kyber_cpa_decrypt recovers the 32-byte message of c with the inner secret key.
void kyber_cpa_decrypt(uint8_t m[kKyberSymBytes], const uint8_t *c, const uint8_t *sk, uint32_t k);

#endif  // JVOP_PQ_KYBER_INDCPA_H
