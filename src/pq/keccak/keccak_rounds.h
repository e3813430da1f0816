// keccak_rounds.h - the rounds of Keccak-f[1600], written once for any lane
// type: a 64-bit integer (one state) or a vector of 64-bit integers (one state
// per element). Included by the sources that instantiate it; the SIMD source
// includes it after switching its instruction set on.
#ifndef JVOP_PQ_KECCAK_KECCAK_ROUNDS_H
#define JVOP_PQ_KECCAK_KECCAK_ROUNDS_H

#include <cstdint>
#include <utility>

#include "pq/keccak/keccak_internal.h"

namespace jvop::keccak {

// rho_pi_table: rho[i] is the rotation of lane i (= x + 5y) in the rho step
// (FIPS 202, Algorithm 2) and pi_src[i] the lane that the pi step moves to
// position i (Algorithm 3: A'[x, y] = A[x + 3y, x]).
struct rho_pi_table {
  unsigned rho[25];
  unsigned pi_src[25];
};

constexpr rho_pi_table make_rho_pi_table() {
  rho_pi_table t{};
  unsigned x = 1, y = 0;
  for (unsigned k = 0; k < 24; ++k) {
    t.rho[x + 5 * y] = (k + 1) * (k + 2) / 2 % 64;
    const unsigned next_y = (2 * x + 3 * y) % 5;
    x = y;
    y = next_y;
  }
  for (unsigned yy = 0; yy < 5; ++yy) {
    for (unsigned xx = 0; xx < 5; ++xx) t.pi_src[xx + 5 * yy] = (xx + 3 * yy) % 5 + 5 * xx;
  }
  return t;
}

inline constexpr rho_pi_table kRhoPi = make_rho_pi_table();

// The table is a permutation of the lanes, every rotation but lane 0's is
// distinct and non-zero, and it agrees with FIPS 202's Table 2 where the
// walk of the rho step starts, turns and ends.
constexpr bool rho_pi_table_ok(const rho_pi_table &t) {
  bool seen_src[25] = {}, seen_rho[64] = {};
  for (unsigned i = 0; i < 25; ++i) {
    if (t.pi_src[i] >= 25 || seen_src[t.pi_src[i]] || t.rho[i] >= 64 || seen_rho[t.rho[i]]) {
      return false;
    }
    seen_src[t.pi_src[i]] = true;
    seen_rho[t.rho[i]] = true;
  }
  return t.rho[0] == 0 && t.rho[1] == 1 && t.rho[10] == 3 && t.rho[7] == 6 && t.rho[24] == 14 &&
         t.rho[2] == 62 && t.pi_src[1] == 6 && t.pi_src[5] == 3 && t.pi_src[20] == 2 && t.pi_src[24] == 21;
}
static_assert(rho_pi_table_ok(kRhoPi));

// Ops supplies, for lane type L: rol<n>(x) (0 <= n < 64), andn(a, b) = ~a & b
// and xor_rc(x, c), x with the 64-bit constant c xored into every element.

#define JVOP_KECCAK_INLINE __attribute__((always_inline)) inline

using seq5 = std::make_integer_sequence<unsigned, 5>;

// plane computes output plane y of one round: rho and pi gather its five
// lanes B from A (theta's D applied on the way), chi mixes them.
template <class Ops, unsigned Y, class L, unsigned... X>
JVOP_KECCAK_INLINE void plane(const L *A, const L *D, L *E, std::integer_sequence<unsigned, X...>) {
  const L B[5] = {Ops::template rol<kRhoPi.rho[kRhoPi.pi_src[X + 5 * Y]]>(
      A[kRhoPi.pi_src[X + 5 * Y]] ^ D[kRhoPi.pi_src[X + 5 * Y] % 5])...};
  ((E[X + 5 * Y] = B[X] ^ Ops::andn(B[(X + 1) % 5], B[(X + 2) % 5])), ...);
}

// round is one round from A to E with round constant rc.
template <class Ops, class L, unsigned... I>
JVOP_KECCAK_INLINE void round(const L *A, L *E, uint64_t rc, std::integer_sequence<unsigned, I...>) {
  const L C[5] = {(A[I] ^ A[I + 5] ^ A[I + 10] ^ A[I + 15] ^ A[I + 20])...};
  const L D[5] = {(C[(I + 4) % 5] ^ Ops::template rol<1>(C[(I + 1) % 5]))...};
  (plane<Ops, I>(A, D, E, seq5{}), ...);
  E[0] = Ops::xor_rc(E[0], rc);
}

// permute applies the 24 rounds to A, two per pass (A to E and back), so no
// lanes are copied between rounds.
template <class Ops, class L>
JVOP_KECCAK_INLINE void permute(L *A) {
  L E[25];
  for (unsigned r = 0; r < 24; r += 2) {
    round<Ops>(A, E, kRoundConstants.v[r], seq5{});
    round<Ops>(E, A, kRoundConstants.v[r + 1], seq5{});
  }
}

}  // namespace jvop::keccak

#endif  // JVOP_PQ_KECCAK_KECCAK_ROUNDS_H
