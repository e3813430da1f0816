// rounding.h - splitting coefficients into high and low parts, and hints.
//
// The conditional corrections (add a constant when negative) use masks built
// from the sign bit, not branches, since the inputs are secret during key
// generation and signing. The functions are inline so that the vector loops
// over them can be unrolled and vectorised.
#ifndef JVOP_PQ_DILITHIUM_ROUNDING_H
#define JVOP_PQ_DILITHIUM_ROUNDING_H

#include <cstdint>

#include "pq/dilithium/params.h"
#include "pq/dilithium/reduce.h"

namespace dilithium {
namespace detail {

// sign_mask returns all ones when t is negative as a signed 32-bit value.
inline uint32_t sign_mask(uint32_t t) {
  return static_cast<uint32_t>(static_cast<int32_t>(t) >> 31);
}

}  // namespace detail

// power2round splits a in [0, q) as a = a1 * 2^14 + r with r in
// [-8191, 8192]: it returns a1 in [0, 511] and sets *a0 = q + r.
inline uint32_t power2round(uint32_t a, uint32_t *a0) {
  constexpr uint32_t kHalf = 1u << (kD - 1);  // 8192
  uint32_t t = a & ((1u << kD) - 1);
  t -= kHalf + 1;
  t += detail::sign_mask(t) & (1u << kD);
  t -= kHalf - 1;  // t in [-8191, 8192], congruent to a mod 2^14
  *a0 = kQ + t;
  return (a - t) >> kD;
}

// decompose splits a in [0, q) as a = m * alpha + r with alpha = 523776 and r
// in [-261887, 261888]. It returns the high part m mod 16 in [0, 15] and sets
// *a0 = q + r, except that for m = 16 (a - r = q - 1) the low part is r - 1
// and the high part 0, so that q - 1 decomposes to (0, -1).
inline uint32_t decompose(uint32_t a, uint32_t *a0) {
  // 2^19 = 2^9 (mod alpha), so t is congruent to a modulo alpha.
  uint32_t t = (a & 0x7FFFF) + ((a >> 19) << 9);
  t -= kGamma2 + 1;
  t += detail::sign_mask(t) & kAlpha;
  t -= kGamma2 - 1;  // t in [-261887, 261888]
  a -= t;            // m * alpha with 0 <= m <= 16
  // m * alpha >> 19 is m - 1 for m >= 1; u corrects the case m = 0.
  const uint32_t u = (a - 1) >> 31;
  const uint32_t a1 = (a >> 19) + 1 - u;
  *a0 = kQ + t - (a1 >> 4);
  return a1 & 15;
}

// make_hint returns 1 when the high part of a differs from the high part of
// reduce_full(a + b), else 0.
inline uint32_t make_hint(uint32_t a, uint32_t b) {
  uint32_t low;
  const uint32_t high_a = decompose(a, &low);
  return high_a != decompose(reduce_full(a + b), &low) ? 1 : 0;
}

// use_hint returns the high part of a in [0, q), moved by one step (modulo
// 16) towards the side of its low part when hint is not 0. The step is
// computed, not branched on, so that the loop over a polynomial vectorises:
// 2 (h & up) - h is 1 up, -1 down and 0 without a hint.
inline uint32_t use_hint(uint32_t a, uint32_t hint) {
  uint32_t a0;
  const uint32_t a1 = decompose(a, &a0);
  const uint32_t h = hint != 0;
  const uint32_t up = (kQ - a0) >> 31;  // a0 > q: the low part is positive
  return (a1 + 2 * (h & up) - h) & 15;
}

}  // namespace dilithium

#endif  // JVOP_PQ_DILITHIUM_ROUNDING_H
