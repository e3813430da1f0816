// keccak_test.cc - SHA-3 and SHAKE against OpenSSL's EVP as an independent
// oracle, plus the sponge's calling contract (streamed squeezes, padding,
// in-place hashing).
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pq/keccak/fips202.h"

namespace {

using Bytes = std::vector<uint8_t>;

enum class Fn { kSha3_256, kSha3_512, kShake128, kShake256 };

struct FnInfo {
  Fn fn;
  const char *name;
  uint32_t rate;
};

constexpr FnInfo kFns[] = {
    {Fn::kSha3_256, "SHA3-256", kSha3_256Rate},
    {Fn::kSha3_512, "SHA3-512", kSha3_512Rate},
    {Fn::kShake128, "SHAKE128", kShake128Rate},
    {Fn::kShake256, "SHAKE256", kShake256Rate},
};

bool is_xof(Fn fn) { return fn == Fn::kShake128 || fn == Fn::kShake256; }

size_t fixed_len(Fn fn) { return fn == Fn::kSha3_256 ? 32 : 64; }

Bytes oracle(Fn fn, const Bytes &in, size_t outlen) {
  const EVP_MD *md = nullptr;
  switch (fn) {
    case Fn::kSha3_256: md = EVP_sha3_256(); break;
    case Fn::kSha3_512: md = EVP_sha3_512(); break;
    case Fn::kShake128: md = EVP_shake128(); break;
    case Fn::kShake256: md = EVP_shake256(); break;
  }
  Bytes out(outlen);
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  EXPECT_EQ(1, EVP_DigestInit_ex(ctx, md, nullptr));
  EXPECT_EQ(1, EVP_DigestUpdate(ctx, in.data(), in.size()));
  if (is_xof(fn)) {
    // OpenSSL 3.0 refuses a zero-length XOF output; nothing to compare then.
    if (outlen != 0) {
      EXPECT_EQ(1, EVP_DigestFinalXOF(ctx, out.data(), out.size()));
    }
  } else {
    unsigned int len = 0;
    EXPECT_EQ(1, EVP_DigestFinal_ex(ctx, out.data(), &len));
    EXPECT_EQ(outlen, len);
  }
  EVP_MD_CTX_free(ctx);
  return out;
}

Bytes ours(Fn fn, const Bytes &in, size_t outlen) {
  Bytes out(outlen);
  switch (fn) {
    case Fn::kSha3_256: sha3_256(out.data(), in.data(), in.size()); break;
    case Fn::kSha3_512: sha3_512(out.data(), in.data(), in.size()); break;
    case Fn::kShake128: shake128(out.data(), outlen, in.data(), in.size()); break;
    case Fn::kShake256: shake256(out.data(), outlen, in.data(), in.size()); break;
  }
  return out;
}

Bytes random_bytes(std::mt19937 &rng, size_t n) {
  Bytes b(n);
  for (auto &x : b) x = static_cast<uint8_t>(rng());
  return b;
}

void PrintTo(const FnInfo &f, std::ostream *os) { *os << f.name; }

class KeccakOracle : public ::testing::TestWithParam<FnInfo> {};

// Input lengths around every block boundary that matters to the padding, then
// random lengths up to 4 KiB.
TEST_P(KeccakOracle, InputLengths) {
  const FnInfo &f = GetParam();
  const size_t r = f.rate;
  std::vector<size_t> lengths = {0, 1, r - 1, r, r + 1, 2 * r - 1, 2 * r, 2 * r + 1, 3 * r, 7 * r};
  std::mt19937 rng(0x5eed + f.rate);
  for (int i = 0; i < 60; ++i) lengths.push_back(rng() % 4097);
  const size_t outlen = is_xof(f.fn) ? 2 * r + 5 : fixed_len(f.fn);
  for (size_t len : lengths) {
    const Bytes in = random_bytes(rng, len);
    EXPECT_EQ(oracle(f.fn, in, outlen), ours(f.fn, in, outlen)) << f.name << " length " << len;
  }
}

INSTANTIATE_TEST_SUITE_P(All, KeccakOracle, ::testing::ValuesIn(kFns), [](const auto &p) {
  std::string n = p.param.name;
  n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
  return n;
});

// Every output length up to three blocks: whole blocks go straight to the
// output, the tail through the one-block buffer.
TEST(KeccakXof, EveryOutputLengthUpToThreeBlocks) {
  std::mt19937 rng(7);
  for (const FnInfo &f : kFns) {
    if (!is_xof(f.fn)) continue;
    for (size_t inlen : {size_t{0}, size_t{33}, size_t{f.rate}}) {
      const Bytes in = random_bytes(rng, inlen);
      const Bytes full = oracle(f.fn, in, 3 * f.rate);
      for (size_t outlen = 0; outlen <= 3 * f.rate; ++outlen) {
        const Bytes got = ours(f.fn, in, outlen);
        ASSERT_EQ(Bytes(full.begin(), full.begin() + outlen), got)
            << f.name << " input " << inlen << " output " << outlen;
      }
    }
  }
}

// The two-step form: blocks of successive squeezes continue one stream, the
// same one the one-shot function returns.
TEST(KeccakSponge, SqueezeInPiecesEqualsOneStream) {
  struct Pair {
    void (*absorb)(keccak_state *, const uint8_t *, uint64_t);
    void (*squeeze)(uint8_t *, uint32_t, keccak_state *);
    void (*oneshot)(uint8_t *, uint64_t, const uint8_t *, uint64_t);
    uint32_t rate;
  };
  const Pair pairs[] = {
      {shake128_absorb, shake128_squeeze_blocks, shake128, kShake128Rate},
      {shake256_absorb, shake256_squeeze_blocks, shake256, kShake256Rate},
  };
  std::mt19937 rng(11);
  const Bytes in = random_bytes(rng, 34);
  for (const Pair &p : pairs) {
    Bytes whole(6 * p.rate);
    p.oneshot(whole.data(), whole.size(), in.data(), in.size());
    for (uint32_t n = 0; n <= 3; ++n) {
      for (uint32_t m = 0; m <= 3; ++m) {
        keccak_state st;
        p.absorb(&st, in.data(), in.size());
        Bytes got((n + m) * p.rate + 1, 0xAA);
        p.squeeze(got.data(), n, &st);
        p.squeeze(got.data() + n * p.rate, m, &st);
        // Nothing past n + m blocks is written.
        EXPECT_EQ(0xAA, got.back());
        got.pop_back();
        EXPECT_EQ(Bytes(whole.begin(), whole.begin() + got.size()), got)
            << "rate " << p.rate << " n " << n << " m " << m;
      }
    }
  }
}

TEST(KeccakSponge, SqueezeOfZeroBlocksChangesNothing) {
  keccak_state st;
  const uint8_t in[3] = {1, 2, 3};
  shake128_absorb(&st, in, sizeof in);
  const keccak_state before = st;
  uint8_t out[1] = {0x5A};
  shake128_squeeze_blocks(out, 0, &st);
  EXPECT_EQ(0, std::memcmp(&before, &st, sizeof st));
  EXPECT_EQ(0x5A, out[0]);
}

// The padded last block as it sits in the state before the first squeeze:
// domain byte right after the data, 0x80 in the block's last byte, both in
// one byte when r - 1 bytes remain.
TEST(KeccakSponge, PaddingOfTheLastBlock) {
  struct Case {
    uint32_t rate;
    uint8_t domain;
    size_t len;
    uint64_t first_lane;
    uint64_t last_lane;
  };
  const Case cases[] = {
      {136, 0x06, 0, 0x06, 0x80ull << 56},
      {168, 0x1F, 0, 0x1F, 0x80ull << 56},
      {136, 0x06, 135, 0, 0x86ull << 56},
      {168, 0x1F, 167, 0, 0x9Full << 56},
      {72, 0x06, 72, 0, 0},  // a full block is permuted; the padding block follows
  };
  for (const Case &c : cases) {
    const Bytes in(c.len, 0);
    keccak_state st;
    keccak_absorb(&st, c.rate, in.data(), in.size(), c.domain);
    keccak_state expect{};
    if (c.len == c.rate) {
      keccak_f1600(&expect);
      expect.s[0] ^= c.domain;
      expect.s[c.rate / 8 - 1] ^= 0x80ull << 56;
    } else {
      expect.s[0] = c.first_lane;
      expect.s[c.rate / 8 - 1] |= c.last_lane;
    }
    EXPECT_EQ(0, std::memcmp(&expect, &st, sizeof st)) << "rate " << c.rate << " len " << c.len;
  }
}

// Hashing a buffer into itself, as the KEM does with its 32-byte seeds.
TEST(KeccakSponge, InPlace) {
  std::mt19937 rng(3);
  for (const FnInfo &f : kFns) {
    const Bytes in = random_bytes(rng, 32);
    const size_t outlen = is_xof(f.fn) ? 2 * f.rate + 3 : fixed_len(f.fn);
    const Bytes expect = oracle(f.fn, in, outlen);
    Bytes buf(std::max(outlen, in.size()));
    std::memcpy(buf.data(), in.data(), in.size());
    switch (f.fn) {
      case Fn::kSha3_256: sha3_256(buf.data(), buf.data(), 32); break;
      case Fn::kSha3_512: sha3_512(buf.data(), buf.data(), 32); break;
      case Fn::kShake128: shake128(buf.data(), outlen, buf.data(), 32); break;
      case Fn::kShake256: shake256(buf.data(), outlen, buf.data(), 32); break;
    }
    EXPECT_EQ(expect, Bytes(buf.begin(), buf.begin() + outlen)) << f.name;
  }
}

TEST(KeccakSponge, InvalidRateClearsStateAndWritesNothing) {
  for (uint32_t rate : {0u, 7u, 208u}) {
    keccak_state st;
    std::memset(&st, 0xFF, sizeof st);
    const uint8_t in[16] = {};
    keccak_absorb(&st, rate, in, sizeof in, 0x1F);
    const keccak_state zero{};
    EXPECT_EQ(0, std::memcmp(&zero, &st, sizeof st)) << rate;
    uint8_t out[1] = {0x5A};
    keccak_squeeze_blocks(out, 1, &st, rate);
    EXPECT_EQ(0x5A, out[0]);
  }
}

}  // namespace
