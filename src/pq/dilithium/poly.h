// poly.h - polynomials of Z_q[X]/(X^256 + 1) and their coefficient-wise
// operations.
//
// A coefficient holds some unsigned value congruent to the mathematical one
// modulo q, not necessarily reduced; a small signed value v is kept as q + v.
// Loops run over the coefficients in index order. Output may alias an input
// in poly_add, poly_sub and poly_pointwise.
#ifndef JVOP_PQ_DILITHIUM_POLY_H
#define JVOP_PQ_DILITHIUM_POLY_H

#include <cstdint>

#include "pq/dilithium/params.h"

namespace dilithium {

struct poly {
  uint32_t coeffs[kN];
};
static_assert(sizeof(poly) == kN * sizeof(uint32_t));  // vectors are dense

// c = a + b, no reduction.
void poly_add(poly *c, const poly *a, const poly *b);
// c = a + 2q - b, no reduction.
void poly_sub(poly *c, const poly *a, const poly *b);
// a = 2q - a.
void poly_neg(poly *a);
// a = a << s.
void poly_shiftl(poly *a, uint32_t s);
// c = a * b * 2^-32 coefficient by coefficient (the transform-domain
// product); each result is below 2q when a[i] * b[i] < q * 2^32.
void poly_pointwise(poly *c, const poly *a, const poly *b);
// poly_ntt applies the forward transform in place: inputs below 2q give
// outputs below 18q, in bit-reversed order.
void poly_ntt(poly *a);
// poly_invntt applies the inverse transform in place and multiplies by 2^32:
// for inputs below 2q the output is below 2q.
void poly_invntt(poly *a);
// a[i] = reduce_full(a[i]), so every coefficient is in [0, q).
void poly_reduce_full(poly *a);
// poly_exceeds_bound returns 1 when some coefficient of a (in [0, q)) has a
// centred absolute value of at least bound (1 <= bound < 2^31), else 0. It
// tests all 256 coefficients without a branch on their values, so its time
// does not tell where a secret coefficient over the bound lies; only the
// answer is public.
uint32_t poly_exceeds_bound(const poly *a, uint32_t bound);

}  // namespace dilithium

#endif  // JVOP_PQ_DILITHIUM_POLY_H
