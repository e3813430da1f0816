// keccak_x4_test.cc - the four-, five- and eight-way sponges against the
// single-state one, on every instruction-set path this machine has (each
// through its own entry, all in one process) and through the public
// functions of fips202x4.h and fips202x8.h.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pq/isa.h"
#include "pq/keccak/fips202.h"
#include "pq/keccak/fips202x4.h"
#include "pq/keccak/fips202x5.h"
#include "pq/keccak/fips202x8.h"
#include "pq/keccak/fips202x8_paths.h"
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

// The eight-way forms: the same cases on eight streams, each through the
// path's own entries.
class KeccakX8Path : public KeccakX4Path {
 protected:
  const jvop::keccak::x8_path &path8() const { return jvop::keccak::x8_path_for(GetParam()); }
};

TEST_P(KeccakX8Path, PermutationMatchesEightSingleOnes) {
  std::mt19937_64 rng(0x8a11);
  for (int round = 0; round < 20; ++round) {
    keccak_state_x8 x8;
    keccak_state one[8];
    for (unsigned i = 0; i < 25; ++i) {
      for (unsigned j = 0; j < 8; ++j) one[j].s[i] = x8.s[i][j] = rng();
    }
    path8().permute(&x8);
    for (unsigned j = 0; j < 8; ++j) {
      keccak_f1600(&one[j]);
      for (unsigned i = 0; i < 25; ++i) {
        ASSERT_EQ(one[j].s[i], x8.s[i][j]) << "state " << j << " lane " << i;
      }
    }
  }
}

// The streams sit at odd offsets of their buffers, with guard bytes on both
// sides: the last group of lanes of a block (fewer than eight) is moved
// under a mask and must touch nothing around the block.
TEST_P(KeccakX8Path, SpongeMatchesEightSingleOnes) {
  struct Rate {
    uint32_t rate;
    uint8_t domain;
  };
  const Rate rates[] = {{kShake128Rate, 0x1F}, {kShake256Rate, 0x1F}, {kSha3_512Rate, 0x06}};
  std::mt19937_64 rng(0x8eed);
  for (const Rate &r : rates) {
    for (size_t inlen : lengths_for(r.rate)) {
      Bytes in[8], out[8];
      const uint8_t *inp[8];
      uint8_t *outp[8];
      for (unsigned j = 0; j < 8; ++j) {
        in[j] = random_bytes(rng, inlen + j);
        out[j] = Bytes(3 * r.rate + 1 + j, 0xA5);
        inp[j] = in[j].data() + j;
        outp[j] = out[j].data() + j;
      }
      keccak_state_x8 st;
      path8().absorb(&st, r.rate, inp, inlen, r.domain);
      path8().squeeze(outp, 1, &st, r.rate);
      for (auto &p : outp) p += r.rate;
      path8().squeeze(outp, 2, &st, r.rate);
      for (unsigned j = 0; j < 8; ++j) {
        EXPECT_EQ(0xA5, out[j].back()) << "written past the last block";
        out[j].pop_back();
        EXPECT_EQ(Bytes(j, 0xA5), Bytes(out[j].begin(), out[j].begin() + j))
            << "written before the first block";
        EXPECT_EQ(single(r.rate, r.domain, Bytes(in[j].begin() + j, in[j].end()), 3),
                  Bytes(out[j].begin() + j, out[j].end()))
            << "rate " << r.rate << " length " << inlen << " stream " << j;
      }
    }
  }
}

TEST_P(KeccakX8Path, InvalidRateClearsStateAndWritesNothing) {
  const uint8_t in[16] = {1, 2, 3};
  const uint8_t *inp[8] = {in, in, in, in, in, in, in, in};
  for (uint32_t rate : {0u, 7u, 208u}) {
    keccak_state_x8 st;
    std::memset(&st, 0xFF, sizeof st);
    path8().absorb(&st, rate, inp, sizeof in, 0x1F);
    const keccak_state_x8 zero{};
    EXPECT_EQ(0, std::memcmp(&zero, &st, sizeof st)) << rate;
    uint8_t out[8][1];
    std::memset(out, 0x5A, sizeof out);
    uint8_t *outp[8];
    for (unsigned j = 0; j < 8; ++j) outp[j] = out[j];
    path8().squeeze(outp, 1, &st, rate);
    for (auto &o : out) EXPECT_EQ(0x5A, o[0]) << rate;
    EXPECT_EQ(0, std::memcmp(&zero, &st, sizeof st)) << rate;
  }
}

// Changing the state between permutations: every replace mask against a
// spread of masks of the states given words, word for word against the
// portable form, which is checked itself on one mix.
TEST_P(KeccakX8Path, StateLoadsMatchPortable) {
  const jvop::keccak::x8_path &portable = jvop::keccak::x8_path_for(pq_isa::portable);
  std::mt19937_64 rng(0x10ad);
  uint64_t words[8][25];
  for (auto &w : words) {
    for (auto &x : w) x = rng();
  }
  keccak_state_x8 start;
  for (auto &row : start.s) {
    for (auto &x : row) x = rng();
  }
  for (unsigned present = 0; present < 256; present += 17) {
    const uint64_t *src[8];
    for (unsigned j = 0; j < 8; ++j) src[j] = (present >> j) & 1 ? words[j] : nullptr;
    for (unsigned replace = 0; replace < 256; ++replace) {
      keccak_state_x8 want = start, got = start;
      portable.load(&want, src, replace);
      path8().load(&got, src, replace);
      ASSERT_EQ(0, std::memcmp(&want, &got, sizeof want)) << present << " " << replace;
    }
  }
  keccak_state_x8 st = start;
  const uint64_t *src[8] = {words[0], nullptr,  words[2], nullptr,
                            words[4], words[5], nullptr,  words[7]};
  portable.load(&st, src, 0x0F);
  for (unsigned i = 0; i < 25; ++i) {
    EXPECT_EQ(words[0][i], st.s[i][0]);
    EXPECT_EQ(start.s[i][1], st.s[i][1]);
    EXPECT_EQ(words[2][i], st.s[i][2]);
    EXPECT_EQ(start.s[i][5] ^ words[5][i], st.s[i][5]);
    EXPECT_EQ(start.s[i][6], st.s[i][6]);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, KeccakX8Path,
                         ::testing::Values(pq_isa::portable, pq_isa::avx2, pq_isa::avx512),
                         [](const auto &p) { return std::string(jvop::pq_isa_name(p.param)); });

// The five-way forms (four states in the four-way form, a fifth beside
// them), from random states, against five single-state permutations and
// squeezes.
class KeccakX5Path : public KeccakX4Path {
 protected:
  const jvop::keccak::x5_path &path5() const { return jvop::keccak::x5_path_for(GetParam()); }

  // random_states fills the five-way state and the five single ones alike.
  static void random_states(std::mt19937_64 &rng, keccak_state_x5 *x5, keccak_state one[5]) {
    for (unsigned i = 0; i < 25; ++i) {
      for (unsigned j = 0; j < 4; ++j) one[j].s[i] = x5->v.s[i][j] = rng();
      one[4].s[i] = x5->one.s[i] = rng();
    }
  }

  static void expect_states(const keccak_state one[5], const keccak_state_x5 &x5) {
    for (unsigned i = 0; i < 25; ++i) {
      for (unsigned j = 0; j < 4; ++j) ASSERT_EQ(one[j].s[i], x5.v.s[i][j]) << j << " " << i;
      ASSERT_EQ(one[4].s[i], x5.one.s[i]) << "state 4 lane " << i;
    }
  }
};

TEST_P(KeccakX5Path, PermutationMatchesFiveSingleOnes) {
  std::mt19937_64 rng(0x5a11);
  for (int round = 0; round < 20; ++round) {
    keccak_state_x5 x5;
    keccak_state one[5];
    random_states(rng, &x5, one);
    path5().permute(&x5);
    for (auto &st : one) keccak_f1600(&st);
    expect_states(one, x5);
  }
}

// One block, then two, at every rate in use and a short one; each stream
// is the single squeeze's and nothing is written past it; the states go on
// as the single ones do. An invalid rate, or no block, writes nothing and
// leaves the states as they are.
TEST_P(KeccakX5Path, SqueezeMatchesFiveSingleOnes) {
  std::mt19937_64 rng(0x5eed5);
  for (uint32_t rate : {kShake128Rate, kShake256Rate, kSha3_512Rate}) {
    keccak_state_x5 x5;
    keccak_state one[5];
    random_states(rng, &x5, one);
    Bytes out[5];
    uint8_t *outp[5];
    for (unsigned j = 0; j < 5; ++j) {
      out[j] = Bytes(3 * rate + 1, 0xA5);
      outp[j] = out[j].data();
    }
    path5().squeeze(outp, 1, &x5, rate);
    for (auto &p : outp) p += rate;
    path5().squeeze(outp, 2, &x5, rate);
    for (unsigned j = 0; j < 5; ++j) {
      Bytes want(3 * rate);
      keccak_squeeze_blocks(want.data(), 3, &one[j], rate);
      want.push_back(0xA5);
      EXPECT_EQ(want, out[j]) << "rate " << rate << " stream " << j;
    }
    expect_states(one, x5);
  }
  keccak_state_x5 x5;
  keccak_state one[5];
  random_states(rng, &x5, one);
  for (uint32_t rate : {0u, 7u, 208u, kShake128Rate}) {
    uint8_t out[5][1] = {{0x5A}, {0x5A}, {0x5A}, {0x5A}, {0x5A}};
    uint8_t *outp[5] = {out[0], out[1], out[2], out[3], out[4]};
    path5().squeeze(outp, rate == kShake128Rate ? 0 : 1, &x5, rate);
    for (auto &o : out) EXPECT_EQ(0x5A, o[0]) << rate;
    expect_states(one, x5);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, KeccakX5Path,
                         ::testing::Values(pq_isa::portable, pq_isa::avx2, pq_isa::avx512),
                         [](const auto &p) { return std::string(jvop::pq_isa_name(p.param)); });

// The public eight-way functions on the path of the process, squeezed in
// two calls.
TEST(KeccakX8, PublicShakeFunctionsMatchSingleOnes) {
  struct Fns {
    void (*absorb)(keccak_state_x8 *, const uint8_t *const[8], uint64_t);
    void (*squeeze)(uint8_t *const[8], uint32_t, keccak_state_x8 *);
    uint32_t rate;
  };
  const Fns fns[] = {{shake128_absorb_x8, shake128_squeeze_blocks_x8, kShake128Rate},
                     {shake256_absorb_x8, shake256_squeeze_blocks_x8, kShake256Rate}};
  std::mt19937_64 rng(0x8ace);
  for (const Fns &f : fns) {
    for (size_t inlen : lengths_for(f.rate)) {
      Bytes in[8], out[8];
      const uint8_t *inp[8];
      uint8_t *outp[8];
      for (unsigned j = 0; j < 8; ++j) {
        in[j] = random_bytes(rng, inlen);
        out[j] = Bytes(3 * f.rate);
        inp[j] = in[j].data();
        outp[j] = out[j].data();
      }
      keccak_state_x8 st;
      f.absorb(&st, inp, inlen);
      f.squeeze(outp, 2, &st);
      for (auto &p : outp) p += 2 * f.rate;
      f.squeeze(outp, 1, &st);
      for (unsigned j = 0; j < 8; ++j) {
        EXPECT_EQ(single(f.rate, 0x1F, in[j], 3), out[j])
            << "rate " << f.rate << " length " << inlen << " stream " << j;
      }
    }
  }
}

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
