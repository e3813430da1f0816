// sign.cc - key generation, deterministic signing and verification.
#include "pq/dilithium/sign.h"

#include <cstring>

#include "common/secure_wipe.h"
#include "pq/dilithium/memory.h"
#include "pq/dilithium/packing.h"
#include "pq/dilithium/params.h"
#include "pq/dilithium/polyvec.h"
#include "pq/dilithium/sampling.h"
#include "pq/declassify.h"
#include "pq/isa.h"
#include "pq/keccak/fips202.h"
#include "pq/random_bridge.h"

namespace dilithium {
namespace {

// clear writes n zero bytes to an output buffer (n may be 0, p then null).
void clear(uint8_t *p, uint64_t n) {
  if (n != 0) std::memset(p, 0, n);
}

// Secret and intermediate values of key generation kept on the stack; wiped
// before returning.
struct KeypairLocals {
  uint8_t random[kSeedBytes];
  uint8_t seeds[3 * kSeedBytes];  // rho, rho', key
  uint8_t tr[kDigestBytes];
  polyveck s2;
  polyveck t;
  polyveck t1;
  polyveck t0;
};

// Signing keeps rho, key and mu in one buffer so that key || mu is the
// 80-byte seed of the mask.
constexpr uint32_t kRhoOffset = 0;
constexpr uint32_t kKeyOffset = kSeedBytes;
constexpr uint32_t kMuOffset = 2 * kSeedBytes;
static_assert(kMuOffset == kKeyOffset + kSeedBytes);

struct SignLocals {
  uint8_t seeds[2 * kSeedBytes + kDigestBytes];  // rho, key, mu
  polyveck s2;
  polyveck t0;
  polyveck w;
  polyveck w1;
  polyveck u;  // w - c s2, later w - c s2 + c t0
  polyveck v;  // c t0, then its negation
  polyveck h;
  poly c;
  poly chat;
};

// MaskPool hands out the masks of successive signing attempts. Where four
// streams cost about one, masks are drawn in groups of four nonces and a
// group that reaches into the next attempt's nonces is kept for it (with
// l = 5, an attempt then averages 1.25 groups, not 2), and each attempt's
// challenge shares its sponge with the masks of the next challenge_masks()
// nonces (four beside it in the five-way sponge, else three in the
// four-way one) while the pool has room for them; elsewhere exactly l are
// drawn and the challenge has a sponge of its own. held <= l - 1 before a
// group draw of at most l - held + 3 keeps the pool within kMaxL + 3
// polynomials after next(); the challenge's draw is made only while held +
// challenge_masks() <= kMaskPoolPolys. Either way attempt r gets the
// polynomials of nonces r l ... r l + l - 1, so the signature does not
// depend on the path.
constexpr uint32_t kMaskGroup = 4;
constexpr uint32_t kMaskPoolPolys = kMaxL + kMaskGroup - 1 + kMaxChallengeMasks;

class MaskPool {
 public:
  MaskPool(poly *pool, const uint8_t *seed, uint32_t l)
      : pool_(pool),
        seed_(seed),
        l_(l),
        ahead_(four_streams_cost_one()),
        beside_(ahead_ ? challenge_masks() : 0) {}

  // next returns the l masks of the next attempt, at pool[0 .. l - 1].
  poly *next() {
    if (used_ != 0) {
      // The polynomials drawn ahead move to the front.
      std::memmove(pool_, pool_ + used_, (held_ - used_) * sizeof(poly));
      held_ -= used_;
      nonce_ = static_cast<uint16_t>(nonce_ + used_);
    }
    if (held_ < l_) {
      uint32_t fresh = l_ - held_;
      if (ahead_) fresh = (fresh + kMaskGroup - 1) / kMaskGroup * kMaskGroup;
      sample_mask(pool_ + held_, fresh, seed_, static_cast<uint16_t>(nonce_ + held_));
      held_ += fresh;
    }
    used_ = l_;
    return pool_;
  }

  // challenge sets c as challenge(c, mu, w1, p) does, drawing masks ahead
  // beside it where that is free. The masks of the current attempt stay.
  void challenge(poly *c, const uint8_t *mu, const poly *w1, const Params &p) {
    if (ahead_ && held_ + beside_ <= kMaskPoolPolys) {
      challenge_with_masks(c, mu, w1, p, pool_ + held_, beside_, seed_,
                           static_cast<uint16_t>(nonce_ + held_));
      held_ += beside_;
    } else {
      dilithium::challenge(c, mu, w1, p);
    }
  }

 private:
  poly *pool_;
  const uint8_t *seed_;
  uint32_t l_;
  bool ahead_;
  uint32_t beside_;    // masks drawn beside each challenge
  uint32_t held_ = 0;  // polynomials at pool[0 ...], of nonces nonce_ ...
  uint32_t used_ = 0;  // of them, the ones the last attempt took
  uint16_t nonce_ = 0;
};

struct OpenLocals {
  uint8_t rho[kSeedBytes];
  uint8_t tr[kDigestBytes];
  uint8_t mu[kDigestBytes];
  polyveck t1;
  polyveck h;
  polyveck a;
  polyveck b;
  polyveck w1;
  poly c;
  poly chat;
  poly c2;
};

}  // namespace

int32_t crypto_sign_keypair(uint8_t *pk, uint8_t *sk, uint32_t mode) {
  jvop::pq_simd_entry();
  const Params *p = params_for(mode);
  if (p == nullptr) {
    clear(pk, kFailClearPublicKeyBytes);
    clear(sk, kFailClearSecretKeyBytes);
    return 2;
  }
  const uint32_t k = p->k;
  const uint32_t l = p->l;

  PolyBlock s1_block(kMaxL);
  PolyBlock s1hat_block(kMaxL);
  PolyBlock a_block(size_t{k} * kMaxL);
  poly *s1 = s1_block.get();
  poly *s1hat = s1hat_block.get();
  poly *A = a_block.get();
  if (s1 == nullptr || s1hat == nullptr || A == nullptr) {
    clear(pk, kFailClearPublicKeyBytes);
    clear(sk, kFailClearSecretKeyBytes);
    return 3;
  }

  KeypairLocals loc;
  jvop::wiper<KeypairLocals> wipe(loc);

  pq_random_bytes(loc.random, sizeof loc.random);
  shake256(loc.seeds, sizeof loc.seeds, loc.random, sizeof loc.random);
  const uint8_t *rho = loc.seeds;
  const uint8_t *rho_prime = loc.seeds + kSeedBytes;
  const uint8_t *key = loc.seeds + 2 * kSeedBytes;

  expand_matrix(A, rho, *p);
  sample_secrets(s1, loc.s2.vec, rho_prime, *p);

  std::memcpy(s1hat, s1, l * sizeof(poly));
  polyvec_ntt(s1hat, l);
  polyvec_matrix_acc(loc.t.vec, A, s1hat, k, l);
  polyvec_invntt(loc.t.vec, k);
  polyvec_add(loc.t.vec, loc.t.vec, loc.s2.vec, k);
  polyvec_reduce_full(loc.t.vec, k);
  polyvec_power2round(loc.t1.vec, loc.t0.vec, loc.t.vec, k);

  pack_pk(pk, rho, loc.t1.vec, *p);
  shake256(loc.tr, kDigestBytes, pk, p->pk_bytes);
  pack_sk(sk, rho, key, loc.tr, s1, loc.s2.vec, loc.t0.vec, *p);
  return 0;
}

int32_t sign_counting(uint8_t *sm, uint64_t *smlen, const uint8_t *m, uint64_t mlen,
                      const uint8_t *sk, uint32_t mode, uint32_t *attempts) {
  jvop::pq_simd_entry();
  const Params *p = params_for(mode);
  if (p == nullptr) {
    clear(sm, kFailClearSignedBytes);
    return 2;
  }
  const uint32_t k = p->k;
  const uint32_t l = p->l;

  PolyBlock s1_block(kMaxL);
  PolyBlock y_block(kMaskPoolPolys);
  PolyBlock yhat_block(kMaxL);
  PolyBlock z_block(kMaxL);
  PolyBlock a_block(size_t{k} * kMaxL);
  poly *s1 = s1_block.get();
  poly *y_pool = y_block.get();
  poly *yhat = yhat_block.get();
  poly *z = z_block.get();
  poly *A = a_block.get();
  if (s1 == nullptr || y_pool == nullptr || yhat == nullptr || z == nullptr || A == nullptr) {
    clear(sm, kFailClearSignedBytes);
    return 3;
  }

  SignLocals loc;
  jvop::wiper<SignLocals> wipe(loc);
  uint8_t *rho = loc.seeds + kRhoOffset;
  uint8_t *key = loc.seeds + kKeyOffset;
  uint8_t *mu = loc.seeds + kMuOffset;

  // tr goes straight in front of the message so that mu hashes tr || m in
  // place; in modes 1 to 3 the signature later covers it.
  const uint32_t B = p->crypto_bytes;
  uint8_t *tr = sm + B - kDigestBytes;
  unpack_sk(rho, key, tr, s1, loc.s2.vec, loc.t0.vec, sk, *p);
  if (mlen != 0) std::memmove(sm + B, m, mlen);
  shake256(mu, kDigestBytes, tr, mlen + kDigestBytes);

  expand_matrix(A, rho, *p);
  polyvec_ntt(s1, l);
  polyvec_ntt(loc.s2.vec, k);
  polyvec_ntt(loc.t0.vec, k);

  const uint32_t z_bound = kGamma1 - p->beta;
  const uint32_t r0_bound = kGamma2 - p->beta;
  MaskPool masks(y_pool, key, l);
  uint32_t tries = 0;
  for (;;) {
    ++tries;
    const poly *y = masks.next();

    // w = A y, and its high parts w1.
    std::memcpy(yhat, y, l * sizeof(poly));
    polyvec_ntt(yhat, l);
    polyvec_matrix_acc(loc.w.vec, A, yhat, k, l);
    polyvec_invntt(loc.w.vec, k);
    // w stays below 2q: every use reduces what it derives from w.
    polyvec_high_parts(loc.w1.vec, loc.w.vec, k);

    masks.challenge(&loc.c, mu, loc.w1.vec, *p);
    loc.chat = loc.c;
    poly_ntt(&loc.chat);

    // An attempt is kept when every test below passes, so their order does
    // not change which attempt that is. The test of w - c s2 comes first: it
    // fails about three times in four, the one of z about two in five, and
    // they cost about the same. Each test is computed in constant time;
    // only its outcome, whether this attempt is kept, is public.

    // u = w - c s2 must keep the high parts of w and a small low part.
    for (uint32_t i = 0; i < k; ++i) {
      poly_pointwise(&loc.u.vec[i], &loc.chat, &loc.s2.vec[i]);
      poly_invntt(&loc.u.vec[i]);
    }
    // u = w - c s2, below 4q.
    if (jvop::declassified(polyvec_low_parts_fail(loc.u.vec, loc.w.vec, loc.w1.vec, r0_bound, k))) {
      continue;
    }

    // z = y + c s1.
    for (uint32_t i = 0; i < l; ++i) {
      poly_pointwise(&z[i], &loc.chat, &s1[i]);
      poly_invntt(&z[i]);
    }
    polyvec_add(z, z, y, l);
    polyvec_reduce_full(z, l);
    if (jvop::declassified(polyvec_exceeds_bound(z, z_bound, l))) continue;

    // Hints that recover the high parts of w - c s2 from w - c s2 + c t0.
    for (uint32_t i = 0; i < k; ++i) {
      poly_pointwise(&loc.v.vec[i], &loc.chat, &loc.t0.vec[i]);
      poly_invntt(&loc.v.vec[i]);
    }
    polyvec_reduce_full(loc.v.vec, k);
    if (jvop::declassified(polyvec_exceeds_bound(loc.v.vec, kGamma2, k))) continue;
    polyvec_add(loc.u.vec, loc.u.vec, loc.v.vec, k);
    polyvec_neg(loc.v.vec, k);
    polyvec_reduce_full(loc.u.vec, k);
    const uint32_t ones = polyvec_make_hint(loc.h.vec, loc.u.vec, loc.v.vec, k);
    if (jvop::declassified(ones > p->omega)) continue;
    break;
  }

  // The kept attempt's z, h and c are the signature.
  JVOP_DECLASSIFY(z, l * sizeof(poly));
  JVOP_DECLASSIFY(loc.h.vec, k * sizeof(poly));
  JVOP_DECLASSIFY(&loc.c, sizeof loc.c);
  pack_sig(sm, z, loc.h.vec, &loc.c, *p);
  *smlen = mlen + B;
  if (attempts != nullptr) *attempts = tries;
  return 0;
}

int32_t crypto_sign(uint8_t *sm, uint64_t *smlen, const uint8_t *m, uint64_t mlen,
                    const uint8_t *sk, uint32_t mode) {
  return sign_counting(sm, smlen, m, mlen, sk, mode, nullptr);
}

int32_t crypto_sign_open(uint8_t *m, uint64_t *mlen, const uint8_t *sm, uint64_t smlen,
                         const uint8_t *pk, uint32_t mode) {
  jvop::pq_simd_entry();
  const Params *p = params_for(mode);
  if (p == nullptr) {
    *mlen = 0;
    clear(m, smlen);
    return 2;
  }
  const uint32_t k = p->k;
  const uint32_t l = p->l;

  PolyBlock a_block(size_t{k} * kMaxL);
  PolyBlock z_block(kMaxL);
  poly *A = a_block.get();
  poly *z = z_block.get();
  if (A == nullptr || z == nullptr) {
    *mlen = 0;
    clear(m, smlen);
    return 3;
  }

  const uint32_t B = p->crypto_bytes;
  const uint32_t P = p->pk_bytes;
  OpenLocals loc;

  const auto reject = [&]() -> int32_t {
    *mlen = ~uint64_t{0};
    clear(m, smlen);
    return -1;
  };

  // Nothing is read from a signed message shorter than its signature field.
  if (smlen < B) return reject();
  const uint64_t msg_len = smlen - B;
  *mlen = msg_len;

  unpack_pk(loc.rho, loc.t1.vec, pk, *p);
  if (unpack_sig(z, loc.h.vec, &loc.c, sm, *p) != 0) return reject();
  if (polyvec_exceeds_bound(z, kGamma1 - p->beta, l)) return reject();

  // mu = SHAKE256(tr || message), hashed in m as the signer did in sm.
  std::memcpy(m + B - P, pk, P);
  if (m != sm && msg_len != 0) std::memcpy(m + B, sm + B, msg_len);
  shake256(loc.tr, kDigestBytes, m + B - P, P);
  std::memcpy(m + B - kDigestBytes, loc.tr, kDigestBytes);
  shake256(loc.mu, kDigestBytes, m + B - kDigestBytes, msg_len + kDigestBytes);

  // w' = A z - c t1 2^d, then its high parts corrected by the hints.
  expand_matrix(A, loc.rho, *p);
  polyvec_ntt(z, l);
  polyvec_matrix_acc(loc.a.vec, A, z, k, l);

  loc.chat = loc.c;
  poly_ntt(&loc.chat);
  polyvec_shiftl(loc.t1.vec, kD, k);
  polyvec_ntt(loc.t1.vec, k);
  for (uint32_t i = 0; i < k; ++i) poly_pointwise(&loc.b.vec[i], &loc.chat, &loc.t1.vec[i]);

  polyvec_sub(loc.a.vec, loc.a.vec, loc.b.vec, k);
  polyvec_reduce_full(loc.a.vec, k);
  polyvec_invntt(loc.a.vec, k);
  polyvec_reduce_full(loc.a.vec, k);
  polyvec_use_hint(loc.w1.vec, loc.a.vec, loc.h.vec, k);
  challenge(&loc.c2, loc.mu, loc.w1.vec, *p);
  if (std::memcmp(loc.c.coeffs, loc.c2.coeffs, sizeof loc.c.coeffs) != 0) return reject();

  if (msg_len != 0) std::memmove(m, sm + B, msg_len);
  return 0;
}

}  // namespace dilithium
