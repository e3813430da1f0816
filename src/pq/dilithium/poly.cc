// poly.cc - coefficient-wise polynomial operations.
#include "pq/dilithium/poly.h"

#include "pq/dilithium/avx2.h"
#include "pq/dilithium/ntt.h"
#include "pq/dilithium/reduce.h"

namespace dilithium {

void poly_add(poly *c, const poly *a, const poly *b) {
  for (uint32_t i = 0; i < kN; ++i) c->coeffs[i] = a->coeffs[i] + b->coeffs[i];
}

void poly_sub(poly *c, const poly *a, const poly *b) {
  for (uint32_t i = 0; i < kN; ++i)
    c->coeffs[i] = a->coeffs[i] + 2 * kQ - b->coeffs[i];
}

void poly_neg(poly *a) {
  for (uint32_t i = 0; i < kN; ++i) a->coeffs[i] = 2 * kQ - a->coeffs[i];
}

void poly_shiftl(poly *a, uint32_t s) {
  for (uint32_t i = 0; i < kN; ++i) a->coeffs[i] <<= s;
}

void poly_pointwise(poly *c, const poly *a, const poly *b) {
#ifdef JVOP_DILITHIUM_AVX2
  if (detail::have_avx2()) return detail::pointwise_avx2(c->coeffs, a->coeffs, b->coeffs);
#endif
  for (uint32_t i = 0; i < kN; ++i)
    c->coeffs[i] =
        montgomery_reduce(static_cast<uint64_t>(a->coeffs[i]) * b->coeffs[i]);
}

void poly_ntt(poly *a) { ntt(a->coeffs); }

void poly_invntt(poly *a) { invntt(a->coeffs); }

void poly_reduce_full(poly *a) {
  for (uint32_t i = 0; i < kN; ++i) a->coeffs[i] = reduce_full(a->coeffs[i]);
}

uint32_t poly_exceeds_bound(const poly *a, uint32_t bound) {
  constexpr int32_t kHalf = (kQ - 1) / 2;  // 4190208
  // Every coefficient is tested, without a branch: during signing the
  // coefficients are secret, and stopping at the first one over the bound
  // would tell where it lies. Only the caller's decision is public.
  uint32_t over = 0;
  for (uint32_t i = 0; i < kN; ++i) {
    // |centred value| of a coefficient in [0, q), branch-free.
    int32_t t = kHalf - static_cast<int32_t>(a->coeffs[i]);
    t ^= t >> 31;
    t = kHalf - t;
    // t >= bound exactly when bound - 1 - t is negative (both below 2^31).
    over |= static_cast<uint32_t>(static_cast<int32_t>(bound) - 1 - t) >> 31;
  }
  return over;
}

}  // namespace dilithium
