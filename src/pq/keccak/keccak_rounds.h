// keccak_rounds.h - the rounds of Keccak-f[1600], written once for any lane
// type: a 64-bit integer (one state) or a vector of 64-bit integers (one state
// per element). Included by the sources that instantiate it; the SIMD source
// includes it after switching its instruction set on.
#ifndef JVOP_PQ_KECCAK_KECCAK_ROUNDS_H
#define JVOP_PQ_KECCAK_KECCAK_ROUNDS_H

#include <bit>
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
         t.rho[2] == 62 && t.pi_src[1] == 6 && t.pi_src[5] == 3 && t.pi_src[20] == 2 &&
         t.pi_src[24] == 21;
}
static_assert(rho_pi_table_ok(kRhoPi));

// Lane complementing: a scalar permutation keeps the lanes of kComplemented
// inverted while it runs. chi's "~b & c" then mostly becomes one AND or OR of
// the stored values (~b & c == ~(b | ~c)), which leaves 8 NOTs per round
// instead of 25; vectors have a one-instruction and-not and need none of it.
// The set is one that each round maps to itself.
inline constexpr bool kComplemented[25] = {0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1,
                                           0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0};

// Ops supplies, for lane type L: kComplement (whether lanes are carried
// complemented), rol<n>(x) (0 <= n < 64), andn(a, b) = ~a & b and
// xor_rc(x, c), x with the 64-bit constant c xored into every element.
// A lane type with three-input instructions may also supply
// xor_andn(a, b, c) = a ^ (~b & c) and xor3(a, b, c) = a ^ b ^ c; without
// them the body composes the two-input forms (see fused_ops below).

#define JVOP_KECCAK_INLINE __attribute__((always_inline)) inline

// int_ops: the ops on one state in 64-bit integers, its lanes carried
// complemented or not. Source is a type of the including source's own, of
// internal linkage, so that, as with the vector ops, the rounds a source
// instantiates on them are its own, built for its instruction set, and
// shared with no other source.
template <bool Complement, class Source>
struct int_ops {
  static constexpr bool kComplement = Complement;
  template <unsigned N>
  static JVOP_KECCAK_INLINE uint64_t rol(uint64_t x) {
    return std::rotl(x, static_cast<int>(N));
  }
  static JVOP_KECCAK_INLINE uint64_t andn(uint64_t a, uint64_t b) { return ~a & b; }
  static JVOP_KECCAK_INLINE uint64_t xor_rc(uint64_t x, uint64_t c) { return x ^ c; }
};

// has_xor_andn / has_xor3: whether Ops supplies the fused forms. With xor3
// the next round's parities are summed from the finished planes, three lanes
// per instruction, instead of lane by lane as the planes are produced.
template <class Ops, class L>
concept has_xor_andn = requires(L a) {
  { Ops::xor_andn(a, a, a) };
};
template <class Ops, class L>
concept has_xor3 = requires(L a) {
  { Ops::xor3(a, a, a) };
};

template <class Ops, class L>
JVOP_KECCAK_INLINE L xor_andn(L a, L b, L c) {
  if constexpr (has_xor_andn<Ops, L>) {
    return Ops::xor_andn(a, b, c);
  } else {
    return a ^ Ops::andn(b, c);
  }
}

template <class Ops>
constexpr bool complemented(unsigned lane) {
  return Ops::kComplement && kComplemented[lane];
}

// column_flip: whether the stored parity of column x is the complement of
// the true one (an odd number of its lanes are complemented).
template <class Ops>
constexpr bool column_flip(unsigned x) {
  bool f = false;
  for (unsigned y = 0; y < 5; ++y) f ^= complemented<Ops>(x + 5 * y);
  return f;
}

// d_flip: the same for theta's D[x] = C[x - 1] ^ rot(C[x + 1], 1).
template <class Ops>
constexpr bool d_flip(unsigned x) {
  return column_flip<Ops>((x + 4) % 5) != column_flip<Ops>((x + 1) % 5);
}

// b_flip: the same for lane x of output plane y after rho and pi.
template <class Ops>
constexpr bool b_flip(unsigned x, unsigned y) {
  const unsigned src = kRhoPi.pi_src[x + 5 * y];
  return complemented<Ops>(src) != d_flip<Ops>(src % 5);
}

// chi returns the stored form of b0 ^ (~b1 & b2) for output lane x + 5y
// from the stored forms of the b's, choosing the expression by which of them
// (and of the output) are complemented.
template <class Ops, unsigned X, unsigned Y, class L>
JVOP_KECCAK_INLINE L chi(L b0, L b1, L b2) {
  constexpr bool f1 = b_flip<Ops>((X + 1) % 5, Y), f2 = b_flip<Ops>((X + 2) % 5, Y);
  constexpr bool k = b_flip<Ops>(X, Y) != complemented<Ops>(X + 5 * Y);
  if constexpr (f1 && !f2) {
    return k ? ~(b0 ^ (b1 & b2)) : b0 ^ (b1 & b2);
  } else if constexpr (!f1 && f2) {
    return k ? b0 ^ (b1 | b2) : b0 ^ ~(b1 | b2);
  } else if constexpr (!f1 && !f2) {
    if constexpr (k) {
      return b0 ^ (b1 | ~b2);
    } else {
      return xor_andn<Ops>(b0, b1, b2);
    }
  } else {
    return k ? b0 ^ (~b1 | b2) : b0 ^ (b1 & ~b2);
  }
}

using seq5 = std::make_integer_sequence<unsigned, 5>;

// lane computes output lane x + 5y from the plane's B and adds it to the
// next round's parity N[x]; iota adds rc to lane 0.
template <class Ops, unsigned X, unsigned Y, class L>
JVOP_KECCAK_INLINE void lane(const L *B, L *E, L *N, uint64_t rc) {
  L e = chi<Ops, X, Y>(B[X], B[(X + 1) % 5], B[(X + 2) % 5]);
  if constexpr (X == 0 && Y == 0) e = Ops::xor_rc(e, rc);
  E[X + 5 * Y] = e;
  if constexpr (has_xor3<Ops, L>) {
    (void)N;
  } else if constexpr (Y == 0) {
    N[X] = e;
  } else {
    N[X] = N[X] ^ e;
  }
}

// plane computes output plane y of one round: rho and pi gather its five
// lanes B from A (theta's D applied on the way), chi mixes them and, in
// plane 0, iota adds the round constant rc. The column parities of the next
// round are summed into N as the lanes are produced, while they are still at
// hand.
template <class Ops, unsigned Y, class L, unsigned... X>
JVOP_KECCAK_INLINE void plane(const L *A, const L *D, L *E, L *N, uint64_t rc,
                              std::integer_sequence<unsigned, X...>) {
  const L B[5] = {Ops::template rol<kRhoPi.rho[kRhoPi.pi_src[X + 5 * Y]]>(
      A[kRhoPi.pi_src[X + 5 * Y]] ^ D[kRhoPi.pi_src[X + 5 * Y] % 5])...};
  (lane<Ops, X, Y>(B, E, N, rc), ...);
}

// round is one round from A, whose column parities are C, to E, whose
// parities it leaves in N.
template <class Ops, class L, unsigned... I>
JVOP_KECCAK_INLINE void round(const L *A, const L *C, L *E, L *N, uint64_t rc,
                              std::integer_sequence<unsigned, I...>) {
  const L D[5] = {(C[(I + 4) % 5] ^ Ops::template rol<1>(C[(I + 1) % 5]))...};
  (plane<Ops, I>(A, D, E, N, rc, seq5{}), ...);
  if constexpr (has_xor3<Ops, L>) {
    ((N[I] = Ops::xor3(Ops::xor3(E[I], E[I + 5], E[I + 10]), E[I + 15], E[I + 20])), ...);
  }
}

// parities sums the columns of A.
template <class L, unsigned... I>
JVOP_KECCAK_INLINE void parities(const L *A, L *C, std::integer_sequence<unsigned, I...>) {
  ((C[I] = A[I] ^ A[I + 5] ^ A[I + 10] ^ A[I + 15] ^ A[I + 20]), ...);
}

// complement_lanes switches A between the plain and the stored form.
template <class Ops, class L, unsigned... I>
JVOP_KECCAK_INLINE void complement_lanes(L *A, std::integer_sequence<unsigned, I...>) {
  ((A[I] = complemented<Ops>(I) ? ~A[I] : A[I]), ...);
}

template <class Ops, class L>
JVOP_KECCAK_INLINE void complement_lanes(L *A) {
  complement_lanes<Ops>(A, std::make_integer_sequence<unsigned, 25>{});
}

// rounds applies the 24 rounds to A in stored form, two per pass (A to E
// and back), so no lanes are copied between rounds.
template <class Ops, class L>
JVOP_KECCAK_INLINE void rounds(L *A) {
  L E[25], C[5], N[5];
  parities(A, C, seq5{});
  for (unsigned r = 0; r < 24; r += 2) {
    round<Ops>(A, C, E, N, kRoundConstants.v[r], seq5{});
    round<Ops>(E, N, A, C, kRoundConstants.v[r + 1], seq5{});
  }
}

// permute applies Keccak-f[1600] to A in plain form.
template <class Ops, class L>
JVOP_KECCAK_INLINE void permute(L *A) {
  complement_lanes<Ops>(A);
  rounds<Ops>(A);
  complement_lanes<Ops>(A);
}

// rounds_pair applies the 24 rounds to A (lanes of OpsA) and a (lanes of
// OpsB), both in stored form, a round of one then the same round of the
// other: two chains of unrelated instructions side by side, so that the
// processor runs one state's work in the gaps of the other's (vector rounds
// beside scalar ones keep both kinds of unit busy).
template <class OpsA, class OpsB, class LA, class LB>
JVOP_KECCAK_INLINE void rounds_pair(LA *A, LB *a) {
  LA E[25], C[5], N[5];
  LB e[25], c[5], n[5];
  parities(A, C, seq5{});
  parities(a, c, seq5{});
  for (unsigned r = 0; r < 24; r += 2) {
    round<OpsA>(A, C, E, N, kRoundConstants.v[r], seq5{});
    round<OpsB>(a, c, e, n, kRoundConstants.v[r], seq5{});
    round<OpsA>(E, N, A, C, kRoundConstants.v[r + 1], seq5{});
    round<OpsB>(e, n, a, c, kRoundConstants.v[r + 1], seq5{});
  }
}

// permute_pair applies Keccak-f[1600] to A and to a, in plain form.
template <class OpsA, class OpsB, class LA, class LB>
JVOP_KECCAK_INLINE void permute_pair(LA *A, LB *a) {
  complement_lanes<OpsA>(A);
  complement_lanes<OpsB>(a);
  rounds_pair<OpsA, OpsB>(A, a);
  complement_lanes<OpsA>(A);
  complement_lanes<OpsB>(a);
}

}  // namespace jvop::keccak

#endif  // JVOP_PQ_KECCAK_KECCAK_ROUNDS_H
