// sample.h - the public matrix and the noise polynomials of the KEM, four
// SHAKE streams at a time.
#ifndef JVOP_PQ_KYBER_SAMPLE_H
#define JVOP_PQ_KYBER_SAMPLE_H

#include <cstdint>

#include "pq/kyber/kernels.h"
#include "pq/kyber/params.h"

// kMatrixBlocks is how many SHAKE128 blocks an entry squeezes before it
// samples: four hold about 315 accepted candidates, enough for the 256
// coefficients in nearly every case. Later blocks are squeezed one at a time.
inline constexpr uint32_t kMatrixBlocks = 4;

// kyber_sample_matrix fills entry (i, j), for i, j < k, of the matrix whose
// row i is a[i]: the coefficients below q of SHAKE128(seed || x || y) read as
// 13-bit little-endian candidates, (x, y) = (j, i), or (i, j) when
// transposed. The values are transform-domain coefficients as they stand, in
// [0, q). first_blocks (1 ... 4) is how many blocks each entry squeezes
// first; the result does not depend on it, only the fetching does. Other
// values write nothing.
void kyber_sample_matrix(kyber_spolyvec *a, const uint8_t seed[kKyberSymBytes], bool transposed,
                         const kyber_params &p, const kyber_kernels &kern,
                         uint32_t first_blocks = kMatrixBlocks);

// kyber_sample_matrix_entries is the same for count entries given by their
// output and their (x, y) bytes, in that order: what kyber_sample_matrix and
// the unsigned kyber_gen_matrix share.
void kyber_sample_matrix_entries(int16_t *const *out, const uint8_t (*xy)[2], unsigned count,
                                 const uint8_t seed[kKyberSymBytes], const kyber_kernels &kern,
                                 uint32_t first_blocks);

// kyber_sample_noise sets out[n] to the centred binomial sample (eta of p,
// kernels.h's cbd) of SHAKE256(seed || first_nonce + n), for n < count.
void kyber_sample_noise(int16_t *const *out, unsigned count, const uint8_t seed[kKyberSymBytes],
                        uint8_t first_nonce, const kyber_params &p, const kyber_kernels &kern);

#endif  // JVOP_PQ_KYBER_SAMPLE_H
