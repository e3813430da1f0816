// secret_residue_test.cc - what signing leaves behind: no copy of the
// secret key seed on the stack frames that key generation and signing have
// left, on every mode and instruction-set path.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pq/dilithium/api.h"
#include "scratch_stack.h"

namespace {

using dilithium::crypto_sign;
using dilithium::crypto_sign_keypair;

// The secret key starts with rho (public) and the 32-byte key that seeds the
// masks.
constexpr size_t kKeyOffset = 32;
constexpr size_t kKeyBytes = 32;

// leave_copy leaves a copy of what it is given on its stack frame, as an
// unwiped local would.
__attribute__((noinline)) void leave_copy(const uint8_t *p, size_t n) {
  uint8_t copy[64];
  std::memcpy(copy, p, n);
  __asm__ __volatile__("" : : "r"(copy) : "memory");
}

// The search itself: a copy left on a dead frame is found.
TEST(DilithiumResidue, ScratchStackFindsAnUnwipedCopy) {
  const uint8_t secret[kKeyBytes] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
  test_stack::ScratchStack stack;
  stack.run([&] { leave_copy(secret, sizeof secret); });
  EXPECT_TRUE(stack.contains(secret, sizeof secret));
  stack.run([] {});
  EXPECT_FALSE(stack.contains(secret, sizeof secret));
}

class DilithiumResidueMode : public testing::TestWithParam<uint32_t> {};

TEST_P(DilithiumResidueMode, NoKeySeedOnTheDeadStack) {
  const uint32_t mode = GetParam();
  const auto m = static_cast<int32_t>(mode);
  std::vector<uint8_t> pk(dilithium::to_DIL_CRYPTO_PUBLICKEYBYTES(m));
  std::vector<uint8_t> sk(dilithium::to_DIL_CRYPTO_SECRETKEYBYTES(m));
  test_stack::ScratchStack stack;
  int32_t rc = -1;
  stack.run([&] { rc = crypto_sign_keypair(pk.data(), sk.data(), mode); });
  ASSERT_EQ(0, rc);
  const uint8_t *key = sk.data() + kKeyOffset;
  EXPECT_GT(stack.used(), 4096u) << "key generation did not run on the scratch stack";
  EXPECT_FALSE(stack.contains(key, kKeyBytes)) << "key generation left the key seed behind";

  // Several messages, so that signing makes different numbers of attempts.
  for (uint8_t msg = 0; msg < 4; ++msg) {
    const std::vector<uint8_t> message(33, msg);
    std::vector<uint8_t> sm(dilithium::to_DIL_CRYPTO_BYTES(m) + message.size());
    uint64_t smlen = 0;
    stack.run([&] {
      rc = crypto_sign(sm.data(), &smlen, message.data(), message.size(), sk.data(), mode);
    });
    ASSERT_EQ(0, rc);
    EXPECT_FALSE(stack.contains(key, kKeyBytes))
        << "signing left the key seed behind, message " << int{msg};
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, DilithiumResidueMode, testing::Values(0u, 1u, 2u, 3u));

}  // namespace
