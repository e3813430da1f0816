// verify_bounds_test.cc - the bounds that verification and signing enforce,
// on signatures that are otherwise valid: a z outside its bound with a
// matching challenge, and the hint count at and around omega.
//
// The fixtures come from signing attempts made here, step by step with the
// scheme's own functions, so that an attempt the signer would reject can be
// packed and handed to the verifier.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "nist_drbg.h"
#include "pq/dilithium/api.h"
#include "pq/dilithium/packing.h"
#include "pq/dilithium/params.h"
#include "pq/dilithium/poly.h"
#include "pq/dilithium/polyvec.h"
#include "pq/dilithium/sampling.h"
#include "pq/keccak/fips202.h"

namespace {

using namespace dilithium;
using Polys = std::vector<poly>;
using Bytes = std::vector<uint8_t>;

// centered_max is the largest |coefficient| of v, coefficients in [0, q).
uint32_t centered_max(const Polys &v) {
  uint32_t m = 0;
  for (const poly &a : v) {
    for (uint32_t c : a.coeffs) {
      const uint32_t r = c % kQ;
      const uint32_t abs = r > (kQ - 1) / 2 ? kQ - r : r;
      m = abs > m ? abs : m;
    }
  }
  return m;
}

// Attempt is one signing attempt carried to the end whatever its tests say.
struct Attempt {
  Polys z, h;
  poly c;
  bool low_parts_ok;  // w - c s2 keeps the high parts of w, small low part
  bool ct0_ok;        // c t0 below gamma2
  uint32_t hints;     // ones in h
  uint32_t z_max;     // largest |z|
};

// Signer holds a key pair and a message and makes attempts with the masks
// of any nonces.
class Signer {
 public:
  Signer(uint32_t mode, const Bytes &message) : p_(*params_for(mode)) {
    pk_.resize(p_.pk_bytes);
    sk_.resize(p_.sk_bytes);
    // The same key whichever tests ran before in this process.
    uint8_t entropy[48];
    for (int i = 0; i < 48; ++i) entropy[i] = static_cast<uint8_t>(i);
    test_drbg::seed(entropy);
    EXPECT_EQ(0, crypto_sign_keypair(pk_.data(), sk_.data(), mode));
    s1_.resize(p_.l);
    s2_.resize(p_.k);
    t0_.resize(p_.k);
    A_.resize(size_t{p_.k} * kMaxL);
    uint8_t rho[kSeedBytes];
    unpack_sk(rho, seed_, tr_, s1_.data(), s2_.data(), t0_.data(), sk_.data(), p_);
    expand_matrix(A_.data(), rho, p_);
    polyvec_ntt(s1_.data(), p_.l);
    polyvec_ntt(s2_.data(), p_.k);
    polyvec_ntt(t0_.data(), p_.k);
    set_message(message);
  }

  // set_message makes the attempts for another message, same key.
  void set_message(const Bytes &message) {
    message_ = message;
    Bytes tr_m(kDigestBytes + message.size());
    std::memcpy(tr_m.data(), tr_, kDigestBytes);
    std::memcpy(tr_m.data() + kDigestBytes, message.data(), message.size());
    shake256(seed_ + kSeedBytes, kDigestBytes, tr_m.data(), tr_m.size());  // mu after key
  }

  // first_candidate is the first attempt, in the signer's order (attempt r
  // takes the masks of nonces r l ... r l + l - 1), that passes every test
  // but the hint count; its number goes to *r.
  Attempt first_candidate(uint32_t *r) const {
    for (uint32_t i = 0;; ++i) {
      Attempt a = attempt(static_cast<uint16_t>(i * p_.l));
      if (a.low_parts_ok && a.ct0_ok && a.z_max < kGamma1 - p_.beta) {
        *r = i;
        return a;
      }
    }
  }

  const Params &params() const { return p_; }

  // attempt makes the attempt whose masks are those of nonces
  // first_nonce ... first_nonce + l - 1.
  Attempt attempt(uint16_t first_nonce) const {
    const uint32_t k = p_.k, l = p_.l;
    Polys y(l), yhat(l), w(k), w1(k), u(k), v(k);
    Attempt a{Polys(l), Polys(k), {}, false, false, 0, 0};
    sample_mask(y.data(), l, seed_, first_nonce);
    yhat = y;
    polyvec_ntt(yhat.data(), l);
    for (uint32_t i = 0; i < k; ++i) {
      polyvec_pointwise_acc(&w[i], &A_[i * kMaxL], yhat.data(), l);
      poly_invntt(&w[i]);
    }
    polyvec_high_parts(w1.data(), w.data(), k);
    challenge(&a.c, seed_ + kSeedBytes, w1.data(), p_);
    poly chat = a.c;
    poly_ntt(&chat);
    for (uint32_t i = 0; i < k; ++i) {
      poly_pointwise(&u[i], &chat, &s2_[i]);
      poly_invntt(&u[i]);
    }
    a.low_parts_ok = polyvec_low_parts_fail(u.data(), w.data(), w1.data(), kGamma2 - p_.beta, k) ==
                     0;
    for (uint32_t i = 0; i < l; ++i) {
      poly_pointwise(&a.z[i], &chat, &s1_[i]);
      poly_invntt(&a.z[i]);
    }
    polyvec_add(a.z.data(), a.z.data(), y.data(), l);
    polyvec_reduce_full(a.z.data(), l);
    a.z_max = centered_max(a.z);
    for (uint32_t i = 0; i < k; ++i) {
      poly_pointwise(&v[i], &chat, &t0_[i]);
      poly_invntt(&v[i]);
    }
    polyvec_reduce_full(v.data(), k);
    a.ct0_ok = polyvec_exceeds_bound(v.data(), kGamma2, k) == 0;
    polyvec_add(u.data(), u.data(), v.data(), k);
    polyvec_neg(v.data(), k);
    polyvec_reduce_full(u.data(), k);
    a.hints = polyvec_make_hint(a.h.data(), u.data(), v.data(), k);
    return a;
  }

  // signed_message packs an attempt (at most omega hints) as the signer
  // would: signature, then the message.
  Bytes signed_message(const Attempt &a) const {
    Bytes sm(p_.crypto_bytes + message_.size());
    pack_sig(sm.data(), a.z.data(), a.h.data(), &a.c, p_);
    std::memcpy(sm.data() + p_.crypto_bytes, message_.data(), message_.size());
    return sm;
  }

  // opens says whether crypto_sign_open accepts sm (and gives the message).
  bool opens(const Bytes &sm) const {
    Bytes m(sm.size());
    uint64_t mlen = 0;
    const int32_t r = crypto_sign_open(m.data(), &mlen, sm.data(), sm.size(), pk_.data(), p_.mode);
    if (r != 0) return false;
    EXPECT_EQ(mlen, message_.size());
    EXPECT_EQ(0, std::memcmp(m.data(), message_.data(), message_.size()));
    return true;
  }

  const Bytes &sk() const { return sk_; }
  const Bytes &message() const { return message_; }

 private:
  const Params &p_;
  Bytes message_, pk_, sk_;
  uint8_t seed_[kGamma1SeedBytes];  // key || mu, the seed of the masks
  uint8_t tr_[kDigestBytes];
  Polys s1_, s2_, t0_, A_;
};

class DilithiumBounds : public testing::TestWithParam<uint32_t> {};

// An attempt whose z is outside gamma1 - beta (but inside gamma1, so that it
// packs) and which passes every other test has a matching challenge;
// verification must still reject it. The same construction inside the bound
// verifies, which shows the fixture is otherwise sound.
TEST_P(DilithiumBounds, VerificationRejectsZOutsideItsBound) {
  const Signer s(GetParam(), Bytes(40, 0x3C));
  const Params &p = s.params();
  bool have_inside = false, have_outside = false;
  for (uint16_t nonce = 0; nonce < 4000 && !(have_inside && have_outside); nonce += 8) {
    const Attempt a = s.attempt(nonce);
    if (!a.low_parts_ok || !a.ct0_ok || a.hints > p.omega || a.z_max >= kGamma1) continue;
    const bool inside = a.z_max < kGamma1 - p.beta;
    if (inside && !have_inside) {
      have_inside = true;
      EXPECT_TRUE(s.opens(s.signed_message(a))) << "a valid attempt, nonce " << nonce;
    } else if (!inside && !have_outside) {
      have_outside = true;
      EXPECT_FALSE(s.opens(s.signed_message(a)))
          << "z of " << a.z_max << " accepted (bound " << kGamma1 - p.beta << "), nonce " << nonce;
    }
  }
  EXPECT_TRUE(have_inside && have_outside) << "no fixture found";
}

// message_of is message number i of the searches below.
Bytes message_of(uint32_t i) {
  Bytes m(40, 0x3C);
  for (int b = 0; b < 4; ++b) m[b] = static_cast<uint8_t>(i >> (8 * b));
  return m;
}

// The search for a message whose signing meets an attempt with omega + 1
// hints before the one it keeps: run on request (it takes minutes in mode
// 3), with DILITHIUM_SEARCH_FROM and DILITHIUM_SEARCH_STEP choosing the
// message numbers; its result is the table kOmegaPlusOne below.
TEST_P(DilithiumBounds, DISABLED_SearchMessageMeetingOmegaPlusOneHints) {
  const char *from = std::getenv("DILITHIUM_SEARCH_FROM");
  const char *step = std::getenv("DILITHIUM_SEARCH_STEP");
  const uint32_t first = from ? static_cast<uint32_t>(std::strtoul(from, nullptr, 10)) : 0;
  const uint32_t stride = step ? static_cast<uint32_t>(std::strtoul(step, nullptr, 10)) : 1;
  Signer s(GetParam(), message_of(first));
  for (uint32_t i = first;; i += stride) {
    s.set_message(message_of(i));
    uint32_t r = 0;
    const Attempt a = s.first_candidate(&r);
    if (a.hints == s.params().omega + 1) {
      std::printf("mode %u: message %u, attempt %u\n", GetParam(), i, r);
      std::fflush(stdout);
      return;
    }
  }
}

// Messages found by that search, per mode: the number of the message and of
// the attempt with omega + 1 hints.
struct OmegaPlusOne {
  uint32_t message;
  uint32_t attempt;
};
constexpr OmegaPlusOne kOmegaPlusOne[4] = {{81, 4}, {2078, 0}, {6340, 16}, {33187, 13}};

// The signer must pass over an attempt with omega + 1 hints and keep the next
// one that passes every test.
TEST_P(DilithiumBounds, SigningSkipsAnAttemptWithOmegaPlusOneHints) {
  const OmegaPlusOne &f = kOmegaPlusOne[GetParam()];
  const Signer s(GetParam(), message_of(f.message));
  const Params &p = s.params();
  uint32_t r = 0;
  ASSERT_EQ(p.omega + 1, s.first_candidate(&r).hints) << "fixture";
  ASSERT_EQ(f.attempt, r) << "fixture";
  Attempt kept;
  do {
    ++r;
    kept = s.attempt(static_cast<uint16_t>(r * p.l));
  } while (!kept.low_parts_ok || !kept.ct0_ok || kept.z_max >= kGamma1 - p.beta ||
           kept.hints > p.omega);
  const Bytes expect = s.signed_message(kept);

  Bytes sm(expect.size());
  uint64_t smlen = 0;
  ASSERT_EQ(0, crypto_sign(sm.data(), &smlen, s.message().data(), s.message().size(), s.sk().data(),
                           p.mode));
  EXPECT_EQ(expect.size(), smlen);
  // The signature, not the rest of the signature field (in mode 0 it is
  // longer than the signature and holds tr).
  EXPECT_EQ(Bytes(expect.begin(), expect.begin() + p.sig_bytes),
            Bytes(sm.begin(), sm.begin() + p.sig_bytes))
      << "not the attempt after the one with omega + 1 hints";
  EXPECT_TRUE(s.opens(sm));
}

// A hint count of omega + 1 must be refused however the rest reads. The
// fixture is a valid signature whose last polynomial already has hints at
// coefficient 0 and at coefficient n0 (the count of the first polynomial):
// reading omega + 1 positions for it would add the zero fill (0) and the
// first count byte (n0) as positions, which changes nothing, so only the
// count check can refuse it.
TEST_P(DilithiumBounds, VerificationRejectsOmegaPlusOneHints) {
  const Signer s(GetParam(), Bytes(40, 0xA7));
  const Params &p = s.params();
  for (uint16_t nonce = 0; nonce < 60000; nonce = static_cast<uint16_t>(nonce + p.l)) {
    const Attempt a = s.attempt(nonce);
    if (!a.low_parts_ok || !a.ct0_ok || a.z_max >= kGamma1 - p.beta || a.hints >= p.omega) continue;
    uint32_t n0 = 0;
    for (uint32_t c : a.h[0].coeffs) n0 += c;
    const poly &last = a.h[p.k - 1];
    if (last.coeffs[0] != 1 || last.coeffs[n0] != 1) continue;

    Bytes sm = s.signed_message(a);
    ASSERT_TRUE(s.opens(sm)) << "fixture";
    uint8_t &last_count = sm[size_t{p.l} * kPolyZPackedBytes + p.omega + p.k - 1];
    ASSERT_EQ(a.hints, last_count) << "fixture";
    last_count = static_cast<uint8_t>(p.omega + 1);  // from at most omega - 1
    EXPECT_FALSE(s.opens(sm)) << "a hint count of omega + 1 accepted, nonce " << nonce;
    return;
  }
  FAIL() << "no fixture found";
}

INSTANTIATE_TEST_SUITE_P(Modes, DilithiumBounds, testing::Values(0u, 1u, 2u, 3u));

}  // namespace
