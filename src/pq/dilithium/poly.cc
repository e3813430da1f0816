// poly.cc - coefficient-wise polynomial operations.
#include "pq/dilithium/poly.h"

#include "pq/dilithium/kernels.h"
#include "pq/dilithium/ntt.h"
#include "pq/dilithium/reduce.h"

namespace dilithium {

// Runs the plain coefficient loops here and hands the transforms to ntt.h and the products, full
// reduction and bound test to the table from kernels(). The loops here never reduce, so callers
// must keep results within 32 bits.
void poly_add(poly *c, const poly *a, const poly *b) {
  for (uint32_t i = 0; i < kN; ++i) c->coeffs[i] = a->coeffs[i] + b->coeffs[i];
}

void poly_sub(poly *c, const poly *a, const poly *b) {
  // With b at most 2q the difference cannot drop below zero; wrapping modulo 2^32 would change the
  // residue modulo q.
  for (uint32_t i = 0; i < kN; ++i) c->coeffs[i] = a->coeffs[i] + 2 * kQ - b->coeffs[i];
}

void poly_neg(poly *a) {
  for (uint32_t i = 0; i < kN; ++i) a->coeffs[i] = 2 * kQ - a->coeffs[i];
}

void poly_shiftl(poly *a, uint32_t s) {
  for (uint32_t i = 0; i < kN; ++i) a->coeffs[i] <<= s;
}

void poly_pointwise(poly *c, const poly *a, const poly *b) {
  kernels().pointwise(c->coeffs, a->coeffs, b->coeffs);
}

void poly_ntt(poly *a) { ntt(a->coeffs); }

void poly_invntt(poly *a) { invntt(a->coeffs); }

void poly_reduce_full(poly *a) { kernels().reduce_full(a->coeffs); }

uint32_t poly_exceeds_bound(const poly *a, uint32_t bound) {
  return kernels().exceeds_bound(a->coeffs, bound);
}

}  // namespace dilithium
