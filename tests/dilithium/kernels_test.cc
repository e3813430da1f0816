// Every kernel of every instruction-set path this processor has gives the
// words of the portable kernel, on random inputs over the whole accepted
// range and on the boundary values of each function.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "pq/dilithium/kernels.h"
#include "pq/dilithium/params.h"
#include "pq/isa.h"
#include "test_util.h"

namespace jvop {
// Test names and failure messages show the path by name.
void PrintTo(pq_isa isa, std::ostream *os);
void PrintTo(pq_isa isa, std::ostream *os) { *os << pq_isa_name(isa); }
}  // namespace jvop

namespace dilithium {
namespace {

using dilithium_test::rng;
using Words = std::vector<uint32_t>;

uint32_t below(uint64_t bound) { return static_cast<uint32_t>(rng()() % bound); }

Words random_words(size_t n, uint64_t bound) {
  Words w(n);
  for (uint32_t &x : w) x = below(bound);
  return w;
}

// Words just around each multiple of step in [0, limit), in random order
// within a polynomial, padded with random values below limit.
std::vector<Words> boundary_polys(uint64_t step, uint64_t limit) {
  Words edge;
  for (uint64_t m = 0; m <= limit; m += step) {
    for (int64_t d = -2; d <= 2; ++d) {
      const int64_t v = static_cast<int64_t>(m) + d;
      if (v >= 0 && static_cast<uint64_t>(v) < limit) edge.push_back(static_cast<uint32_t>(v));
    }
  }
  std::vector<Words> polys;
  for (size_t start = 0; start < edge.size(); start += kN) {
    Words p = random_words(kN, limit);
    for (size_t i = 0; i < kN && start + i < edge.size(); ++i) p[(i * 7) % kN] = edge[start + i];
    polys.push_back(p);
  }
  return polys;
}

class DilithiumKernels : public testing::TestWithParam<jvop::pq_isa> {
 protected:
  void SetUp() override {
    if (!jvop::pq_isa_available(GetParam())) {
      GTEST_SKIP() << "no " << jvop::pq_isa_name(GetParam()) << " path here";
    }
    ref_ = &kernels_for(jvop::pq_isa::portable);
    dut_ = &kernels_for(GetParam());
  }
  const Kernels *ref_ = nullptr;
  const Kernels *dut_ = nullptr;
};

TEST_P(DilithiumKernels, TransformsAndProducts) {
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    // All-maximal inputs reach the largest intermediate sums.
    Words a = round == 0 ? Words(kN, 2 * kQ - 1) : random_words(kN, 2 * kQ);
    Words x = a, y = a;
    ref_->ntt(x.data());
    dut_->ntt(y.data());
    ASSERT_EQ(x, y);
    x = a;
    y = a;
    ref_->invntt(x.data());
    dut_->invntt(y.data());
    ASSERT_EQ(x, y);

    // Products of transformed values (below 18q) with reduced ones.
    const uint32_t count = 1 + round % kMaxL;
    Words u = random_words(kMaxL * kN, 18 * kQ), v = random_words(kMaxL * kN, 2 * kQ);
    if (round == 1) {
      u.assign(kMaxL * kN, 18 * kQ - 1);
      v.assign(kMaxL * kN, 2 * kQ - 1);
    }
    Words p1(kN), p2(kN);
    ref_->pointwise(p1.data(), u.data(), v.data());
    dut_->pointwise(p2.data(), u.data(), v.data());
    ASSERT_EQ(p1, p2);
    Words in_place = u;
    dut_->pointwise(in_place.data(), in_place.data(), v.data());
    ASSERT_TRUE(std::equal(p1.begin(), p1.end(), in_place.begin()));
    ref_->pointwise_acc(p1.data(), u.data(), v.data(), count);
    dut_->pointwise_acc(p2.data(), u.data(), v.data(), count);
    ASSERT_EQ(p1, p2) << "count " << count;
    // Every row of a matrix, against the portable single products.
    const uint32_t rows = 1 + round % kMaxK;
    const Words m = random_words(kMaxK * kMaxL * kN, 18 * kQ);
    Words r1(kMaxK * kN, 0), r2(kMaxK * kN, 0);
    for (uint32_t r = 0; r < rows; ++r) {
      ref_->pointwise_acc(r1.data() + r * kN, m.data() + r * kMaxL * kN, v.data(), count);
    }
    dut_->pointwise_acc_rows(r2.data(), m.data(), v.data(), rows, count);
    ASSERT_EQ(r1, r2) << "rows " << rows << " count " << count;
  }
}

TEST_P(DilithiumKernels, ReduceFull) {
  std::vector<Words> polys = boundary_polys(kQ, uint64_t{1} << 32);
  for (int i = 0; i < 50; ++i) polys.push_back(random_words(kN, uint64_t{1} << 32));
  polys.push_back(Words(kN, 0xFFFFFFFFu));
  for (const Words &p : polys) {
    Words x = p, y = p;
    ref_->reduce_full(x.data());
    dut_->reduce_full(y.data());
    ASSERT_EQ(x, y);
  }
}

// power2round, decompose and use_hint over every value of [0, q).
TEST_P(DilithiumKernels, RoundingOverAllOfZq) {
  Words a(kN), h0(kN, 0), h1(kN, 1), r1(kN), r0(kN), d1(kN), d0(kN);
  for (uint32_t start = 0; start < kQ; start += kN) {
    for (uint32_t i = 0; i < kN; ++i) a[i] = start + i < kQ ? start + i : kQ - 1;
    ref_->power2round(r1.data(), r0.data(), a.data());
    dut_->power2round(d1.data(), d0.data(), a.data());
    ASSERT_EQ(r1, d1) << start;
    ASSERT_EQ(r0, d0) << start;
    ref_->decompose(r1.data(), r0.data(), a.data());
    dut_->decompose(d1.data(), d0.data(), a.data());
    ASSERT_EQ(r1, d1) << start;
    ASSERT_EQ(r0, d0) << start;
    for (const Words *h : {&h0, &h1}) {
      ref_->use_hint(r1.data(), a.data(), h->data());
      dut_->use_hint(d1.data(), a.data(), h->data());
      ASSERT_EQ(r1, d1) << start;
    }
  }
  // Mixed hints within one polynomial.
  for (int round = 0; round < 100; ++round) {
    a = random_words(kN, kQ);
    const Words h = random_words(kN, 2);
    ref_->use_hint(r1.data(), a.data(), h.data());
    dut_->use_hint(d1.data(), a.data(), h.data());
    ASSERT_EQ(r1, d1);
  }
}

// w and c s2 (both below 2q, as signing has them) whose difference w + 2q -
// c s2 is congruent to d.
struct Difference {
  Words w, cs2;
};
Difference difference_of(const Words &d) {
  Difference r{Words(kN), random_words(kN, 2 * kQ)};
  for (uint32_t i = 0; i < kN; ++i) r.w[i] = static_cast<uint32_t>((d[i] % kQ + r.cs2[i]) % kQ);
  return r;
}

// The fused high-part and low-part tests of signing, on unreduced words as
// signing gives them and around every boundary of the parts.
TEST_P(DilithiumKernels, HighPartsAndLowPartTest) {
  std::vector<Words> ds = boundary_polys(kAlpha, kQ);
  for (const Words &p : boundary_polys(kGamma2, kQ)) ds.push_back(p);
  for (int i = 0; i < 100; ++i) ds.push_back(random_words(kN, 4 * kQ));
  ds.push_back(Words(kN, 0xFFFFFFFFu));
  for (size_t n = 0; n < ds.size(); ++n) {
    const Words &d = ds[n];
    Words hr(kN), hd(kN);
    ref_->high_parts(hr.data(), d.data());
    dut_->high_parts(hd.data(), d.data());
    ASSERT_EQ(hr, hd) << n;
    const Difference diff = difference_of(d);
    // w1 equal to the high parts, or off in one coefficient.
    Words w1 = hr;
    for (int off = 0; off < 2; ++off) {
      if (off) w1[n % kN] ^= 1;
      for (uint32_t bound : {1u, 175u, kGamma2 - 375, kGamma2 - 175, kGamma2}) {
        Words ur = diff.cs2, ud = diff.cs2;
        const uint32_t fr = ref_->low_parts_fail(ur.data(), diff.w.data(), w1.data(), bound);
        const uint32_t fd = dut_->low_parts_fail(ud.data(), diff.w.data(), w1.data(), bound);
        ASSERT_EQ(fr, fd) << n << " " << bound;
        ASSERT_EQ(ur, ud) << n;
        if (off) {
          ASSERT_EQ(fd, 1u);
        }
      }
    }
  }
}

// make_hint for a in [0, q) and b as the signer gives it, 2q - v for v in
// [0, q), with a + b placed on and around every step of the high parts.
TEST_P(DilithiumKernels, MakeHint) {
  std::vector<Words> as = boundary_polys(kAlpha, kQ);
  for (int i = 0; i < 200; ++i) as.push_back(random_words(kN, kQ));
  for (size_t n = 0; n < as.size(); ++n) {
    const Words &a = as[n];
    Words b(kN);
    for (uint32_t i = 0; i < kN; ++i) {
      switch ((n + i) % 3) {
        case 0: {  // a + b lands on or next to a boundary of the high parts
          const uint64_t target = (uint64_t{below(17)} * kAlpha + kGamma2 + kQ + below(5) - 2) % kQ;
          b[i] = 2 * kQ - static_cast<uint32_t>((a[i] + kQ - target) % kQ);
          break;
        }
        case 1:  // small moves, as in an accepted attempt
          b[i] = 2 * kQ - (below(2) ? below(kGamma2) : kQ - 1 - below(kGamma2));
          break;
        default: b[i] = 2 * kQ - below(kQ);
      }
    }
    Words hr(kN), hd(kN);
    const uint32_t nr = ref_->make_hint(hr.data(), a.data(), b.data());
    const uint32_t nd = dut_->make_hint(hd.data(), a.data(), b.data());
    ASSERT_EQ(hr, hd) << n;
    ASSERT_EQ(nr, nd) << n;
  }
}

// High parts as the challenge's input packs them: every pair of values in
// [0, 15] (two polynomials of them), then random ones.
TEST_P(DilithiumKernels, W1Pack) {
  std::vector<Words> polys(2, Words(kN));
  for (uint32_t pair = 0; pair < 256; ++pair) {
    Words &a = polys[pair / 128];
    a[2 * (pair % 128)] = pair % 16;
    a[2 * (pair % 128) + 1] = pair / 16;
  }
  for (int round = 0; round < 50; ++round) polys.push_back(random_words(kN, 16));
  for (const Words &a : polys) {
    uint8_t r[kPolyW1PackedBytes], d[kPolyW1PackedBytes];
    ref_->w1_pack(r, a.data());
    dut_->w1_pack(d, a.data());
    ASSERT_EQ(0, std::memcmp(r, d, sizeof r));
  }
}

TEST_P(DilithiumKernels, ExceedsBoundAtTheBound) {
  const uint32_t half = (kQ - 1) / 2;
  for (uint32_t bound :
       {1u, 175u, 275u, kGamma2 - 375, kGamma2, kGamma1 - 175, half, half + 1, 0x7FFFFFFFu}) {
    for (uint32_t index = 0; index < kN; index += 37) {
      SCOPED_TRACE(testing::Message() << "bound " << bound << " index " << index);
      // Everything else well inside the bound (or 0 when it is small).
      Words a(kN, 0);
      for (uint32_t &x : a) x = bound > 4 ? below(bound / 2) : 0;
      for (int64_t d : {-1, 0, 1}) {
        for (bool negative : {false, true}) {
          const int64_t mag = static_cast<int64_t>(bound) + d;
          if (mag < 0 || mag > half) continue;
          a[index] = static_cast<uint32_t>(negative && mag != 0 ? kQ - mag : mag);
          ASSERT_EQ(ref_->exceeds_bound(a.data(), bound), dut_->exceeds_bound(a.data(), bound))
              << d << " " << negative;
        }
      }
    }
  }
  for (int round = 0; round < 200; ++round) {
    const Words a = random_words(kN, kQ);
    const uint32_t bound = below(half + 2) + 1;
    ASSERT_EQ(ref_->exceeds_bound(a.data(), bound), dut_->exceeds_bound(a.data(), bound));
  }
}

// A rejection kernel writes the same count and the same first count words;
// it never reads past buflen (the buffers are heap blocks of exactly that
// size, so the sanitizers and valgrind see any overread) and never writes
// at or past len.
template <typename Run>
void compare_sampler(const char *what, Run run, uint32_t max_len, double biased) {
  constexpr uint32_t kGuard = 16;
  constexpr uint32_t kSentinel = 0xA5A5A5A5u;
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE(testing::Message() << what << " round " << round);
    const uint32_t buflen = below(900);
    std::vector<uint8_t> buf(buflen);
    // Some buffers are biased towards rejected candidates.
    const bool bias = static_cast<double>(below(1000)) < biased * 1000;
    for (uint8_t &b : buf) b = static_cast<uint8_t>(bias && below(2) ? 0xFF : rng()());
    const uint32_t len = round % 3 == 0 ? max_len : 1 + below(max_len);
    Words r(len + kGuard, kSentinel), d(len + kGuard, kSentinel);
    const uint32_t nr = run(true, r.data(), len, buf.data(), buflen);
    const uint32_t nd = run(false, d.data(), len, buf.data(), buflen);
    ASSERT_EQ(nr, nd);
    ASSERT_LE(nd, len);
    ASSERT_TRUE(std::equal(r.begin(), r.begin() + nr, d.begin()));
    for (uint32_t i = len; i < len + kGuard; ++i) ASSERT_EQ(d[i], kSentinel) << i;
  }
}

TEST_P(DilithiumKernels, RejectionSamplers) {
  compare_sampler(
      "uniform",
      [&](bool ref, uint32_t *a, uint32_t len, const uint8_t *buf, uint32_t n) {
        return (ref ? ref_ : dut_)->rej_uniform(a, len, buf, n);
      },
      kN, 0.3);
  for (uint32_t eta : {3u, 5u, 6u, 7u}) {
    compare_sampler(("eta " + std::to_string(eta)).c_str(),
                    [&](bool ref, uint32_t *a, uint32_t len, const uint8_t *buf, uint32_t n) {
                      return (ref ? ref_ : dut_)->rej_eta(a, len, buf, n, eta);
                    },
                    kN, 0.3);
  }
  compare_sampler(
      "gamma1",
      [&](bool ref, uint32_t *a, uint32_t len, const uint8_t *buf, uint32_t n) {
        return (ref ? ref_ : dut_)->rej_gamma1(a, len, buf, n);
      },
      kN, 0.3);
}

// The portable samplers take their candidates several at a time where the
// buffers leave room; they keep the candidates that the rule, read one
// candidate at a time as below, keeps. The biased buffers put rejections
// anywhere in a group, and the lengths end inside and beside the groups.
TEST(DilithiumPortableSamplers, KeepWhatOneCandidateAtATimeKeeps) {
  const Kernels &k = kernels_for(jvop::pq_isa::portable);
  const auto uniform = [](uint32_t *a, uint32_t len, const uint8_t *buf, uint32_t n) {
    uint32_t ctr = 0;
    for (uint32_t pos = 0; ctr < len && pos + 3 <= n; pos += 3) {
      const uint32_t t = (buf[pos] | buf[pos + 1] << 8 | buf[pos + 2] << 16) & 0x7FFFFF;
      if (t < kQ) a[ctr++] = t;
    }
    return ctr;
  };
  compare_sampler(
      "uniform",
      [&](bool model, uint32_t *a, uint32_t len, const uint8_t *buf, uint32_t n) {
        return model ? uniform(a, len, buf, n) : k.rej_uniform(a, len, buf, n);
      },
      kN, 0.5);
  for (uint32_t eta : {3u, 5u, 6u, 7u}) {
    const auto rule = [eta](uint32_t *a, uint32_t len, const uint8_t *buf, uint32_t n) {
      uint32_t ctr = 0;
      for (uint32_t pos = 0; pos < 2 * n && ctr < len; ++pos) {
        const uint32_t byte = buf[pos / 2];
        const uint32_t x = eta <= 3 ? (pos % 2 ? byte >> 5 : byte & 7)
                                    : (pos % 2 ? byte >> 4 : byte & 15);
        if (x <= 2 * eta) a[ctr++] = kQ + eta - x;
      }
      return ctr;
    };
    compare_sampler(("eta " + std::to_string(eta)).c_str(),
                    [&](bool model, uint32_t *a, uint32_t len, const uint8_t *buf, uint32_t n) {
                      return model ? rule(a, len, buf, n) : k.rej_eta(a, len, buf, n, eta);
                    },
                    kN, 0.5);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, DilithiumKernels,
                         testing::Values(jvop::pq_isa::avx2, jvop::pq_isa::avx512),
                         [](const testing::TestParamInfo<jvop::pq_isa> &i) {
                           return std::string(jvop::pq_isa_name(i.param));
                         });

// The fused tests of signing mean what signing did before: subtract, then
// decompose the reduced value, reduce the low part, test its norm and
// compare the high part, coefficient by coefficient.
TEST(DilithiumFusedTests, AreTheCompositionOfTheSteps) {
  const Kernels &k = kernels_for(jvop::pq_isa::portable);
  for (int round = 0; round < 400; ++round) {
    const Difference diff = difference_of(random_words(kN, kQ));
    Words u(kN);
    for (uint32_t i = 0; i < kN; ++i) u[i] = diff.w[i] + 2 * kQ - diff.cs2[i];  // poly_sub
    Words w1(kN), r1(kN), r0(kN);
    Words reduced = u;
    k.reduce_full(reduced.data());
    k.decompose(r1.data(), r0.data(), reduced.data());
    k.high_parts(w1.data(), u.data());
    ASSERT_EQ(w1, r1);
    if (round % 2) w1[below(kN)] ^= 1 + below(15);  // some high part differs
    k.reduce_full(r0.data());
    const uint32_t bound = round % 4 < 2 ? kGamma2 - 175 : kGamma2 - 1 - below(400);
    const uint32_t want = k.exceeds_bound(r0.data(), bound) | (w1 != r1 ? 1u : 0u);
    Words got = diff.cs2;
    ASSERT_EQ(k.low_parts_fail(got.data(), diff.w.data(), w1.data(), bound), want) << round;
    ASSERT_EQ(got, u);
  }
}

// The table of a path no wider than the one asked for: portable is always
// the portable table, and the process's table is that of its path.
TEST(DilithiumKernelChoice, TablesFollowThePath) {
  EXPECT_EQ(&kernels_for(jvop::pq_isa::portable), &kernels_for(jvop::pq_isa::portable));
  EXPECT_EQ(kernels_for(jvop::pq_isa::portable).ntt, &detail::ntt_portable);
  EXPECT_EQ(&kernels(), &kernels_for(jvop::pq_isa_active()));
  if (jvop::pq_isa_available(jvop::pq_isa::avx2)) {
    EXPECT_NE(kernels_for(jvop::pq_isa::avx2).ntt, &detail::ntt_portable);
  }
  // The avx512 table has transforms of its own and the AVX2 table's
  // rounding and sampling; without AVX-512 that path gets the AVX2 table.
  const Kernels &avx2 = kernels_for(jvop::pq_isa::avx2);
  const Kernels &avx512 = kernels_for(jvop::pq_isa::avx512);
  if (jvop::pq_isa_available(jvop::pq_isa::avx512)) {
    EXPECT_NE(avx512.ntt, avx2.ntt);
    EXPECT_NE(avx512.invntt, avx2.invntt);
    EXPECT_EQ(avx512.decompose, avx2.decompose);
    EXPECT_EQ(avx512.rej_uniform, avx2.rej_uniform);
  } else {
    EXPECT_EQ(&avx512, &avx2);
  }
}

}  // namespace
}  // namespace dilithium
