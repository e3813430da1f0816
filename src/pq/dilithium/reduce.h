// reduce.h - reductions modulo q = 8380417 on unsigned 32-bit words.
#ifndef JVOP_PQ_DILITHIUM_REDUCE_H
#define JVOP_PQ_DILITHIUM_REDUCE_H

#include <cstdint>

#include "pq/dilithium/params.h"

namespace dilithium {

inline constexpr uint32_t kQinv = 4236238847u;  // -q^-1 mod 2^32
static_assert(static_cast<uint32_t>(kQ * kQinv) == 0xFFFFFFFFu);

// montgomery_reduce returns a value congruent to a * 2^-32 mod q; it is below
// 2q whenever a < q * 2^32.
inline uint32_t montgomery_reduce(uint64_t a) {
  const uint32_t t = static_cast<uint32_t>(a) * kQinv;
  return static_cast<uint32_t>((a + static_cast<uint64_t>(t) * kQ) >> 32);
}

// reduce_partial returns a value congruent to a and below 12574209 (< 2q) for
// every 32-bit a, using 2^23 = 2^13 - 1 (mod q).
inline constexpr uint32_t reduce_partial(uint32_t a) { return (a & 0x7FFFFF) + (a >> 23) * 8191; }
static_assert(reduce_partial(0xFFFFFFFFu) == 12574208 && 12574208 < 2 * kQ);

// reduce_full returns the representative of a in [0, q), without a
// data-dependent branch.
inline constexpr uint32_t reduce_full(uint32_t a) {
  uint32_t r = reduce_partial(a) - kQ;
  r += static_cast<uint32_t>(static_cast<int32_t>(r) >> 31) & kQ;
  return r;
}
static_assert(reduce_full(0xFFFFFFFFu) == 4193791);  // (2^32 - 1) mod q

}  // namespace dilithium

#endif  // JVOP_PQ_DILITHIUM_REDUCE_H
