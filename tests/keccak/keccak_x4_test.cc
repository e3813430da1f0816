// keccak_x4_test.cc - the four-way sponge against the single-state one, on
// every instruction-set path this machine has (each through its own entry,
// all in one process) and through the public functions of fips202x4.h.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pq/isa.h"
#include "pq/keccak/fips202.h"
#include "pq/keccak/fips202x4.h"
#include "pq/keccak/keccak_internal.h"

namespace {

using Bytes = std::vector<uint8_t>;
using jvop::pq_isa;

}  // namespace

namespace jvop {
void PrintTo(pq_isa isa, std::ostream *os);
void PrintTo(pq_isa isa, std::ostream *os) { *os << pq_isa_name(isa); }
}  // namespace jvop

namespace {

Bytes random_bytes(std::mt19937_64 &rng, size_t n) {
  Bytes b(n);
  for (auto &x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// single is the reference: inlen bytes absorbed with the given rate and
// domain, then nblocks squeezed blocks of one stream.
Bytes single(uint32_t rate, uint8_t domain, const Bytes &in, uint32_t nblocks) {
  keccak_state st;
  keccak_absorb(&st, rate, in.data(), in.size(), domain);
  Bytes out(size_t{nblocks} * rate);
  keccak_squeeze_blocks(out.data(), nblocks, &st, rate);
  return out;
}

// Lengths at the block boundaries of a rate, and a few blocks.
std::vector<size_t> lengths_for(uint32_t rate) {
  return {0, 1, rate - 1, rate, rate + 1, 2 * size_t{rate}, 3 * size_t{rate} + 7};
}

class KeccakX4Path : public ::testing::TestWithParam<pq_isa> {
 protected:
  void SetUp() override {
    if (!jvop::pq_isa_available(GetParam())) {
      GTEST_SKIP() << jvop::pq_isa_name(GetParam()) << " not available here";
    }
  }
  const jvop::keccak::x4_path &path() const { return jvop::keccak::x4_path_for(GetParam()); }
};

TEST_P(KeccakX4Path, PermutationMatchesFourSingleOnes) {
  std::mt19937_64 rng(0x4a11);
  for (int round = 0; round < 20; ++round) {
    keccak_state_x4 x4;
    keccak_state one[4];
    for (unsigned i = 0; i < 25; ++i) {
      for (unsigned j = 0; j < 4; ++j) one[j].s[i] = x4.s[i][j] = rng();
    }
    path().permute(&x4);
    for (unsigned j = 0; j < 4; ++j) {
      keccak_f1600(&one[j]);
      for (unsigned i = 0; i < 25; ++i) {
        ASSERT_EQ(one[j].s[i], x4.s[i][j]) << "state " << j << " lane " << i;
      }
    }
  }
}

// Absorb, then squeeze in two calls (one block, then two) for every rate in
// use and a SHA-3 rate with its domain: each stream is the single sponge's.
TEST_P(KeccakX4Path, SpongeMatchesFourSingleOnes) {
  struct Rate {
    uint32_t rate;
    uint8_t domain;
  };
  const Rate rates[] = {{kShake128Rate, 0x1F}, {kShake256Rate, 0x1F}, {kSha3_512Rate, 0x06}};
  std::mt19937_64 rng(0x5eed);
  for (const Rate &r : rates) {
    for (size_t inlen : lengths_for(r.rate)) {
      Bytes in[4], out[4];
      const uint8_t *inp[4];
      uint8_t *outp[4];
      for (unsigned j = 0; j < 4; ++j) {
        in[j] = random_bytes(rng, inlen);
        out[j] = Bytes(3 * r.rate + 1, 0xA5);
        inp[j] = in[j].data();
        outp[j] = out[j].data();
      }
      keccak_state_x4 st;
      path().absorb(&st, r.rate, inp, inlen, r.domain);
      path().squeeze(outp, 1, &st, r.rate);
      for (auto &p : outp) p += r.rate;
      path().squeeze(outp, 2, &st, r.rate);
      for (unsigned j = 0; j < 4; ++j) {
        EXPECT_EQ(0xA5, out[j].back()) << "written past the last block";
        out[j].pop_back();
        EXPECT_EQ(single(r.rate, r.domain, in[j], 3), out[j])
            << "rate " << r.rate << " length " << inlen << " stream " << j;
      }
    }
  }
}

TEST_P(KeccakX4Path, InvalidRateClearsStateAndWritesNothing) {
  const uint8_t in[16] = {1, 2, 3};
  const uint8_t *inp[4] = {in, in, in, in};
  for (uint32_t rate : {0u, 7u, 208u}) {
    keccak_state_x4 st;
    std::memset(&st, 0xFF, sizeof st);
    path().absorb(&st, rate, inp, sizeof in, 0x1F);
    const keccak_state_x4 zero{};
    EXPECT_EQ(0, std::memcmp(&zero, &st, sizeof st)) << rate;
    uint8_t out[4][1] = {{0x5A}, {0x5A}, {0x5A}, {0x5A}};
    uint8_t *outp[4] = {out[0], out[1], out[2], out[3]};
    path().squeeze(outp, 1, &st, rate);
    for (auto &o : out) EXPECT_EQ(0x5A, o[0]) << rate;
    EXPECT_EQ(0, std::memcmp(&zero, &st, sizeof st)) << rate;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, KeccakX4Path,
                         ::testing::Values(pq_isa::portable, pq_isa::avx2, pq_isa::avx512),
                         [](const auto &p) { return std::string(jvop::pq_isa_name(p.param)); });

// The public functions, on the path this process runs (the test is also
// registered with JVOP_PQ_ISA set to each path).
TEST(KeccakX4, PublicShakeFunctionsMatchSingleOnes) {
  struct Fns {
    void (*absorb)(keccak_state_x4 *, const uint8_t *, const uint8_t *, const uint8_t *,
                   const uint8_t *, uint64_t);
    void (*squeeze)(uint8_t *, uint8_t *, uint8_t *, uint8_t *, uint32_t, keccak_state_x4 *);
    uint32_t rate;
  };
  const Fns fns[] = {{shake128_absorb_x4, shake128_squeeze_blocks_x4, kShake128Rate},
                     {shake256_absorb_x4, shake256_squeeze_blocks_x4, kShake256Rate}};
  std::mt19937_64 rng(0xface);
  for (const Fns &f : fns) {
    for (size_t inlen : lengths_for(f.rate)) {
      Bytes in[4], out[4];
      for (unsigned j = 0; j < 4; ++j) {
        in[j] = random_bytes(rng, inlen);
        out[j] = Bytes(4 * f.rate);
      }
      keccak_state_x4 st;
      f.absorb(&st, in[0].data(), in[1].data(), in[2].data(), in[3].data(), inlen);
      f.squeeze(out[0].data(), out[1].data(), out[2].data(), out[3].data(), 0, &st);
      f.squeeze(out[0].data(), out[1].data(), out[2].data(), out[3].data(), 3, &st);
      const size_t b3 = 3 * size_t{f.rate};
      f.squeeze(out[0].data() + b3, out[1].data() + b3, out[2].data() + b3, out[3].data() + b3, 1,
                &st);
      for (unsigned j = 0; j < 4; ++j) {
        EXPECT_EQ(single(f.rate, 0x1F, in[j], 4), out[j])
            << "rate " << f.rate << " length " << inlen << " stream " << j;
      }
    }
  }
}

// shake256_x4 at output lengths around block boundaries: exactly outlen bytes
// written, each the single function's output.
TEST(KeccakX4, Shake256OneShot) {
  std::mt19937_64 rng(0xbeef);
  for (size_t inlen : {size_t{0}, size_t{33}, size_t{136}, size_t{300}}) {
    for (size_t outlen :
         {size_t{0}, size_t{1}, size_t{135}, size_t{136}, size_t{137}, size_t{409}}) {
      Bytes in[4], out[4];
      for (unsigned j = 0; j < 4; ++j) {
        in[j] = random_bytes(rng, inlen);
        out[j] = Bytes(outlen + 1, 0xEE);
      }
      shake256_x4(out[0].data(), out[1].data(), out[2].data(), out[3].data(), outlen, in[0].data(),
                  in[1].data(), in[2].data(), in[3].data(), inlen);
      for (unsigned j = 0; j < 4; ++j) {
        EXPECT_EQ(0xEE, out[j].back()) << "written past outlen " << outlen;
        out[j].pop_back();
        Bytes expect(outlen);
        shake256(expect.data(), outlen, in[j].data(), inlen);
        EXPECT_EQ(expect, out[j]) << "input " << inlen << " output " << outlen << " stream " << j;
      }
    }
  }
}

// Hashing four buffers into themselves, as the schemes do with their seeds.
TEST(KeccakX4, Shake256InPlace) {
  std::mt19937_64 rng(5);
  Bytes buf[4], expect[4];
  for (unsigned j = 0; j < 4; ++j) {
    buf[j] = random_bytes(rng, 300);
    expect[j] = Bytes(300);
    shake256(expect[j].data(), 300, buf[j].data(), 64);
  }
  shake256_x4(buf[0].data(), buf[1].data(), buf[2].data(), buf[3].data(), 300, buf[0].data(),
              buf[1].data(), buf[2].data(), buf[3].data(), 64);
  for (unsigned j = 0; j < 4; ++j) EXPECT_EQ(expect[j], buf[j]) << j;
}

}  // namespace
