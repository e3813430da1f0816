// Key generation, signing and verification in every mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "nist_drbg.h"
#include "pq/dilithium/api.h"
#include "pq/dilithium/params.h"
#include "pq/dilithium/sign.h"
#include "test_util.h"

namespace dilithium {
namespace {

using dilithium_test::ossl_shake256;
using test_drbg::random_calls;

// Runs key generation, signing and opening end to end through the public calls, in modes 0 to 3
// and with mode numbers outside that range. A fixture makes a new key pair for each test. Its
// helpers sign into buffers of exactly the expected size and check an accepted or a rejected
// opening in full: return code, reported length and output bytes. Most tests sign once, change
// chosen bytes of a copy and pass it to one of those checks. All bits set in the message length is
// the mark of a rejection.
constexpr uint64_t kAllOnes = ~uint64_t{0};

struct KeyPair {
  std::vector<uint8_t> pk, sk;
};

// The mode must be valid, because the parameter pointer is dereferenced unchecked. The buffers
// have exactly the sizes from the parameters. A failed generation is recorded by EXPECT, and the
// pair is still returned.
KeyPair make_keys(uint32_t mode) {
  const Params &p = *params_for(mode);
  KeyPair kp{std::vector<uint8_t>(p.pk_bytes), std::vector<uint8_t>(p.sk_bytes)};
  EXPECT_EQ(crypto_sign_keypair(kp.pk.data(), kp.sk.data(), mode), 0);
  return kp;
}

// Byte i is (31 i + salt) mod 256, so salt 1 gives 1, 32, 63 and so on. Two salts below 256 that
// differ give messages that differ in each byte.
std::vector<uint8_t> message(size_t n, uint8_t salt = 0) {
  std::vector<uint8_t> m(n);
  for (size_t i = 0; i < n; ++i) m[i] = static_cast<uint8_t>(i * 31 + salt);
  return m;
}

class DilithiumScheme : public testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    mode_ = GetParam();
    p_ = params_for(mode_);
    keys_ = make_keys(mode_);
  }

  // sign returns the signed message, sm sized exactly; `fill` pre-sets the
  // output buffer to show which bytes signing leaves alone.
  std::vector<uint8_t> sign(const std::vector<uint8_t> &m, uint8_t fill = 0) {
    std::vector<uint8_t> sm(p_->crypto_bytes + m.size(), fill);
    uint64_t smlen = 0;
    EXPECT_EQ(crypto_sign(sm.data(), &smlen, m.data(), m.size(), keys_.sk.data(), mode_), 0);
    EXPECT_EQ(smlen, sm.size());
    return sm;
  }

  // open verifies sm (copied into a buffer of exactly smlen bytes) into a
  // separate m of smlen bytes, pre-filled with 0xFF.
  int32_t open(const std::vector<uint8_t> &sm, std::vector<uint8_t> *m, uint64_t *mlen,
               const std::vector<uint8_t> *pk = nullptr) {
    // The 0xFF fill and the odd starting length make sure that zeros or a length found afterwards
    // were written by the call.
    m->assign(sm.size(), 0xFF);
    *mlen = 12345;
    return crypto_sign_open(m->data(), mlen, sm.data(), sm.size(), (pk ? *pk : keys_.pk).data(),
                            mode_);
  }

  // A rejection must clear as many output bytes as the signed message is long, not just the length
  // of the message in it. For an empty sm only the return code and the length are left to check.
  void expect_rejected(const std::vector<uint8_t> &sm) {
    std::vector<uint8_t> m;
    uint64_t mlen;
    EXPECT_EQ(open(sm, &m, &mlen), -1);
    EXPECT_EQ(mlen, kAllOnes);
    for (size_t i = 0; i < m.size(); ++i) ASSERT_EQ(m[i], 0) << i;
  }

  // The ASSERTs here leave only this helper; the calling test goes on with its next case.
  void expect_valid(const std::vector<uint8_t> &sm, const std::vector<uint8_t> &msg) {
    std::vector<uint8_t> m;
    uint64_t mlen;
    ASSERT_EQ(open(sm, &m, &mlen), 0);
    ASSERT_EQ(mlen, msg.size());
    EXPECT_TRUE(std::equal(msg.begin(), msg.end(), m.begin()));
  }

  uint32_t mode_;
  const Params *p_;
  KeyPair keys_;
};

// The secret key holds rho in bytes 0 to 31, a 32-byte key in 32 to 63 and tr in 64 to 111. The
// expected tr comes from OpenSSL, not from the code under test.
TEST_P(DilithiumScheme, KeyCarriesHashOfPublicKey) {
  const std::vector<uint8_t> tr = ossl_shake256(keys_.pk, 48);
  EXPECT_EQ(0, memcmp(keys_.sk.data() + 64, tr.data(), 48));
  EXPECT_EQ(0, memcmp(keys_.sk.data(), keys_.pk.data(), 32));  // rho
}

TEST_P(DilithiumScheme, RoundTripAndDeterminism) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{32}, size_t{1000}}) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> msg = message(n);
    const std::vector<uint8_t> sm = sign(msg);
    EXPECT_TRUE(std::equal(msg.begin(), msg.end(), sm.begin() + p_->crypto_bytes));
    expect_valid(sm, msg);
    // The same key and message always give the same signature field
    // (mode 0's untouched bytes aside).
    std::vector<uint8_t> again = sign(msg, 0x00);
    // Both buffers started as zeros, so the bytes that signing leaves alone in mode 0 compare
    // equal too.
    EXPECT_EQ(again, sm);
  }
  // Another message signs differently.
  EXPECT_NE(sign(message(32, 1)), sign(message(32, 2)));
}

TEST_P(DilithiumScheme, SignatureFieldLayout) {
  const std::vector<uint8_t> msg = message(20);
  const std::vector<uint8_t> sm = sign(msg, 0xA5);
  const uint32_t S = p_->sig_bytes, B = p_->crypto_bytes;
  if (mode_ == 0) {
    ASSERT_EQ(S, 1387u);
    ASSERT_EQ(B, 1487u);
    // The 100 spare bytes of mode 0 are 52 that keep the 0xA5 fill (1387 to 1438) and the 48 of tr
    // (1439 to 1486).
    for (uint32_t i = 1387; i < 1439; ++i) ASSERT_EQ(sm[i], 0xA5) << i;
    EXPECT_EQ(0, memcmp(sm.data() + 1439, keys_.sk.data() + 64, 48));  // tr
  } else {
    EXPECT_EQ(S, B);
  }
  EXPECT_EQ(0, memcmp(sm.data() + B, msg.data(), msg.size()));
  // Hint counts never exceed omega and do not decrease.
  const uint8_t *counts = sm.data() + 640 * p_->l + p_->omega;
  // The counts are running totals over the polynomials, so the last one is the number of hints in
  // the whole signature.
  for (uint32_t i = 0; i < p_->k; ++i) {
    EXPECT_LE(counts[i], p_->omega);
    if (i > 0) {
      EXPECT_GE(counts[i], counts[i - 1]);
    }
  }
}

TEST_P(DilithiumScheme, VerifyInPlace) {
  const std::vector<uint8_t> msg = message(77);
  std::vector<uint8_t> sm = sign(msg);
  uint64_t mlen = 0;
  ASSERT_EQ(crypto_sign_open(sm.data(), &mlen, sm.data(), sm.size(), keys_.pk.data(), mode_), 0);
  ASSERT_EQ(mlen, msg.size());
  // On success the message has moved from behind the signature field to the front of the same
  // buffer.
  EXPECT_EQ(0, memcmp(sm.data(), msg.data(), msg.size()));

  // In place, a rejection clears the whole signed message.
  std::vector<uint8_t> bad = sign(msg);
  // The last byte belongs to the message, so the signature itself stays intact and only the signed
  // content differs.
  bad[bad.size() - 1] ^= 1;
  ASSERT_EQ(crypto_sign_open(bad.data(), &mlen, bad.data(), bad.size(), keys_.pk.data(), mode_),
            -1);
  EXPECT_EQ(mlen, kAllOnes);
  for (uint8_t b : bad) ASSERT_EQ(b, 0);
}

TEST_P(DilithiumScheme, FlippedBitsReject) {
  const std::vector<uint8_t> msg = message(40);
  const std::vector<uint8_t> sm = sign(msg);
  const uint32_t B = p_->crypto_bytes;
  const uint32_t z_end = 640 * p_->l;
  const uint32_t challenge_at = z_end + p_->omega + p_->k;
  std::vector<std::pair<uint32_t, int>> flips = {
      {B, 0},   {B + 39, 7}, {B + 17, 3},                     // message
      {0, 0},   {1, 5},      {z_end / 2, 2}, {z_end - 1, 7},  // z
      {639, 4}, {640, 0}};                                    // z, across polynomials
  // One flip in each of the 32 challenge bytes that come before the sign bits, with the bit number
  // cycling through 0 to 7.
  for (uint32_t i = 0; i < 32; ++i) flips.push_back({challenge_at + i, static_cast<int>(i % 8)});
  for (auto [byte, bit] : flips) {
    SCOPED_TRACE(testing::Message() << "byte " << byte << " bit " << bit);
    std::vector<uint8_t> bad = sm;
    bad[byte] ^= static_cast<uint8_t>(1u << bit);
    expect_rejected(bad);
  }
}

TEST_P(DilithiumScheme, BitsWithoutMeaningDoNotMatter) {
  const std::vector<uint8_t> msg = message(33);
  const std::vector<uint8_t> sm = sign(msg);
  const uint32_t positions_at = 640 * p_->l;
  const uint8_t *counts = sm.data() + positions_at + p_->omega;
  const uint32_t signs_at = positions_at + p_->omega + p_->k + 32;

  // Sign bits 60 to 63 belong to no coefficient.
  for (int bit = 60; bit < 64; ++bit) {
    std::vector<uint8_t> v = sm;
    // The challenge has 60 nonzero coefficients, which use sign bits 0 to 59. Bit 60 is bit 4 of
    // the eighth sign byte, and bit 63 is its bit 7.
    v[signs_at + bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    SCOPED_TRACE(bit);
    expect_valid(v, msg);
  }
  // Position bytes at or behind the last count are not read.
  for (uint32_t i = counts[p_->k - 1]; i < p_->omega; ++i) {
    // With all omega positions in use, the loop has nothing to change.
    std::vector<uint8_t> v = sm;
    v[positions_at + i] ^= 0xFF;
    SCOPED_TRACE(i);
    expect_valid(v, msg);
  }
  // Mode 0: the 100 bytes between the signature and the message are ignored.
  if (mode_ == 0) {
    std::vector<uint8_t> v = sm;
    // This range includes the copy of tr, so verification must not depend on that copy.
    for (uint32_t i = 1387; i < 1487; ++i) v[i] = static_cast<uint8_t>(~v[i]);
    expect_valid(v, msg);
  }
}

TEST_P(DilithiumScheme, WrongKeyAndShortMessagesReject) {
  const std::vector<uint8_t> msg = message(10);
  const std::vector<uint8_t> sm = sign(msg);
  const KeyPair other = make_keys(mode_);
  std::vector<uint8_t> m;
  uint64_t mlen;
  EXPECT_EQ(open(sm, &m, &mlen, &other.pk), -1);
  EXPECT_EQ(mlen, kAllOnes);

  // Shorter than the signature field: rejected before anything is read (the
  // buffers are exactly smlen bytes, so a read past them is caught).
  for (uint64_t len : {uint64_t{0}, uint64_t{1}, uint64_t{p_->crypto_bytes - 1}}) {
    SCOPED_TRACE(len);
    std::vector<uint8_t> shortsm(sm.begin(), sm.begin() + static_cast<long>(len));
    expect_rejected(shortsm);
  }
  // An empty message signed is exactly the signature field.
  const std::vector<uint8_t> empty = sign({});
  // This is the shortest input that passes the length check, one byte longer than the last
  // rejected length above.
  ASSERT_EQ(empty.size(), p_->crypto_bytes);
  expect_valid(empty, {});
}

TEST_P(DilithiumScheme, HintCountAboveOmegaRejects) {
  const std::vector<uint8_t> sm = sign({});  // exactly B bytes
  const uint32_t counts_at = 640 * p_->l + p_->omega;
  for (uint32_t i = 0; i < p_->k; ++i) {
    // Omega + 1 is the smallest count out of range, and 255 is the largest a byte can hold.
    for (uint8_t count : {static_cast<uint8_t>(p_->omega + 1), uint8_t{255}}) {
      SCOPED_TRACE(testing::Message() << "count " << i << " = " << int(count));
      std::vector<uint8_t> bad = sm;
      bad[counts_at + i] = count;
      expect_rejected(bad);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, DilithiumScheme, testing::Values(0u, 1u, 2u, 3u),
                         [](const testing::TestParamInfo<uint32_t> &i) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and they must be unique.
                           return "mode" + std::to_string(i.param);
                         });

TEST(DilithiumSchemeModes, InvalidModeGivesTwo) {
  // 4 is the first value past the valid modes; the last two are negative when read as int32_t.
  for (uint32_t mode : {4u, 5u, 0xFFFFFFFFu, 0x80000000u}) {
    SCOPED_TRACE(mode);
    std::vector<uint8_t> pk(896, 0xAA), sk(2096, 0xAA);
    const uint64_t calls = random_calls();
    EXPECT_EQ(crypto_sign_keypair(pk.data(), sk.data(), mode), 2);
    // The mode is refused before any randomness is drawn.
    EXPECT_EQ(random_calls(), calls);
    for (uint8_t b : pk) ASSERT_EQ(b, 0);
    for (uint8_t b : sk) ASSERT_EQ(b, 0);

    std::vector<uint8_t> sm(1487, 0xAA);
    uint64_t smlen = 777;
    const std::vector<uint8_t> m = message(5);
    EXPECT_EQ(crypto_sign(sm.data(), &smlen, m.data(), m.size(), sk.data(), mode), 2);
    // Signing clears its output but leaves the length as it was, whereas opening below sets its
    // length to 0, not to the all-ones value of a rejected signature.
    EXPECT_EQ(smlen, 777u);
    for (uint8_t b : sm) ASSERT_EQ(b, 0);

    std::vector<uint8_t> in(100, 0x11), out(100, 0xAA);
    uint64_t mlen = 777;
    EXPECT_EQ(crypto_sign_open(out.data(), &mlen, in.data(), in.size(), pk.data(), mode), 2);
    EXPECT_EQ(mlen, 0u);
    for (uint8_t b : out) ASSERT_EQ(b, 0);
  }
}

TEST(DilithiumSchemeModes, KeyGenerationDrawsOneSeed) {
  const uint64_t calls = random_calls();
  const KeyPair a = make_keys(2);
  // The counter is shared by the whole process, so only its change is compared.
  EXPECT_EQ(random_calls(), calls + 1);
  const KeyPair b = make_keys(2);
  EXPECT_NE(a.pk, b.pk);
}

TEST(DilithiumSchemeModes, SigningAttemptsAreCounted) {
  const KeyPair kp = make_keys(1);
  const std::vector<uint8_t> m = message(32);
  std::vector<uint8_t> sm(2044 + 32);
  uint64_t smlen = 0;
  uint32_t attempts = 0;
  ASSERT_EQ(sign_counting(sm.data(), &smlen, m.data(), 32, kp.sk.data(), 1, &attempts), 0);
  // The attempt that is kept counts as well, so 1 is the minimum. The exact number depends on the
  // key and the message.
  EXPECT_GE(attempts, 1u);
}

}  // namespace
}  // namespace dilithium
