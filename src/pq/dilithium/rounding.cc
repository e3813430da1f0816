// rounding.cc - power2round, decompose and the hint functions.
//
// The conditional corrections (add a constant when negative) use masks built
// from the sign bit, not branches, since the inputs are secret during key
// generation and signing.
#include "pq/dilithium/rounding.h"

#include "pq/dilithium/reduce.h"

namespace dilithium {
namespace {

// sign_mask returns all ones when t is negative as a signed 32-bit value.
inline uint32_t sign_mask(uint32_t t) {
  return static_cast<uint32_t>(static_cast<int32_t>(t) >> 31);
}

}  // namespace

uint32_t power2round(uint32_t a, uint32_t *a0) {
  constexpr uint32_t kHalf = 1u << (kD - 1);  // 8192
  uint32_t t = a & ((1u << kD) - 1);
  t -= kHalf + 1;
  t += sign_mask(t) & (1u << kD);
  t -= kHalf - 1;  // t in [-8191, 8192], congruent to a mod 2^14
  *a0 = kQ + t;
  return (a - t) >> kD;
}

uint32_t decompose(uint32_t a, uint32_t *a0) {
  // 2^19 = 2^9 (mod alpha), so t is congruent to a modulo alpha.
  uint32_t t = (a & 0x7FFFF) + ((a >> 19) << 9);
  t -= kGamma2 + 1;
  t += sign_mask(t) & kAlpha;
  t -= kGamma2 - 1;  // t in [-261887, 261888]
  a -= t;            // m * alpha with 0 <= m <= 16
  // m * alpha >> 19 is m - 1 for m >= 1; u corrects the case m = 0.
  const uint32_t u = (a - 1) >> 31;
  const uint32_t a1 = (a >> 19) + 1 - u;
  *a0 = kQ + t - (a1 >> 4);
  return a1 & 15;
}

uint32_t make_hint(uint32_t a, uint32_t b) {
  uint32_t low;
  return decompose(a, &low) != decompose(reduce_full(a + b), &low) ? 1 : 0;
}

uint32_t use_hint(uint32_t a, uint32_t hint) {
  uint32_t a0;
  const uint32_t a1 = decompose(a, &a0);
  if (hint == 0) return a1;
  if (a0 > kQ) return (a1 + 1) & 15;
  return (a1 - 1) & 15;
}

}  // namespace dilithium
