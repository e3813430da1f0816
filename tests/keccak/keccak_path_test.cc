// keccak_path_test.cc - the single-state permutation and block absorption of
// every instruction-set path this machine has, each through its own entry
// and all in one process, against the portable form word for word.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "pq/isa.h"
#include "pq/keccak/keccak_internal.h"

namespace jvop {
void PrintTo(pq_isa isa, std::ostream *os);
void PrintTo(pq_isa isa, std::ostream *os) { *os << pq_isa_name(isa); }
}  // namespace jvop

namespace {

using jvop::pq_isa;
using jvop::keccak::single_path;

class KeccakSinglePath : public ::testing::TestWithParam<pq_isa> {
 protected:
  void SetUp() override {
    if (!jvop::pq_isa_available(GetParam())) {
      GTEST_SKIP() << jvop::pq_isa_name(GetParam()) << " not available here";
    }
  }
  const single_path &path() const { return jvop::keccak::single_path_for(GetParam()); }
  static const single_path &portable() { return jvop::keccak::single_path_for(pq_isa::portable); }
};

struct lanes25 {
  uint64_t s[25];
};

lanes25 random_lanes(std::mt19937_64 &rng) {
  lanes25 a;
  for (uint64_t &w : a.s) w = rng();
  return a;
}

// Random states, the all-zero and the all-ones state (which lane
// complementing turns into each other), each permuted twice in place.
TEST_P(KeccakSinglePath, PermutationMatchesPortable) {
  std::mt19937_64 rng(0xf1600);
  std::vector<lanes25> states = {lanes25{}, lanes25{}};
  std::memset(states[1].s, 0xFF, sizeof states[1].s);
  for (int i = 0; i < 30; ++i) states.push_back(random_lanes(rng));
  for (size_t i = 0; i < states.size(); ++i) {
    lanes25 want = states[i], got = states[i];
    for (int twice = 0; twice < 2; ++twice) {
      portable().permute(want.s);
      path().permute(got.s);
      for (unsigned j = 0; j < 25; ++j) {
        ASSERT_EQ(want.s[j], got.s[j]) << "state " << i << " pass " << twice << " lane " << j;
      }
    }
  }
}

// Every block width from one lane to the whole state, none to three blocks,
// on a random starting state; the input is exactly the blocks absorbed, so a
// read past them would be seen by the sanitizers.
TEST_P(KeccakSinglePath, AbsorbBlocksMatchesPortable) {
  std::mt19937_64 rng(0xab50);
  for (uint32_t lanes = 1; lanes <= 25; ++lanes) {
    for (uint64_t nblocks = 0; nblocks <= 3; ++nblocks) {
      std::vector<uint8_t> in(8 * lanes * nblocks);
      for (uint8_t &b : in) b = static_cast<uint8_t>(rng());
      lanes25 want = random_lanes(rng), got = want;
      portable().absorb_blocks(want.s, in.data(), nblocks, lanes);
      path().absorb_blocks(got.s, in.data(), nblocks, lanes);
      for (unsigned j = 0; j < 25; ++j) {
        ASSERT_EQ(want.s[j], got.s[j]) << lanes << " lanes, " << nblocks << " blocks, lane " << j;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, KeccakSinglePath,
                         ::testing::Values(pq_isa::portable, pq_isa::avx2, pq_isa::avx512),
                         [](const auto &p) { return std::string(jvop::pq_isa_name(p.param)); });

}  // namespace
