// reduce.h - modular reduction for q = 7681 on unsigned integers.
//
// Coefficients are kept only partially reduced (below 2^14 after a Barrett or
// Montgomery step); kyber_freeze gives the canonical representative. These
// are the reductions of the unsigned reference arithmetic (ntt.h,
// polyvec.h); the KEM runs on the signed 16-bit kernels (kernels.h).
#ifndef JVOP_PQ_KYBER_REDUCE_H
#define JVOP_PQ_KYBER_REDUCE_H

#include <cstdint>

#include "pq/kyber/params.h"

inline constexpr uint32_t kKyberMontBits = 18;  // Montgomery radix 2^18
inline constexpr uint32_t kKyberQinv = 7679;    // -q^-1 mod 2^18
static_assert((kKyberQ * kKyberQinv + 1) % (1u << kKyberMontBits) == 0);

// kyber_montgomery_reduce returns floor((a + u*q) / 2^18) with
// u = a * 7679 mod 2^18: congruent to a * 2^-18 mod q and below 2^14 for every
// a below 2^31. All arithmetic fits in 32 bits.
inline uint16_t kyber_montgomery_reduce(uint32_t a) {
  uint32_t u = (a * kKyberQinv) & ((1u << kKyberMontBits) - 1);
  u *= kKyberQ;
  a += u;
  return static_cast<uint16_t>(a >> kKyberMontBits);
}

// kyber_barrett_reduce returns a - floor(a / 2^13) * q, congruent to a and in
// [0, 11768].
inline uint16_t kyber_barrett_reduce(uint16_t a) {
  uint32_t u = a >> 13;
  u *= kKyberQ;
  return static_cast<uint16_t>(a - u);
}

// kyber_freeze returns the canonical value of a in [0, q) without a
// data-dependent branch.
inline uint16_t kyber_freeze(uint16_t a) {
  const uint16_t r = kyber_barrett_reduce(a);
  const uint16_t m = static_cast<uint16_t>(r - kKyberQ);
  // All ones when r < q, i.e. when r - q wrapped below zero.
  const uint16_t c = static_cast<uint16_t>(static_cast<int16_t>(m) >> 15);
  return static_cast<uint16_t>(m ^ ((r ^ m) & c));
}

#endif  // JVOP_PQ_KYBER_REDUCE_H
