// Samplers: acceptance edges, nonces and fill order against SHAKE output
// computed independently by OpenSSL.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pq/dilithium/packing.h"
#include "pq/dilithium/params.h"
#include "pq/dilithium/polyvec.h"
#include "pq/dilithium/sampling.h"
#include "test_util.h"

namespace dilithium {
namespace {

using dilithium_test::ossl_shake128;
using dilithium_test::ossl_shake256;
using dilithium_test::rng;

std::vector<uint8_t> random_bytes(size_t n) {
  std::vector<uint8_t> v(n);
  for (uint8_t &b : v) b = static_cast<uint8_t>(rng()());
  return v;
}

TEST(DilithiumSampling, RejUniformEdges) {
  // q - 1 is accepted, q and 2^23 - 1 are skipped, bit 7 of the third byte
  // is dropped. The buffer is sized exactly so a read past it is caught.
  const std::vector<uint8_t> buf = {0x00, 0xE0, 0x7F,  // q - 1 = 0x7FE000
                                    0x01, 0xE0, 0x7F,  // q: skipped
                                    0x00, 0xE0, 0xFF,  // q - 1 with bit 7 set: accepted as q - 1
                                    0xFF, 0xFF, 0xFF,  // 2^23 - 1: skipped
                                    0x05, 0x00, 0x80,  // 5 with bit 7 set
                                    0x07};             // an incomplete group is never read
  uint32_t out[8] = {};
  EXPECT_EQ(rej_uniform(out, 8, buf.data(), static_cast<uint32_t>(buf.size())), 3u);
  EXPECT_EQ(out[0], kQ - 1);
  EXPECT_EQ(out[1], kQ - 1);
  EXPECT_EQ(out[2], 5u);
  EXPECT_EQ(rej_uniform(out, 1, buf.data(), static_cast<uint32_t>(buf.size())), 1u);
}

TEST(DilithiumSampling, RejEtaEdges) {
  uint32_t out[4] = {};
  const uint8_t b18 = 0x18;  // eta 3: bits 3 and 4 are not used
  EXPECT_EQ(rej_eta(out, 4, &b18, 1, 3), 2u);
  EXPECT_EQ(out[0], kQ + 3);
  EXPECT_EQ(out[1], kQ + 3);
  const uint8_t bff = 0xFF;  // eta 7: 15 > 14 twice
  EXPECT_EQ(rej_eta(out, 4, &bff, 1, 7), 0u);
  const uint8_t b76 = 0x76;  // eta 3: x0 = 6 (accepted), x1 = 3
  EXPECT_EQ(rej_eta(out, 4, &b76, 1, 3), 2u);
  EXPECT_EQ(out[0], kQ - 3);
  EXPECT_EQ(out[1], kQ);
  const uint8_t b7e = 0xE7;  // eta 3: x0 = 7 rejected, x1 = 7 rejected
  EXPECT_EQ(rej_eta(out, 4, &b7e, 1, 3), 0u);
  const uint8_t bab = 0xBA;  // eta 5: x0 = 10 accepted, x1 = 11 rejected
  EXPECT_EQ(rej_eta(out, 4, &bab, 1, 5), 1u);
  EXPECT_EQ(out[0], kQ - 5);
  const uint8_t bdc = 0xDC;  // eta 6: 12 accepted, 13 rejected
  EXPECT_EQ(rej_eta(out, 4, &bdc, 1, 6), 1u);
  EXPECT_EQ(out[0], kQ - 6);
  // The second candidate of a byte is dropped once enough are written.
  const uint8_t b00 = 0x00;
  EXPECT_EQ(rej_eta(out, 1, &b00, 1, 7), 1u);
}

TEST(DilithiumSampling, RejGamma1Edges) {
  // x0 = 1047550 (accepted: q - gamma1 + 1), x1 = 1047551 (skipped).
  const uint32_t x0 = 1047550, x1 = 1047551;
  std::vector<uint8_t> g = {static_cast<uint8_t>(x0),
                            static_cast<uint8_t>(x0 >> 8),
                            static_cast<uint8_t>(((x0 >> 16) & 15) | ((x1 & 15) << 4)),
                            static_cast<uint8_t>(x1 >> 4),
                            static_cast<uint8_t>(x1 >> 12),
                            0,
                            0,
                            0,
                            0};  // a partial group is never read
  uint32_t out[4] = {};
  EXPECT_EQ(rej_gamma1(out, 4, g.data(), static_cast<uint32_t>(g.size())), 1u);
  EXPECT_EQ(out[0], 7856642u);
  // All zero: x = 0 gives q + gamma1 - 1.
  const std::vector<uint8_t> zero(5, 0);
  EXPECT_EQ(rej_gamma1(out, 4, zero.data(), 5), 2u);
  EXPECT_EQ(out[0], 8904192u);
  EXPECT_EQ(out[1], 8904192u);
}

TEST(DilithiumSampling, ExpandMatrixEntriesAndOrder) {
  for (uint32_t mode : {0u, 3u}) {
    const Params &p = *params_for(mode);
    const std::vector<uint8_t> rho = random_bytes(32);
    std::vector<poly> A(p.k * kMaxL);
    expand_matrix(A.data(), rho.data(), p);
    for (uint32_t i = 0; i < p.k; ++i) {
      for (uint32_t j = 0; j < p.l; ++j) {
        std::vector<uint8_t> in = rho;
        in.push_back(static_cast<uint8_t>(i + 16 * j));  // (1, 2) -> 33
        const std::vector<uint8_t> stream = ossl_shake128(in, 840);
        poly want;
        ASSERT_EQ(rej_uniform(want.coeffs, kN, stream.data(), 840), kN);
        ASSERT_EQ(0, memcmp(A[i * kMaxL + j].coeffs, want.coeffs, sizeof want.coeffs))
            << "mode " << mode << " entry " << i << "," << j;
      }
    }
  }
}

TEST(DilithiumSampling, SampleEtaMatchesStream) {
  for (uint32_t eta : {3u, 5u, 6u, 7u}) {
    for (uint32_t nonce : {0u, 1u, 10u, 255u}) {
      const std::vector<uint8_t> seed = random_bytes(32);
      poly a;
      sample_eta(&a, seed.data(), static_cast<uint8_t>(nonce), eta);
      std::vector<uint8_t> in = seed;
      in.push_back(static_cast<uint8_t>(nonce));
      const std::vector<uint8_t> stream = ossl_shake256(in, 272);
      poly want;
      ASSERT_EQ(rej_eta(want.coeffs, kN, stream.data(), 272, eta), kN);
      ASSERT_EQ(0, memcmp(a.coeffs, want.coeffs, sizeof a.coeffs)) << eta << " " << nonce;
      for (uint32_t c : a.coeffs) {
        ASSERT_GE(c, kQ - eta);
        ASSERT_LE(c, kQ + eta);
      }
    }
  }
}

TEST(DilithiumSampling, SampleGamma1NonceIsLittleEndian) {
  const std::vector<uint8_t> seed = random_bytes(80);
  for (uint32_t nonce : {0u, 1u, 0x0102u, 0xFFFFu}) {
    poly a;
    sample_gamma1(&a, seed.data(), static_cast<uint16_t>(nonce));
    std::vector<uint8_t> in = seed;
    in.push_back(static_cast<uint8_t>(nonce));
    in.push_back(static_cast<uint8_t>(nonce >> 8));
    const std::vector<uint8_t> stream = ossl_shake256(in, 680);
    poly want;
    ASSERT_EQ(rej_gamma1(want.coeffs, kN, stream.data(), 680), kN);
    ASSERT_EQ(0, memcmp(a.coeffs, want.coeffs, sizeof a.coeffs)) << nonce;
    for (uint32_t c : a.coeffs) {
      ASSERT_GE(c, kQ - kGamma1 + 1);
      ASSERT_LE(c, kQ + kGamma1 - 1);
    }
  }
}

// The challenge rebuilt from a long SHAKE256 output of mu || packed w1.
poly challenge_model(const std::vector<uint8_t> &mu, const polyveck &w1, uint32_t k) {
  std::vector<uint8_t> in = mu;
  for (uint32_t i = 0; i < k; ++i) {
    uint8_t packed[128];
    polyw1_pack(packed, &w1.vec[i]);
    in.insert(in.end(), packed, packed + 128);
  }
  const std::vector<uint8_t> stream = ossl_shake256(in, 136 * 8);
  uint64_t signs = 0;
  for (int i = 0; i < 8; ++i) signs |= uint64_t{stream[i]} << (8 * i);
  poly c{};
  size_t pos = 8;
  for (uint32_t i = 196, n = 0; i < 256; ++i, ++n) {
    uint32_t b;
    do {
      b = stream.at(pos++);
    } while (b > i);
    c.coeffs[i] = c.coeffs[b];
    c.coeffs[b] = ((signs >> n) & 1) ? kQ - 1 : 1;
  }
  return c;
}

TEST(DilithiumSampling, ChallengeHasWeight60AndFollowsTheStream) {
  for (int round = 0; round < 200; ++round) {
    const uint32_t mode = round % 4;
    const Params &p = *params_for(mode);
    const std::vector<uint8_t> mu = random_bytes(48);
    polyveck w1{};
    for (uint32_t i = 0; i < p.k; ++i) {
      for (uint32_t &c : w1.vec[i].coeffs) c = static_cast<uint32_t>(rng()() % 16);
    }
    poly c;
    challenge(&c, mu.data(), w1.vec, p);
    uint32_t weight = 0;
    for (uint32_t v : c.coeffs) {
      ASSERT_TRUE(v == 0 || v == 1 || v == kQ - 1) << v;
      weight += v != 0;
    }
    ASSERT_EQ(weight, 60u);
    const poly want = challenge_model(mu, w1, p.k);
    ASSERT_EQ(0, memcmp(c.coeffs, want.coeffs, sizeof c.coeffs)) << round;
  }
}

// The challenge and the masks drawn in the lanes beside it are those of
// their own streams, for every k (the challenge input ends inside its last
// block, or on a block boundary for k = 6), every mask count and nonces
// that wrap past 2^16.
TEST(DilithiumSampling, ChallengeWithMasksMatchesSeparateDraws) {
  for (uint32_t mode = 0; mode < 4; ++mode) {
    const Params &p = *params_for(mode);
    const std::vector<uint8_t> mu = random_bytes(48), seed = random_bytes(kGamma1SeedBytes);
    polyveck w1{};
    for (uint32_t i = 0; i < p.k; ++i) {
      for (uint32_t &c : w1.vec[i].coeffs) c = static_cast<uint32_t>(rng()() % 16);
    }
    const poly want_c = challenge_model(mu, w1, p.k);
    for (uint32_t count = 1; count <= challenge_masks(); ++count) {
      for (uint32_t first : {0u, 0xFFFEu}) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << mode << " count " << count << " first " << first);
        poly c, y[kMaxChallengeMasks];
        challenge_with_masks(&c, mu.data(), w1.vec, p, y, count, seed.data(),
                             static_cast<uint16_t>(first));
        ASSERT_EQ(0, memcmp(c.coeffs, want_c.coeffs, sizeof c.coeffs));
        for (uint32_t j = 0; j < count; ++j) {
          poly want;
          sample_gamma1(&want, seed.data(), static_cast<uint16_t>(first + j));
          ASSERT_EQ(0, memcmp(y[j].coeffs, want.coeffs, sizeof want.coeffs)) << j;
        }
      }
    }
  }
}

}  // namespace
}  // namespace dilithium
