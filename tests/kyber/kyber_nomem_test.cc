// kyber_nomem_test.cc - key generation when its matrix storage cannot be
// allocated. The test is linked with the calloc wrapper of wrapped_alloc.h
// so it can make the next zero-filled allocation fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "pq/kyber/kem.h"
#include "nist_drbg.h"
#include "wrapped_alloc.h"

namespace {

TEST(KyberKemStorage, NoMatrixStorageGivesThreeClearsKeysAndDrawsNothing) {
  const uint8_t entropy[48] = {0};
  for (uint32_t k = 2; k <= 4; ++k) {
    test_drbg::seed(entropy);
    const size_t pklen = 352 * k + 32, sklen = 768 * k + 96;
    std::vector<uint8_t> pk(pklen + 8, 0xAA), sk(sklen + 8, 0xAA);
    test_common::track_allocs(0);
    EXPECT_EQ(3, crypto_kem_keypair(pk.data(), sk.data(), k));
    EXPECT_GE(test_common::end_tracking().calls, 1) << "the matrix was not allocated with calloc";
    EXPECT_TRUE(test_drbg::draws().empty());
    for (size_t i = 0; i < pk.size(); ++i) ASSERT_EQ(i < pklen ? 0 : 0xAA, pk[i]) << i;
    for (size_t i = 0; i < sk.size(); ++i) ASSERT_EQ(i < sklen ? 0 : 0xAA, sk[i]) << i;
    // The next attempt succeeds.
    EXPECT_EQ(0, crypto_kem_keypair(pk.data(), sk.data(), k));
  }
}

}  // namespace
