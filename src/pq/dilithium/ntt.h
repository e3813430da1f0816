// ntt.h - the number-theoretic transform of Z_q[X]/(X^256 + 1), q = 8380417.
//
// The twiddle tables are generated at compile time from zeta = 1753, a
// primitive 512th root of unity modulo q, and held in Montgomery form (times
// 2^32 mod q) so that one montgomery_reduce of a product with an entry is a
// plain multiplication by the power of zeta.
#ifndef JVOP_PQ_DILITHIUM_NTT_H
#define JVOP_PQ_DILITHIUM_NTT_H

#include <array>
#include <cstdint>

#include "pq/dilithium/params.h"

namespace dilithium {
namespace detail {

inline constexpr uint32_t kRootOfUnity = 1753;
inline constexpr uint64_t kMont = (uint64_t{1} << 32) % kQ;  // 2^32 mod q

constexpr uint32_t pow_mod(uint64_t base, uint32_t exp) {
  uint64_t r = 1;
  base %= kQ;
  while (exp != 0) {
    if (exp & 1) r = r * base % kQ;
    base = base * base % kQ;
    exp >>= 1;
  }
  return static_cast<uint32_t>(r);
}

constexpr uint32_t brv8(uint32_t i) {
  uint32_t r = 0;
  for (int b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
  return r;
}

constexpr std::array<uint32_t, kN> make_zetas() {
  std::array<uint32_t, kN> z{};
  for (uint32_t i = 1; i < kN; ++i)
    z[i] = static_cast<uint32_t>(pow_mod(kRootOfUnity, brv8(i)) * kMont % kQ);
  return z;
}

constexpr std::array<uint32_t, kN> make_zetas_inv() {
  std::array<uint32_t, kN> z{};
  for (uint32_t i = 0; i + 1 < kN; ++i)
    z[i] = static_cast<uint32_t>(pow_mod(kRootOfUnity, 511 - brv8(i)) * kMont % kQ);
  return z;
}

static_assert(pow_mod(kRootOfUnity, 256) == kQ - 1);  // order exactly 512

}  // namespace detail

// zetas[i] = 2^32 * zeta^brv8(i) mod q for 1 <= i <= 255 (zetas[0] unused).
inline constexpr std::array<uint32_t, kN> zetas = detail::make_zetas();
// zetas_inv[i] = 2^32 * zeta^(511 - brv8(i)) mod q for 0 <= i <= 254
// (zetas_inv[255] unused).
inline constexpr std::array<uint32_t, kN> zetas_inv = detail::make_zetas_inv();

static_assert(zetas[0] == 0 && zetas[1] == 25847 && zetas[2] == 5771523 && zetas[3] == 7861508 &&
              zetas[4] == 237124 && zetas[5] == 7602457 && zetas[6] == 7504169 &&
              zetas[7] == 466468 && zetas[255] == 1976782);
static_assert(zetas_inv[0] == 6403635 && zetas_inv[1] == 846154 && zetas_inv[2] == 6979993 &&
              zetas_inv[3] == 4442679 && zetas_inv[4] == 1362209 && zetas_inv[5] == 48306 &&
              zetas_inv[6] == 4460757 && zetas_inv[7] == 554416 && zetas_inv[254] == 8354570 &&
              zetas_inv[255] == 0);

// The last step of invntt multiplies by montgomery_reduce(kInvNttFactor * x)
// = x * 2^32 / 256 mod q, so that a pointwise product (times 2^-32) comes out
// of the inverse transform without any Montgomery factor.
inline constexpr uint32_t kInvNttFactor = 41978;
static_assert(kInvNttFactor ==
              detail::pow_mod(2, 64) * uint64_t{detail::pow_mod(256, kQ - 2)} % kQ);

// The last layer of invntt folds that step in: its sums are multiplied by
// kInvNttFactor and its differences, instead of by zetas_inv[254] and then
// by kInvNttFactor, by their Montgomery product kInvNttLastTwiddle, one
// product per coefficient either way.
inline constexpr uint32_t kInvNttLastTwiddle = 3975713;
static_assert(kInvNttLastTwiddle == uint64_t{kInvNttFactor} * zetas_inv[254] % kQ *
                                        detail::pow_mod(detail::pow_mod(2, 32), kQ - 2) % kQ);

// ntt transforms p in place (eight layers, no reduction between them): inputs
// below 2q give outputs below 18q, in bit-reversed order.
void ntt(uint32_t p[kN]);
// invntt inverts ntt and multiplies by 2^32 (mod q): inputs below 2q give
// outputs below 2q.
void invntt(uint32_t p[kN]);

}  // namespace dilithium

#endif  // JVOP_PQ_DILITHIUM_NTT_H
