// kernels.h - the hot loops of the Dilithium code, one table per
// instruction-set path.
//
// Every kernel works on whole polynomials (arrays of kN words) or on one
// sampler buffer. The portable table is the reference; a SIMD table replaces
// entries with forms that give the very same words for every input in the
// stated ranges, so keys and signatures do not depend on the path. The
// scheme code reaches the kernels only through the functions of poly.h,
// polyvec.h and sampling.h, which call kernels(); tests compare the tables
// of all paths word for word through kernels_for.
#ifndef JVOP_PQ_DILITHIUM_KERNELS_H
#define JVOP_PQ_DILITHIUM_KERNELS_H

#include <cstdint>

#include "pq/dilithium/params.h"
#include "pq/isa.h"

namespace dilithium {

struct Kernels {
  // ntt: forward transform in place, inputs below 2q, outputs below 18q.
  void (*ntt)(uint32_t p[kN]);
  // invntt: inverse transform times 2^32 in place, inputs and outputs below
  // 2q.
  void (*invntt)(uint32_t p[kN]);
  // pointwise: c[i] = montgomery_reduce(a[i] * b[i]); c may alias a or b.
  void (*pointwise)(uint32_t c[kN], const uint32_t a[kN], const uint32_t b[kN]);
  // pointwise_acc: w[j] = reduce_partial(montgomery_reduce(sum over i <
  // count of u_i[j] v_i[j])), the polynomials u_i and v_i kN words apart;
  // 1 <= count <= kMaxL, each product below q 2^32.
  void (*pointwise_acc)(uint32_t w[kN], const uint32_t *u, const uint32_t *v, uint32_t count);
  // pointwise_acc_rows: pointwise_acc(w + r kN, u + r kMaxL kN, v, count)
  // for every row r < rows (1 <= rows <= kMaxK): the rows of a matrix, kMaxL
  // polynomials apart, times one vector.
  void (*pointwise_acc_rows)(uint32_t *w, const uint32_t *u, const uint32_t *v, uint32_t rows,
                             uint32_t count);
  // reduce_full: a[i] = reduce_full(a[i]) for any 32-bit words.
  void (*reduce_full)(uint32_t a[kN]);
  // power2round: a1[i] = power2round(a[i], &a0[i]) for a[i] in [0, q).
  void (*power2round)(uint32_t a1[kN], uint32_t a0[kN], const uint32_t a[kN]);
  // decompose: a1[i] = decompose(a[i], &a0[i]) for a[i] in [0, q).
  void (*decompose)(uint32_t a1[kN], uint32_t a0[kN], const uint32_t a[kN]);
  // high_parts: a1[i] = the high part of decompose(reduce_full(a[i])) for
  // any 32-bit words.
  void (*high_parts)(uint32_t a1[kN], const uint32_t a[kN]);
  // low_parts_fail first sets u[i] = w[i] + 2q - u[i] (poly_sub; w[i], u[i]
  // below 2q). Then, with (r1, r0) = decompose(reduce_full(u[i])), it
  // returns 1 when some r1 differs from w1[i] or reduce_full(r0) has a
  // centred absolute value of at least bound (1 <= bound < 2^31), else 0;
  // every coefficient is read.
  uint32_t (*low_parts_fail)(uint32_t u[kN], const uint32_t w[kN], const uint32_t w1[kN],
                             uint32_t bound);
  // make_hint: h[i] = make_hint(a[i], b[i]) for a[i] in [0, q) and a[i] + b[i]
  // below 2^32; returns the number of ones.
  uint32_t (*make_hint)(uint32_t h[kN], const uint32_t a[kN], const uint32_t b[kN]);
  // use_hint: w[i] = use_hint(a[i], h[i]) for a[i] in [0, q), h[i] 0 or 1.
  void (*use_hint)(uint32_t w[kN], const uint32_t a[kN], const uint32_t h[kN]);
  // w1_pack: r[i] = a[2i] | a[2i + 1] << 4 for a[j] in [0, 15], the packing
  // of polyw1_pack.
  void (*w1_pack)(uint8_t r[kPolyW1PackedBytes], const uint32_t a[kN]);
  // exceeds_bound: 1 when some a[i] in [0, q) has a centred absolute value of
  // at least bound (1 <= bound < 2^31), else 0; every coefficient is read.
  uint32_t (*exceeds_bound)(const uint32_t a[kN], uint32_t bound);
  // The rejection samplers of sampling.h, with the same contracts.
  uint32_t (*rej_uniform)(uint32_t *a, uint32_t len, const uint8_t *buf, uint32_t buflen);
  uint32_t (*rej_eta)(uint32_t *a, uint32_t len, const uint8_t *buf, uint32_t buflen, uint32_t eta);
  uint32_t (*rej_gamma1)(uint32_t *a, uint32_t len, const uint8_t *buf, uint32_t buflen);
};

// kernels_for returns the table of the widest path this build and processor
// have that is no wider than isa (the avx512 table is the AVX2 one with the
// transforms on 512-bit vectors). The portable table is always there.
const Kernels &kernels_for(jvop::pq_isa isa);

// kernels returns the table of the process's path, kernels_for(
// jvop::pq_isa_active()), looked up once.
const Kernels &kernels();

namespace detail {

// The portable kernels (the entries of the portable table).
void ntt_portable(uint32_t p[kN]);
void invntt_portable(uint32_t p[kN]);
void pointwise_portable(uint32_t c[kN], const uint32_t a[kN], const uint32_t b[kN]);
void pointwise_acc_portable(uint32_t w[kN], const uint32_t *u, const uint32_t *v, uint32_t count);
void pointwise_acc_rows_portable(uint32_t *w, const uint32_t *u, const uint32_t *v, uint32_t rows,
                                 uint32_t count);
void reduce_full_portable(uint32_t a[kN]);
void power2round_portable(uint32_t a1[kN], uint32_t a0[kN], const uint32_t a[kN]);
void decompose_portable(uint32_t a1[kN], uint32_t a0[kN], const uint32_t a[kN]);
void high_parts_portable(uint32_t a1[kN], const uint32_t a[kN]);
uint32_t low_parts_fail_portable(uint32_t u[kN], const uint32_t w[kN], const uint32_t w1[kN],
                                 uint32_t bound);
uint32_t make_hint_portable(uint32_t h[kN], const uint32_t a[kN], const uint32_t b[kN]);
void use_hint_portable(uint32_t w[kN], const uint32_t a[kN], const uint32_t h[kN]);
void w1_pack_portable(uint8_t r[kPolyW1PackedBytes], const uint32_t a[kN]);
uint32_t exceeds_bound_portable(const uint32_t a[kN], uint32_t bound);
uint32_t rej_uniform_portable(uint32_t *a, uint32_t len, const uint8_t *buf, uint32_t buflen);
uint32_t rej_eta_portable(uint32_t *a, uint32_t len, const uint8_t *buf, uint32_t buflen,
                          uint32_t eta);
uint32_t rej_gamma1_portable(uint32_t *a, uint32_t len, const uint8_t *buf, uint32_t buflen);

}  // namespace detail
}  // namespace dilithium

#endif  // JVOP_PQ_DILITHIUM_KERNELS_H
