// polyvec.h - vectors of up to four polynomials; operations touch the first k.
#ifndef JVOP_PQ_KYBER_POLYVEC_H
#define JVOP_PQ_KYBER_POLYVEC_H

#include <cstdint>

#include "pq/kyber/poly.h"

struct kyber_polyvec {
  kyber_poly vec[kKyberMaxK];
};

void kyber_polyvec_ntt(kyber_polyvec *v, uint32_t k);
void kyber_polyvec_invntt(kyber_polyvec *v, uint32_t k);
void kyber_polyvec_add(kyber_polyvec *r, const kyber_polyvec *a, const kyber_polyvec *b,
                       uint32_t k);

// kyber_polyvec_pointwise_acc sets r to the coefficient-wise inner product of
// a and b, both in the transform domain, with no residual Montgomery factor;
// coefficients in [0, 11768].
void kyber_polyvec_pointwise_acc(kyber_poly *r, const kyber_polyvec *a, const kyber_polyvec *b,
                                 uint32_t k);

// 11 bits per coefficient, 352k bytes, polynomial i at offset 352i.
void kyber_polyvec_compress(uint8_t *out, const kyber_polyvec *v, uint32_t k);
void kyber_polyvec_decompress(kyber_polyvec *v, const uint8_t *in, uint32_t k);

// 13 bits per coefficient, 416k bytes, polynomial i at offset 416i.
void kyber_polyvec_tobytes(uint8_t *out, const kyber_polyvec *v, uint32_t k);
void kyber_polyvec_frombytes(kyber_polyvec *v, const uint8_t *in, uint32_t k);

#endif  // JVOP_PQ_KYBER_POLYVEC_H
