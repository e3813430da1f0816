// polyvec.cc - vector operations.
#include "pq/dilithium/polyvec.h"

#include "pq/dilithium/kernels.h"

namespace dilithium {

// Lifts the polynomial operations to vectors of count consecutive polynomials. The simple ones
// loop over the poly functions, while products, rounding and hints go straight to the table from
// kernels(). The caller supplies count, k or l depending on the vector, and storage for that many
// elements; nothing here checks either.
void polyvec_ntt(poly *v, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) poly_ntt(&v[i]);
}

void polyvec_invntt(poly *v, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) poly_invntt(&v[i]);
}

void polyvec_add(poly *w, const poly *u, const poly *v, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) poly_add(&w[i], &u[i], &v[i]);
}

void polyvec_sub(poly *w, const poly *u, const poly *v, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) poly_sub(&w[i], &u[i], &v[i]);
}

void polyvec_neg(poly *v, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) poly_neg(&v[i]);
}

void polyvec_shiftl(poly *v, uint32_t s, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) poly_shiftl(&v[i], s);
}

void polyvec_reduce_full(poly *v, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) poly_reduce_full(&v[i]);
}

uint32_t polyvec_exceeds_bound(const poly *v, uint32_t bound, uint32_t count) {
  uint32_t r = 0;
  // The results are merged with OR and no early exit, so the running time does not show which
  // polynomial exceeded the bound. An empty vector gives 0.
  for (uint32_t i = 0; i < count; ++i) r |= poly_exceeds_bound(&v[i], bound);
  return r;
}

// The kernel gets only the first coefficient of each vector. That works because poly has no
// padding, so element i starts 256 * i words in.
void polyvec_pointwise_acc(poly *w, const poly *u, const poly *v, uint32_t count) {
  kernels().pointwise_acc(w->coeffs, u[0].coeffs, v[0].coeffs, count);
}

// No row stride is passed: A is laid out as rows of kMaxL polynomials, so row 1 starts at A[5]
// even in mode 0, where l is 2.
void polyvec_matrix_acc(poly *w, const poly *A, const poly *v, uint32_t rows, uint32_t count) {
  kernels().pointwise_acc_rows(w[0].coeffs, A[0].coeffs, v[0].coeffs, rows, count);
}

void polyvec_power2round(poly *t1, poly *t0, const poly *t, uint32_t count) {
  const Kernels &kern = kernels();
  for (uint32_t i = 0; i < count; ++i) kern.power2round(t1[i].coeffs, t0[i].coeffs, t[i].coeffs);
}

void polyvec_decompose(poly *w1, poly *w0, const poly *w, uint32_t count) {
  const Kernels &kern = kernels();
  for (uint32_t i = 0; i < count; ++i) kern.decompose(w1[i].coeffs, w0[i].coeffs, w[i].coeffs);
}

void polyvec_high_parts(poly *w1, const poly *w, uint32_t count) {
  const Kernels &kern = kernels();
  for (uint32_t i = 0; i < count; ++i) kern.high_parts(w1[i].coeffs, w[i].coeffs);
}

uint32_t polyvec_low_parts_fail(poly *u, const poly *w, const poly *w1, uint32_t bound,
                                uint32_t count) {
  const Kernels &kern = kernels();
  uint32_t fail = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // The kernel call stands on the right of |=, so it still runs for later polynomials after one
    // has failed, and u is processed for the whole count.
    fail |= kern.low_parts_fail(u[i].coeffs, w[i].coeffs, w1[i].coeffs, bound);
  }
  return fail;
}

uint32_t polyvec_make_hint(poly *h, const poly *a, const poly *b, uint32_t count) {
  const Kernels &kern = kernels();
  uint32_t ones = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // The total is taken over the whole vector because pack_sig stores the hint positions of all k
    // polynomials in one shared area of omega bytes.
    ones += kern.make_hint(h[i].coeffs, a[i].coeffs, b[i].coeffs);
  }
  return ones;
}

void polyvec_use_hint(poly *w, const poly *a, const poly *h, uint32_t count) {
  const Kernels &kern = kernels();
  for (uint32_t i = 0; i < count; ++i) kern.use_hint(w[i].coeffs, a[i].coeffs, h[i].coeffs);
}

}  // namespace dilithium
