// polyvec.h - vectors of polynomials.
//
// A vector is a plain array of poly whose length (l or k of the mode) is
// passed beside it; every function applies to polynomials 0 ... count - 1 in
// order. Storage for a vector always has room for the largest mode (kMaxL or
// kMaxK polynomials).
#ifndef JVOP_PQ_DILITHIUM_POLYVEC_H
#define JVOP_PQ_DILITHIUM_POLYVEC_H

#include <cstdint>

#include "pq/dilithium/poly.h"

namespace dilithium {

// Storage of an l-vector and a k-vector of the largest mode.
struct polyvecl {
  poly vec[kMaxL];
};
struct polyveck {
  poly vec[kMaxK];
};

void polyvec_ntt(poly *v, uint32_t count);
void polyvec_invntt(poly *v, uint32_t count);
void polyvec_add(poly *w, const poly *u, const poly *v, uint32_t count);
void polyvec_sub(poly *w, const poly *u, const poly *v, uint32_t count);
void polyvec_neg(poly *v, uint32_t count);
void polyvec_shiftl(poly *v, uint32_t s, uint32_t count);
void polyvec_reduce_full(poly *v, uint32_t count);

// polyvec_exceeds_bound returns the OR of poly_exceeds_bound over the count
// polynomials.
uint32_t polyvec_exceeds_bound(const poly *v, uint32_t bound, uint32_t count);

// polyvec_pointwise_acc sets w to the sum of the pointwise products of u[i]
// and v[i] times 2^-32 (each product below q 2^32), with every coefficient
// finally passed through reduce_partial, so below 2q.
void polyvec_pointwise_acc(poly *w, const poly *u, const poly *v, uint32_t count);
// polyvec_matrix_acc sets w[r] = polyvec_pointwise_acc of row r of the
// matrix A (rows of kMaxL polynomials) and v, for r < rows.
void polyvec_matrix_acc(poly *w, const poly *A, const poly *v, uint32_t rows, uint32_t count);

// polyvec_power2round splits every coefficient of t (in [0, q)) into t1 and
// t0 with power2round.
void polyvec_power2round(poly *t1, poly *t0, const poly *t, uint32_t count);
// polyvec_decompose splits every coefficient of w (in [0, q)) into its high
// part w1 and low part w0 with decompose.
void polyvec_decompose(poly *w1, poly *w0, const poly *w, uint32_t count);
// polyvec_high_parts sets w1 to the high parts of decompose(reduce_full(w))
// for every coefficient of w (any 32-bit words).
void polyvec_high_parts(poly *w1, const poly *w, uint32_t count);
// polyvec_low_parts_fail sets u = w - u as polyvec_sub does (w and u below
// 2q) and returns 1 when, for some coefficient with (r1, r0) =
// decompose(reduce_full(u)), r1 differs from w1 or reduce_full(r0) has a
// centred absolute value of at least bound; else 0. Every coefficient of
// every polynomial is read.
uint32_t polyvec_low_parts_fail(poly *u, const poly *w, const poly *w1, uint32_t bound,
                                uint32_t count);
// polyvec_make_hint sets h[i][j] = make_hint(a[i][j], b[i][j]) and returns
// the number of ones.
uint32_t polyvec_make_hint(poly *h, const poly *a, const poly *b, uint32_t count);
// polyvec_use_hint sets w[i][j] = use_hint(a[i][j], h[i][j]).
void polyvec_use_hint(poly *w, const poly *a, const poly *h, uint32_t count);

}  // namespace dilithium

#endif  // JVOP_PQ_DILITHIUM_POLYVEC_H
