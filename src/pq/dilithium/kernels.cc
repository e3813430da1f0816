// kernels.cc - the portable kernels and the choice of table.
#include "pq/dilithium/kernels.h"

#include "pq/dilithium/avx2.h"
#include "pq/dilithium/avx512.h"
#include "pq/dilithium/reduce.h"
#include "pq/dilithium/rounding.h"

namespace dilithium {
namespace detail {

void pointwise_portable(uint32_t c[kN], const uint32_t a[kN], const uint32_t b[kN]) {
  for (uint32_t i = 0; i < kN; ++i) c[i] = montgomery_reduce(static_cast<uint64_t>(a[i]) * b[i]);
}

namespace {

// The products are summed whole and reduced once: each is below q 2^32, so
// with count <= kMaxL the sum stays below 2^58 and its Montgomery reduction
// (the sum times 2^-32, plus less than q) below 2^32, where reduce_partial
// applies.
template <uint32_t kCount>
void pointwise_acc_of(uint32_t w[kN], const uint32_t *u, const uint32_t *v) {
  for (uint32_t j = 0; j < kN; ++j) {
    uint64_t acc = 0;
    for (uint32_t i = 0; i < kCount; ++i)
      acc += static_cast<uint64_t>(u[i * kN + j]) * v[i * kN + j];
    w[j] = reduce_partial(montgomery_reduce(acc));
  }
}

}  // namespace

// A loop of a fixed count is unrolled into one chain of products per
// coefficient (about twice as fast as the loop over a count known only at
// run time), so each count of the modes has its own.
void pointwise_acc_portable(uint32_t w[kN], const uint32_t *u, const uint32_t *v, uint32_t count) {
  static_assert(kMaxL == 5);
  switch (count) {
    case 1: return pointwise_acc_of<1>(w, u, v);
    case 2: return pointwise_acc_of<2>(w, u, v);
    case 3: return pointwise_acc_of<3>(w, u, v);
    case 4: return pointwise_acc_of<4>(w, u, v);
    default: return pointwise_acc_of<5>(w, u, v);
  }
}

void pointwise_acc_rows_portable(uint32_t *w, const uint32_t *u, const uint32_t *v, uint32_t rows,
                                 uint32_t count) {
  for (uint32_t r = 0; r < rows; ++r)
    pointwise_acc_portable(w + r * kN, u + r * kMaxL * kN, v, count);
}

void reduce_full_portable(uint32_t a[kN]) {
  for (uint32_t i = 0; i < kN; ++i) a[i] = reduce_full(a[i]);
}

void power2round_portable(uint32_t a1[kN], uint32_t a0[kN], const uint32_t a[kN]) {
  for (uint32_t i = 0; i < kN; ++i) a1[i] = power2round(a[i], &a0[i]);
}

void decompose_portable(uint32_t a1[kN], uint32_t a0[kN], const uint32_t a[kN]) {
  for (uint32_t i = 0; i < kN; ++i) a1[i] = decompose(a[i], &a0[i]);
}

void high_parts_portable(uint32_t a1[kN], const uint32_t a[kN]) {
  uint32_t low;
  for (uint32_t i = 0; i < kN; ++i) a1[i] = decompose(reduce_full(a[i]), &low);
}

namespace {

// centred_at_least is 1 when a in [0, q) has a centred absolute value of at
// least bound, computed without a branch.
inline uint32_t centred_at_least(uint32_t a, uint32_t bound) {
  constexpr int32_t kHalf = (kQ - 1) / 2;  // 4190208
  int32_t t = kHalf - static_cast<int32_t>(a);
  t ^= t >> 31;
  t = kHalf - t;
  // t >= bound exactly when bound - 1 - t is negative (both below 2^31).
  return static_cast<uint32_t>(static_cast<int32_t>(bound) - 1 - t) >> 31;
}

}  // namespace

uint32_t low_parts_fail_portable(uint32_t u[kN], const uint32_t w[kN], const uint32_t w1[kN],
                                 uint32_t bound) {
  uint32_t fail = 0;
  for (uint32_t i = 0; i < kN; ++i) {
    u[i] = w[i] + 2 * kQ - u[i];
    uint32_t r0;
    const uint32_t r1 = decompose(reduce_full(u[i]), &r0);
    fail |= centred_at_least(reduce_full(r0), bound) | ((r1 ^ w1[i]) != 0);
  }
  return fail;
}

uint32_t make_hint_portable(uint32_t h[kN], const uint32_t a[kN], const uint32_t b[kN]) {
  uint32_t ones = 0;
  for (uint32_t i = 0; i < kN; ++i) {
    h[i] = make_hint(a[i], b[i]);
    ones += h[i];
  }
  return ones;
}

void use_hint_portable(uint32_t w[kN], const uint32_t a[kN], const uint32_t h[kN]) {
  for (uint32_t i = 0; i < kN; ++i) w[i] = use_hint(a[i], h[i]);
}

uint32_t exceeds_bound_portable(const uint32_t a[kN], uint32_t bound) {
  // Every coefficient is tested, without a branch: during signing the
  // coefficients are secret, and stopping at the first one over the bound
  // would tell where it lies. Only the caller's decision is public.
  uint32_t over = 0;
  for (uint32_t i = 0; i < kN; ++i) over |= centred_at_least(a[i], bound);
  return over;
}

}  // namespace detail

namespace {

constexpr Kernels kPortable = {
    detail::ntt_portable,
    detail::invntt_portable,
    detail::pointwise_portable,
    detail::pointwise_acc_portable,
    detail::pointwise_acc_rows_portable,
    detail::reduce_full_portable,
    detail::power2round_portable,
    detail::decompose_portable,
    detail::high_parts_portable,
    detail::low_parts_fail_portable,
    detail::make_hint_portable,
    detail::use_hint_portable,
    detail::w1_pack_portable,
    detail::exceeds_bound_portable,
    detail::rej_uniform_portable,
    detail::rej_eta_portable,
    detail::rej_gamma1_portable,
};

}  // namespace

const Kernels &kernels_for(jvop::pq_isa isa) {
#ifdef JVOP_DILITHIUM_AVX2
  if (isa == jvop::pq_isa::avx512 && jvop::pq_isa_available(jvop::pq_isa::avx512)) {
    return detail::avx512_kernels();
  }
  if (isa != jvop::pq_isa::portable && jvop::pq_isa_available(jvop::pq_isa::avx2)) {
    return detail::kAvx2Kernels;
  }
#else
  (void)isa;
#endif
  return kPortable;
}

const Kernels &kernels() {
  static const Kernels &active = kernels_for(jvop::pq_isa_active());
  return active;
}

}  // namespace dilithium
