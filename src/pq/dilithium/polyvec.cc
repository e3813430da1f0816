// polyvec.cc - vector operations.
#include "pq/dilithium/polyvec.h"

#include "pq/dilithium/avx2.h"
#include "pq/dilithium/reduce.h"
#include "pq/dilithium/rounding.h"

namespace dilithium {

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
  for (uint32_t i = 0; i < count; ++i) r |= poly_exceeds_bound(&v[i], bound);
  return r;
}

// Each product is below 2q, so a sum of at most kMaxL of them fits easily;
// accumulating per coefficient gives the same words as summing whole
// products with poly_add.
void polyvec_pointwise_acc(poly *w, const poly *u, const poly *v,
                           uint32_t count) {
#ifdef JVOP_DILITHIUM_AVX2
  if (detail::have_avx2())
    return detail::pointwise_acc_avx2(w->coeffs, u[0].coeffs, v[0].coeffs, count);
#endif
  for (uint32_t j = 0; j < kN; ++j) {
    uint32_t acc = 0;
    for (uint32_t i = 0; i < count; ++i)
      acc += montgomery_reduce(static_cast<uint64_t>(u[i].coeffs[j]) *
                               v[i].coeffs[j]);
    w->coeffs[j] = reduce_partial(acc);
  }
}

void polyvec_power2round(poly *t1, poly *t0, const poly *t, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    for (uint32_t j = 0; j < kN; ++j)
      t1[i].coeffs[j] = power2round(t[i].coeffs[j], &t0[i].coeffs[j]);
}

void polyvec_decompose(poly *w1, poly *w0, const poly *w, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    for (uint32_t j = 0; j < kN; ++j)
      w1[i].coeffs[j] = decompose(w[i].coeffs[j], &w0[i].coeffs[j]);
}

uint32_t polyvec_make_hint(poly *h, const poly *a, const poly *b,
                           uint32_t count) {
  uint32_t ones = 0;
  for (uint32_t i = 0; i < count; ++i)
    for (uint32_t j = 0; j < kN; ++j) {
      h[i].coeffs[j] = make_hint(a[i].coeffs[j], b[i].coeffs[j]);
      ones += h[i].coeffs[j];
    }
  return ones;
}

void polyvec_use_hint(poly *w, const poly *a, const poly *h, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    for (uint32_t j = 0; j < kN; ++j)
      w[i].coeffs[j] = use_hint(a[i].coeffs[j], h[i].coeffs[j]);
}

}  // namespace dilithium
