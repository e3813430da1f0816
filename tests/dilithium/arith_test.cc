// Arithmetic modulo q = 8380417: parameters, reductions, the transform,
// rounding and hints, the norm test.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pq/dilithium/ntt.h"
#include "pq/dilithium/params.h"
#include "pq/dilithium/poly.h"
#include "pq/dilithium/polyvec.h"
#include "pq/dilithium/reduce.h"
#include "pq/dilithium/rounding.h"
#include "test_util.h"

namespace dilithium {
namespace {

using dilithium_test::rng;

// Checks the arithmetic modulo q against slow, plain integer models. The helpers schoolbook,
// centred_mod and decompose_ref supply the expected values in 64-bit integers, while the tested
// reductions and transforms may return any residue below a stated bound, so products are reduced
// modulo q before they are compared. Rounding is tried on every residue; reductions, products and
// hints use edge values plus random draws. The transforms overwrite their input, so an expected
// product is computed before them. kQ64 is signed so that differences can go below zero.
constexpr int64_t kQ64 = kQ;

// The centred representative of x modulo m, in (-m/2, m/2].
int64_t centred_mod(int64_t x, int64_t m) {
  int64_t r = ((x % m) + m) % m;
  // The comparison is strict, so for an even m the tie m / 2 stays positive: with m = 523776,
  // 261888 stays and 261889 becomes -261887.
  if (r > m / 2) r -= m;
  return r;
}

TEST(DilithiumParams, AccessorTable) {
  struct Row {
    uint32_t pk, sk, bytes, beta, omega, eta, eta_bits, eta_packed;
  };
  const Row rows[4] = {{896, 2096, 1487, 375, 64, 7, 4, 128},
                       {1184, 2800, 2044, 325, 80, 6, 4, 128},
                       {1472, 3504, 2701, 275, 96, 5, 4, 128},
                       {1760, 3856, 3366, 175, 120, 3, 3, 96}};
  for (int32_t mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE(mode);
    const Row &r = rows[mode];
    EXPECT_EQ(to_DIL_CRYPTO_PUBLICKEYBYTES(mode), r.pk);
    EXPECT_EQ(to_DIL_CRYPTO_SECRETKEYBYTES(mode), r.sk);
    EXPECT_EQ(to_DIL_CRYPTO_BYTES(mode), r.bytes);
    EXPECT_EQ(to_BETA(mode), r.beta);
    EXPECT_EQ(to_OMEGA(mode), r.omega);
    EXPECT_EQ(to_ETA(mode), r.eta);
    EXPECT_EQ(to_ETA_BITS(mode), r.eta_bits);
    EXPECT_EQ(to_POLYETA_PACKEDBYTES(mode), r.eta_packed);
    const Params *p = params_for(static_cast<uint32_t>(mode));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->k, static_cast<uint32_t>(mode) + 3);
    EXPECT_EQ(p->l, static_cast<uint32_t>(mode) + 2);
    // The sizes are the sums of their fields.
    EXPECT_EQ(r.sk, 32 + 32 + 48 + (p->l + p->k) * r.eta_packed + 448 * p->k);
    // For mode 0 this gives 640 * 2 + 64 + 3 + 40 = 1387, while the accessor row holds 1487; in
    // the other three modes both figures agree.
    EXPECT_EQ(p->sig_bytes, 640 * p->l + r.omega + p->k + 40);
  }
  EXPECT_STREQ(params_for(0)->name, "Dilithium_weak");
  EXPECT_STREQ(params_for(1)->name, "Dilithium_medium");
  EXPECT_STREQ(params_for(2)->name, "Dilithium_recommended");
  EXPECT_STREQ(params_for(3)->name, "Dilithium_very_high");
  EXPECT_EQ(params_for(0)->sig_bytes, 1387u);
}

TEST(DilithiumParams, OutOfRangeModesGiveZero) {
  for (int32_t mode : {4, 5, -1, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(to_DIL_CRYPTO_PUBLICKEYBYTES(mode), 0u);
    EXPECT_EQ(to_DIL_CRYPTO_SECRETKEYBYTES(mode), 0u);
    EXPECT_EQ(to_DIL_CRYPTO_BYTES(mode), 0u);
    EXPECT_EQ(to_BETA(mode), 0u);
    EXPECT_EQ(to_OMEGA(mode), 0u);
    EXPECT_EQ(to_ETA(mode), 0u);
    EXPECT_EQ(to_ETA_BITS(mode), 0u);
    EXPECT_EQ(to_POLYETA_PACKEDBYTES(mode), 0u);
    EXPECT_EQ(params_for(static_cast<uint32_t>(mode)), nullptr);
  }
}

TEST(DilithiumReduce, MontgomeryAndEdges) {
  EXPECT_EQ(montgomery_reduce(uint64_t{1} << 32), 1u);
  // As 2^23 = 8191 (mod q), the top nine bits fold to 511 * 8191 = 4185601; with the low 23 bits,
  // 8388607, that makes 12574208. Taking q off once gives the full result, 4193791.
  EXPECT_EQ(reduce_partial(0xFFFFFFFFu), 12574208u);
  EXPECT_EQ(reduce_full(0xFFFFFFFFu), 4193791u);
  for (int i = 0; i < 100000; ++i) {
    const uint32_t x = static_cast<uint32_t>(rng()() % kQ);
    const uint64_t a = (rng()() % kQ) * uint64_t{rng()() % kQ};
    // montgomery_reduce(a) * 2^32 = a (mod q), result below 2q.
    const uint32_t m = montgomery_reduce(a);
    ASSERT_LT(m, 2 * kQ);
    ASSERT_EQ((uint64_t{m} << 32) % kQ, a % kQ);
    // The final factor of the inverse transform multiplies by 2^24 = 16382.
    ASSERT_EQ(montgomery_reduce(uint64_t{kInvNttFactor} * x) % kQ, uint64_t{x} * 16382 % kQ);
  }
}

TEST(DilithiumReduce, ReduceFullOverEdgesAndRandomWords) {
  std::vector<uint32_t> inputs = {0,          1,          kQ - 1,     kQ,
                                  kQ + 1,     2 * kQ - 1, 2 * kQ,     0x7FFFFF,
                                  0x800000,   12574208,   0x7FFFFFFF, 0x80000000,
                                  0xFFFFFFFE, 0xFFFFFFFF, 256 * kQ,   512 * kQ};
  for (int i = 0; i < 1000000; ++i) inputs.push_back(static_cast<uint32_t>(rng()()));
  for (uint32_t a : inputs) {
    ASSERT_LT(reduce_partial(a), 12574209u) << a;
    ASSERT_EQ(reduce_partial(a) % kQ, a % kQ) << a;
    ASSERT_EQ(reduce_full(a), a % kQ) << a;
  }
}

// The negacyclic product of a and b in Z_q[X]/(X^256 + 1).
poly schoolbook(const poly &a, const poly &b) {
  std::vector<int64_t> acc(kN, 0);
  for (uint32_t i = 0; i < kN; ++i) {
    for (uint32_t j = 0; j < kN; ++j) {
      const int64_t prod = int64_t{a.coeffs[i] % kQ} * (b.coeffs[j] % kQ) % kQ64;
      if (i + j < kN) {
        acc[i + j] = (acc[i + j] + prod) % kQ64;
      } else {
        // X^256 = -1, so a term of degree 256 or more comes back at i + j - 256 with its sign
        // flipped: i = 255, j = 1 is subtracted from coefficient 0. Adding q keeps the dividend
        // from going negative.
        acc[i + j - kN] = (acc[i + j - kN] - prod + kQ64) % kQ64;
      }
    }
  }
  poly r;
  for (uint32_t i = 0; i < kN; ++i) r.coeffs[i] = static_cast<uint32_t>(acc[i]);
  return r;
}

poly random_poly(uint32_t bound) {
  poly p;
  for (uint32_t &c : p.coeffs) c = static_cast<uint32_t>(rng()() % bound);
  return p;
}

// Eight layers need 1 + 2 + ... + 128 = 255 twiddles, so each table of 256 has one spare slot
// holding 0: the first in zetas, the last in zetas_inv.
TEST(DilithiumNtt, ZetaTables) {
  const uint32_t first[8] = {0, 25847, 5771523, 7861508, 237124, 7602457, 7504169, 466468};
  const uint32_t first_inv[8] = {6403635, 846154, 6979993, 4442679,
                                 1362209, 48306,  4460757, 554416};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(zetas[i], first[i]) << i;
    EXPECT_EQ(zetas_inv[i], first_inv[i]) << i;
  }
  EXPECT_EQ(zetas[255], 1976782u);
  EXPECT_EQ(zetas_inv[254], 8354570u);
  EXPECT_EQ(zetas_inv[255], 0u);
  // Each inverse entry undoes a forward twiddle of the last layer's order.
  for (uint32_t i = 0; i < 128; ++i) {
    // Both entries carry a factor 2^32 and the reduction removes only one, so a matching pair
    // leaves the Montgomery form of 1, not 1 itself.
    EXPECT_EQ(montgomery_reduce(uint64_t{zetas[128 + i]} * zetas_inv[i]) % kQ,
              uint64_t{detail::kMont});
  }
}

TEST(DilithiumNtt, ProductMatchesSchoolbook) {
  // Reduced inputs, and inputs at the top of the accepted range (below 2q).
  for (uint32_t bound : {kQ, 2 * kQ}) {
    for (int round = 0; round < 4; ++round) {
      poly a = random_poly(bound), b = random_poly(bound);
      if (round == 0) {
        for (uint32_t &c : a.coeffs) c = bound - 1;
      }
      const poly want = schoolbook(a, b);
      poly_ntt(&a);
      poly_ntt(&b);
      for (uint32_t i = 0; i < kN; ++i) {
        // Inputs below 2q that grow by at most 2q in each of eight layers end below 18q. Two such
        // values can be multiplied without reducing them first: 324q = 2715255108 is below 2^32,
        // so the product stays below 2^32 * q, where Montgomery reduction still ends below 2q.
        ASSERT_LT(a.coeffs[i], 18 * kQ);
        ASSERT_LT(b.coeffs[i], 18 * kQ);
      }
      poly c;
      poly_pointwise(&c, &a, &b);
      poly_invntt(&c);
      for (uint32_t i = 0; i < kN; ++i) {
        ASSERT_LT(c.coeffs[i], 2 * kQ) << i;
        ASSERT_EQ(c.coeffs[i] % kQ, want.coeffs[i]) << "bound " << bound << " i " << i;
      }
    }
  }
}

// Pins the exact representatives: 1 comes back as q + 1 and 0 as q, so a caller that needs
// canonical values must still reduce after poly_invntt.
TEST(DilithiumNtt, OneTimesOne) {
  poly one{};
  one.coeffs[0] = 1;
  poly a = one, b = one, c;
  poly_ntt(&a);
  poly_ntt(&b);
  poly_pointwise(&c, &a, &b);
  poly_invntt(&c);
  EXPECT_EQ(c.coeffs[0], kQ + 1);
  for (uint32_t i = 1; i < kN; ++i) ASSERT_EQ(c.coeffs[i], kQ) << i;
}

// The transform is linear, so adding products in the transformed domain and inverting once must
// equal the sum of the separate products, for each length up to kMaxL.
TEST(DilithiumNtt, PointwiseAccumulateIsSumOfProducts) {
  for (uint32_t count = 1; count <= kMaxL; ++count) {
    polyvecl u, v;
    for (uint32_t i = 0; i < count; ++i) {
      u.vec[i] = random_poly(kQ);
      v.vec[i] = random_poly(kQ);
    }
    std::vector<uint64_t> want(kN, 0);
    for (uint32_t i = 0; i < count; ++i) {
      const poly prod = schoolbook(u.vec[i], v.vec[i]);
      for (uint32_t j = 0; j < kN; ++j) want[j] = (want[j] + prod.coeffs[j]) % kQ;
    }
    polyvec_ntt(u.vec, count);
    polyvec_ntt(v.vec, count);
    poly w;
    polyvec_pointwise_acc(&w, u.vec, v.vec, count);
    for (uint32_t j = 0; j < kN; ++j) ASSERT_LT(w.coeffs[j], 2 * kQ);
    poly_invntt(&w);
    for (uint32_t j = 0; j < kN; ++j) ASSERT_EQ(w.coeffs[j] % kQ, want[j]) << j;
  }
}

TEST(DilithiumRounding, Power2RoundOverAllOfZq) {
  struct Case {
    uint32_t a, a1, a0;
  };
  // The low part is returned with q added to fit an unsigned word: 8193 = 1 * 16384 - 8191 gives 1
  // and q - 8191. The tie 8192 keeps high part 0, and q - 1 = 511 * 16384 + 8192 reaches the
  // largest high part.
  for (const Case &c : {Case{0, 0, kQ}, Case{8192, 0, kQ + 8192}, Case{8193, 1, kQ - 8191},
                        Case{kQ - 1, 511, kQ + 8192}}) {
    uint32_t a0;
    EXPECT_EQ(power2round(c.a, &a0), c.a1) << c.a;
    EXPECT_EQ(a0, c.a0) << c.a;
  }
  for (uint32_t a = 0; a < kQ; ++a) {
    uint32_t a0;
    const uint32_t a1 = power2round(a, &a0);
    const int64_t r = int64_t{a0} - kQ64;
    ASSERT_LE(a1, 511u) << a;
    ASSERT_GE(r, -8191) << a;
    ASSERT_LE(r, 8192) << a;
    ASSERT_EQ(int64_t{a1} * 16384 + r, int64_t{a}) << a;
  }
}

// The definition of decompose: r0 = a mod+- alpha; a - r0 = q - 1 maps to
// high part 0 and low part r0 - 1.
void decompose_ref(uint32_t a, uint32_t *r1, int64_t *r0) {
  int64_t low = centred_mod(a, kAlpha);
  int64_t high = (int64_t{a} - low) / kAlpha;
  // For a = q - 1 the plain division gives high part 16 and low part 0, one more than the range 0
  // to 15 allows. Since 16 * alpha = q - 1 = -1 (mod q), high part 0 with the low part lowered by
  // 1 stands for the same residue.
  if (int64_t{a} - low == kQ64 - 1) {
    high = 0;
    low -= 1;
  }
  *r1 = static_cast<uint32_t>(high);
  *r0 = low;
}

TEST(DilithiumRounding, DecomposeAndUseHintOverAllOfZq) {
  struct Case {
    uint32_t a, a1, a0;
  };
  for (const Case &c : {Case{kQ - 1, 0, kQ - 1}, Case{261888, 0, kQ + 261888},
                        Case{261889, 1, kQ - 261887}, Case{0, 0, kQ}}) {
    uint32_t a0;
    EXPECT_EQ(decompose(c.a, &a0), c.a1) << c.a;
    EXPECT_EQ(a0, c.a0) << c.a;
  }
  // The low part sets the direction of a hint: q - 1 has low part -1, so high part 0 steps down to
  // 15; 261889 has -261887, so 1 steps down to 0.
  EXPECT_EQ(use_hint(kQ - 1, 1), 15u);
  EXPECT_EQ(use_hint(261889, 1), 0u);

  for (uint32_t a = 0; a < kQ; ++a) {
    uint32_t a0;
    const uint32_t a1 = decompose(a, &a0);
    uint32_t want1;
    int64_t want0;
    decompose_ref(a, &want1, &want0);
    ASSERT_EQ(a1, want1) << a;
    ASSERT_EQ(int64_t{a0} - kQ64, want0) << a;
    ASSERT_LE(a1, 15u);
    ASSERT_LE(want0 < 0 ? -want0 : want0, int64_t{kGamma2});
    ASSERT_EQ(((int64_t{a1} * kAlpha + want0) % kQ64 + kQ64) % kQ64, int64_t{a});

    ASSERT_EQ(use_hint(a, 0), a1) << a;
    // High parts form a cycle of 16. A low part of exactly 0 counts as down, so a = 0 with hint 1
    // gives 15.
    const uint32_t up = (a1 + 1) % 16, down = (a1 + 15) % 16;
    ASSERT_EQ(use_hint(a, 1), want0 > 0 ? up : down) << a;
    ASSERT_EQ(make_hint(a, 0), 0u) << a;
  }
}

// A hint made for a small shift b lets use_hint recover the high part of
// a + b from a alone; b stays below gamma2 as the signer ensures.
TEST(DilithiumRounding, UseHintRecoversHighPartOfShiftedValue) {
  // With b strictly between -gamma2 and gamma2, a + b crosses at most one rounding boundary,
  // upwards only if the low part of a is positive and downwards only if it is not. One hint bit is
  // therefore enough: a = 261888, b = 1 moves high part 0 to 1. A failed ASSERT leaves only this
  // lambda, so the loops go on to the next pair.
  const auto check = [](uint32_t a, int64_t b) {
    const uint32_t bq = static_cast<uint32_t>((b + kQ64) % kQ64);
    const uint32_t h = make_hint(a, bq);
    uint32_t low;
    const uint32_t want = decompose(static_cast<uint32_t>((a + bq) % kQ), &low);
    ASSERT_EQ(use_hint(a, h), want) << a << " " << b;
    // make_hint reduces a + b itself: unreduced forms of b give the same.
    ASSERT_EQ(make_hint(a, bq + kQ), h);
  };
  const int64_t g = kGamma2 - 1;
  // These values sit beside the boundaries: 261888 is the last with high part 0 before 1 begins,
  // and q - 261889 = 15 * 523776 + 261888 is the last with 15 before the wrap to 0.
  for (uint32_t a : {0u, 1u, kQ - 1, kQ - 2, 261888u, 261889u, kQ - 261889}) {
    for (int64_t b : {-g, -1L, 0L, 1L, g}) check(a, b);
  }
  for (int i = 0; i < 2000000; ++i) {
    const uint32_t a = static_cast<uint32_t>(rng()() % kQ);
    const int64_t b = static_cast<int64_t>(rng()() % (2 * g + 1)) - g;
    check(a, b);
  }
}

// Reaching the bound already counts as exceeding it: for 275, coefficients 275 and q - 275 give 1,
// while 274 and q - 274 give 0. With bound 1 the second case stores q itself, an unreduced zero,
// which must give 0.
TEST(DilithiumPoly, ExceedsBound) {
  for (uint32_t bound : {1u, 275u, kGamma2, kGamma1 - 375}) {
    for (uint32_t index : {0u, 100u, 255u}) {
      SCOPED_TRACE(testing::Message() << "bound " << bound << " index " << index);
      poly a{};
      a.coeffs[index] = kQ - bound;  // centred -bound
      EXPECT_EQ(poly_exceeds_bound(&a, bound), 1u);
      a.coeffs[index] = kQ - bound + 1;
      EXPECT_EQ(poly_exceeds_bound(&a, bound), 0u);
      a.coeffs[index] = bound;
      EXPECT_EQ(poly_exceeds_bound(&a, bound), 1u);
      a.coeffs[index] = bound - 1;
      EXPECT_EQ(poly_exceeds_bound(&a, bound), 0u);
    }
  }
  poly a{};
  a.coeffs[7] = (kQ - 1) / 2;  // the largest centred value
  EXPECT_EQ(poly_exceeds_bound(&a, (kQ - 1) / 2), 1u);
  a.coeffs[7] = (kQ + 1) / 2;  // its negative
  EXPECT_EQ(poly_exceeds_bound(&a, (kQ - 1) / 2), 1u);
  EXPECT_EQ(poly_exceeds_bound(&a, (kQ + 1) / 2), 0u);

  // The vector test covers every polynomial up to count and no further.
  polyveck v{};
  // Index 4 is the fifth polynomial, so a count of 5 includes it and a count of 4 must not look at
  // it.
  v.vec[4].coeffs[3] = 1000;
  EXPECT_EQ(polyvec_exceeds_bound(v.vec, 1000, 5), 1u);
  EXPECT_EQ(polyvec_exceeds_bound(v.vec, 1000, 4), 0u);
}

}  // namespace
}  // namespace dilithium
