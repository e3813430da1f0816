// kyber_kem_test.cc - the KEM with a deterministic random source: round
// trips, the draws, implicit rejection, invalid ranks, the key layout and a
// known-answer transcript in the NIST PQC layout.
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pq/keccak/fips202.h"
#include "pq/kyber/kem.h"
#include "hex.h"
#include "nist_drbg.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Sizes {
  uint32_t k;
  size_t pk, sk, ct;
};

constexpr Sizes kSizes[] = {{2, 736, 1632, 800}, {3, 1088, 2400, 1152}, {4, 1440, 3168, 1504}};

void seed_counting(uint8_t first) {
  uint8_t entropy[48];
  for (int i = 0; i < 48; ++i) entropy[i] = static_cast<uint8_t>(first + i);
  test_drbg::seed(entropy);
}

// The transcripts and known answers are kept in upper-case hex.
std::string upper_hex(const uint8_t *p, size_t n) {
  return test_common::to_hex(p, n, test_common::HexCase::kUpper);
}

Bytes sha3(const uint8_t *p, size_t n) {
  Bytes h(32);
  sha3_256(h.data(), p, n);
  return h;
}

class KyberKem : public ::testing::TestWithParam<Sizes> {};

void PrintTo(const Sizes &s, std::ostream *os) { *os << "k=" << s.k; }

TEST_P(KyberKem, RoundTripDrawsAndKeyLayout) {
  const Sizes &z = GetParam();
  const uint32_t k = z.k;
  seed_counting(0);
  for (int iter = 0; iter < 5; ++iter) {
    Bytes pk(z.pk), sk(z.sk), ct(z.ct), ss(32), ss2(32);
    test_drbg::draws().clear();
    ASSERT_EQ(0, crypto_kem_keypair(pk.data(), sk.data(), k));
    // Two 32-byte draws: the seeds first, z last.
    ASSERT_EQ(2u, test_drbg::draws().size());
    EXPECT_EQ(32u, test_drbg::draws()[0].size());
    EXPECT_EQ(test_drbg::draws()[1], Bytes(sk.end() - 32, sk.end()));
    // sk = s^ (416k) || pk || SHA3-256(pk) || z.
    EXPECT_EQ(pk, Bytes(sk.begin() + 416 * k, sk.begin() + 416 * k + z.pk));
    EXPECT_EQ(sha3(pk.data(), pk.size()),
              Bytes(sk.begin() + 768 * k + 32, sk.begin() + 768 * k + 64));

    test_drbg::draws().clear();
    ASSERT_EQ(0, crypto_kem_enc(ct.data(), ss.data(), pk.data(), k));
    ASSERT_EQ(1u, test_drbg::draws().size());
    EXPECT_EQ(32u, test_drbg::draws()[0].size());

    test_drbg::draws().clear();
    ASSERT_EQ(0, crypto_kem_dec(ss2.data(), ct.data(), sk.data(), k));
    EXPECT_TRUE(test_drbg::draws().empty());
    EXPECT_EQ(ss, ss2);
  }
}

// A ciphertext made for another key fails the check but still yields the
// implicit-rejection secret.
TEST_P(KyberKem, ForeignCiphertextIsRejected) {
  const Sizes &z = GetParam();
  seed_counting(1);
  Bytes pk1(z.pk), sk1(z.sk), pk2(z.pk), sk2(z.sk), ct(z.ct), ss(32), ss2(32);
  ASSERT_EQ(0, crypto_kem_keypair(pk1.data(), sk1.data(), z.k));
  ASSERT_EQ(0, crypto_kem_keypair(pk2.data(), sk2.data(), z.k));
  ASSERT_EQ(0, crypto_kem_enc(ct.data(), ss.data(), pk1.data(), z.k));
  EXPECT_EQ(-1, crypto_kem_dec(ss2.data(), ct.data(), sk2.data(), z.k));
  Bytes pre(sk2.end() - 32, sk2.end());
  const Bytes hc = sha3(ct.data(), ct.size());
  pre.insert(pre.end(), hc.begin(), hc.end());
  EXPECT_EQ(sha3(pre.data(), pre.size()), ss2);
  EXPECT_NE(ss, ss2);
}

// Every single-bit change of the ciphertext (every bit for k = 2, every
// fifth bit for the larger ranks to keep the run short) gives -1 and
// SHA3-256(z || SHA3-256(ct')).
TEST_P(KyberKem, EveryFlippedBitFailsWithImplicitRejection) {
  const Sizes &z = GetParam();
  seed_counting(2);
  Bytes pk(z.pk), sk(z.sk), ct(z.ct), ss(32);
  ASSERT_EQ(0, crypto_kem_keypair(pk.data(), sk.data(), z.k));
  ASSERT_EQ(0, crypto_kem_enc(ct.data(), ss.data(), pk.data(), z.k));
  const Bytes zbytes(sk.end() - 32, sk.end());
  const size_t step = z.k == 2 ? 1 : 5;
  for (size_t bit = 0; bit < 8 * ct.size(); bit += step) {
    Bytes bad = ct;
    bad[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    Bytes got(32);
    ASSERT_EQ(-1, crypto_kem_dec(got.data(), bad.data(), sk.data(), z.k)) << "bit " << bit;
    Bytes pre = zbytes;
    const Bytes hc = sha3(bad.data(), bad.size());
    pre.insert(pre.end(), hc.begin(), hc.end());
    ASSERT_EQ(sha3(pre.data(), pre.size()), got) << "bit " << bit;
  }
}

INSTANTIATE_TEST_SUITE_P(Ranks, KyberKem, ::testing::ValuesIn(kSizes), [](const auto &p) {
  return std::string("k").append(std::to_string(p.param.k));
});

// Invalid ranks: result 2, no draw, and the outputs cleared over the sizes of
// that k but never beyond the k = 2 sizes; ss of encapsulation untouched.
TEST(KyberKemRank, InvalidRankClearsBoundedAndDrawsNothing) {
  struct Case {
    uint32_t k;
    size_t pk, sk, ct;
  };
  const Case cases[] = {{0, 32, 96, 96},
                        {1, 384, 864, 448},
                        {5, 736, 1632, 800},
                        {0x80000000u, 736, 1632, 800},
                        {0xFFFFFFFFu, 736, 1632, 800}};
  const size_t big = 4000;
  for (const Case &c : cases) {
    seed_counting(3);
    Bytes pk(big, 0xAA), sk(big, 0xAA), ct(big, 0xAA), ss(64, 0xAA);
    EXPECT_EQ(2, crypto_kem_keypair(pk.data(), sk.data(), c.k));
    EXPECT_EQ(2, crypto_kem_enc(ct.data(), ss.data(), pk.data(), c.k));
    for (size_t i = 0; i < big; ++i) {
      ASSERT_EQ(i < c.pk ? 0 : 0xAA, pk[i]) << "k " << c.k << " pk " << i;
      ASSERT_EQ(i < c.sk ? 0 : 0xAA, sk[i]) << "k " << c.k << " sk " << i;
      ASSERT_EQ(i < c.ct ? 0 : 0xAA, ct[i]) << "k " << c.k << " ct " << i;
    }
    EXPECT_EQ(Bytes(64, 0xAA), ss);
    EXPECT_EQ(2, crypto_kem_dec(ss.data(), ct.data(), sk.data(), c.k));
    for (size_t i = 0; i < ss.size(); ++i) EXPECT_EQ(i < 32 ? 0 : 0xAA, ss[i]) << i;
    EXPECT_TRUE(test_drbg::draws().empty()) << "k " << c.k;
  }
}

// The generator itself, against the first per-count seed of every NIST PQC
// known-answer file (entropy input 0, 1, ..., 47).
TEST(KyberKat, DrbgGivesTheStandardFirstSeed) {
  seed_counting(0);
  uint8_t seed[48];
  test_drbg::generate(seed, sizeof seed);
  EXPECT_EQ(
      "061550234D158C5EC95595FE04EF7A25767F2E24CC2BC479D09D86DC9ABCFDE7"
      "056A8C266F9EF97ED08541DBD2E1FFA1",
      upper_hex(seed, sizeof seed));
}

// transcript produces the known-answer text for rank k in the NIST PQC
// layout: records count, seed, pk, sk, ct, ss, each followed by a blank line.
std::string transcript(const Sizes &z, int records) {
  seed_counting(0);
  std::vector<std::array<uint8_t, 48>> seeds(records);
  for (auto &s : seeds) test_drbg::generate(s.data(), s.size());
  static const char *const kNames[] = {"Kyber512", "Kyber768", "Kyber1024"};
  // Built with append: GCC 12 warns falsely (-Wrestrict) on "text" + string
  // at -O3.
  std::string out;
  out.append("# ").append(kNames[z.k - 2]).append("\n\n");
  const auto field = [&out](const char *name, const std::string &value) {
    out.append(name).append(" = ").append(value).append("\n");
  };
  for (int count = 0; count < records; ++count) {
    test_drbg::seed(seeds[count].data());
    Bytes pk(z.pk), sk(z.sk), ct(z.ct), ss(32), ss2(32);
    EXPECT_EQ(0, crypto_kem_keypair(pk.data(), sk.data(), z.k));
    EXPECT_EQ(0, crypto_kem_enc(ct.data(), ss.data(), pk.data(), z.k));
    EXPECT_EQ(0, crypto_kem_dec(ss2.data(), ct.data(), sk.data(), z.k));
    EXPECT_EQ(ss, ss2) << "count " << count;
    field("count", std::to_string(count));
    field("seed", upper_hex(seeds[count].data(), 48));
    field("pk", upper_hex(pk.data(), pk.size()));
    field("sk", upper_hex(sk.data(), sk.size()));
    field("ct", upper_hex(ct.data(), ct.size()));
    field("ss", upper_hex(ss.data(), ss.size()));
    out.append("\n");
  }
  return out;
}

std::string sha256_hex(const std::string &s) {
  uint8_t d[32];
  unsigned int len = 0;
  EVP_Digest(s.data(), s.size(), d, &len, EVP_sha256(), nullptr);
  std::string h = upper_hex(d, len);
  for (auto &c : h) c = static_cast<char>(std::tolower(c));
  return h;
}

// Regression guard on every byte of keys, ciphertexts and secrets; see
// data/README.md for how the digests were produced. Set JVOP_KAT_DIR to also
// write the transcripts there.
TEST(KyberKat, TranscriptDigests) {
  struct Expect {
    Sizes sizes;
    const char *sha256;
  };
  const Expect expects[] = {
      {kSizes[0], "cc48b6538050725c804e0a2650df26324f1533e29ff6803e53369170d9d6e488"},
      {kSizes[1], "4108a6b6ec49f6d8382e5b12d8aba134fef6285fb87f5b6a140c1679c25fcdaf"},
      {kSizes[2], "3e7df2281a4daf457d26854ed167503c1b5c82bd0da27995536d7a6c2e99b2d1"},
  };
  for (const Expect &e : expects) {
    const std::string text = transcript(e.sizes, 100);
    if (const char *dir = std::getenv("JVOP_KAT_DIR")) {
      const std::string path =
          std::string(dir).append("/kyber_k").append(std::to_string(e.sizes.k)).append(".rsp");
      if (FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
      }
    }
    EXPECT_EQ(e.sha256, sha256_hex(text)) << "k " << e.sizes.k;
  }
}

}  // namespace
