// Working storage of the three operations: every block comes zero-filled
// from calloc, is wiped before free on every path, and an allocation failure
// gives 3 with the outputs cleared and nothing leaked.
//
// This binary is linked with --wrap=calloc --wrap=free, so the calls that
// the Dilithium objects make land in the wrappers of wrapped_alloc.h.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "pq/dilithium/api.h"
#include "pq/dilithium/params.h"
#include "wrapped_alloc.h"

namespace dilithium {
namespace {

// Track runs fn with tracking on and returns the number of tracked callocs;
// it checks that no tracked block is left and none was freed unwiped.
template <typename Fn>
int track(int fail_at, Fn fn) {
  test_common::track_allocs(fail_at);
  fn();
  const test_common::AllocTrack seen = test_common::end_tracking();
  EXPECT_EQ(seen.live, 0u) << seen.live << " blocks not released";
  EXPECT_EQ(seen.unwiped, 0) << "blocks released without wiping";
  return seen.calls;
}

struct Buffers {
  const Params &p;
  std::vector<uint8_t> pk, sk, sm, m;
  uint64_t smlen = 0, mlen = 0;
  explicit Buffers(uint32_t mode)
      : p(*params_for(mode)),
        pk(p.pk_bytes),
        sk(p.sk_bytes),
        sm(p.crypto_bytes + 32),
        m(p.crypto_bytes + 32) {}
};

class DilithiumMemory : public testing::TestWithParam<uint32_t> {};

TEST_P(DilithiumMemory, BlocksAreWipedOnEveryPath) {
  const uint32_t mode = GetParam();
  Buffers b(mode);
  const std::vector<uint8_t> msg(32, 0x42);
  EXPECT_EQ(track(-1, [&] { EXPECT_EQ(crypto_sign_keypair(b.pk.data(), b.sk.data(), mode), 0); }),
            3);
  EXPECT_EQ(track(-1,
                  [&] {
                    EXPECT_EQ(crypto_sign(b.sm.data(), &b.smlen, msg.data(), 32, b.sk.data(), mode),
                              0);
                  }),
            5);
  EXPECT_EQ(track(-1,
                  [&] {
                    EXPECT_EQ(crypto_sign_open(b.m.data(), &b.mlen, b.sm.data(), b.smlen,
                                               b.pk.data(), mode),
                              0);
                  }),
            2);
  // Rejections: too short, and a broken challenge.
  track(-1, [&] {
    EXPECT_EQ(crypto_sign_open(b.m.data(), &b.mlen, b.sm.data(), 10, b.pk.data(), mode), -1);
  });
  b.sm[b.p.sig_bytes - 40] ^= 1;
  track(-1, [&] {
    EXPECT_EQ(crypto_sign_open(b.m.data(), &b.mlen, b.sm.data(), b.smlen, b.pk.data(), mode), -1);
  });
}

TEST_P(DilithiumMemory, AllocationFailureGivesThree) {
  const uint32_t mode = GetParam();
  Buffers good(mode);
  ASSERT_EQ(crypto_sign_keypair(good.pk.data(), good.sk.data(), mode), 0);
  const std::vector<uint8_t> msg(32, 0x42);
  ASSERT_EQ(crypto_sign(good.sm.data(), &good.smlen, msg.data(), 32, good.sk.data(), mode), 0);

  for (int fail = 0; fail < 3; ++fail) {
    SCOPED_TRACE(fail);
    Buffers b(mode);
    std::fill(b.pk.begin(), b.pk.end(), 0xAA);
    std::fill(b.sk.begin(), b.sk.end(), 0xAA);
    track(fail, [&] { EXPECT_EQ(crypto_sign_keypair(b.pk.data(), b.sk.data(), mode), 3); });
    for (uint32_t i = 0; i < 896; ++i) ASSERT_EQ(b.pk[i], 0);
    for (uint32_t i = 0; i < 2096; ++i) ASSERT_EQ(b.sk[i], 0);
  }
  for (int fail = 0; fail < 5; ++fail) {
    SCOPED_TRACE(fail);
    Buffers b(mode);
    std::fill(b.sm.begin(), b.sm.end(), 0xAA);
    b.smlen = 99;
    track(fail, [&] {
      EXPECT_EQ(crypto_sign(b.sm.data(), &b.smlen, msg.data(), 32, good.sk.data(), mode), 3);
    });
    EXPECT_EQ(b.smlen, 99u);
    for (uint32_t i = 0; i < 1487; ++i) ASSERT_EQ(b.sm[i], 0);
  }
  for (int fail = 0; fail < 2; ++fail) {
    SCOPED_TRACE(fail);
    std::vector<uint8_t> m(good.smlen, 0xAA);
    uint64_t mlen = 99;
    track(fail, [&] {
      EXPECT_EQ(crypto_sign_open(m.data(), &mlen, good.sm.data(), good.smlen, good.pk.data(), mode),
                3);
    });
    EXPECT_EQ(mlen, 0u);
    for (uint8_t x : m) ASSERT_EQ(x, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, DilithiumMemory, testing::Values(0u, 1u, 2u, 3u),
                         [](const testing::TestParamInfo<uint32_t> &i) {
                           return "mode" + std::to_string(i.param);
                         });

}  // namespace
}  // namespace dilithium
