// drbg.cc - the SP 800-90A DRBGs behind get_RNGbyname / RNG_*.
//
// Each mechanism is one of OpenSSL 3's EVP_RAND DRBGs: CTR_DRBG (AES, with
// the derivation function of 10.3.2), Hash_DRBG and HMAC_DRBG. An instance
// seeded from the system takes its entropy and nonce from the operating
// system. An instance given entropy by the caller (known-answer tests,
// CAVP vectors) is instantiated over a TEST-RAND parent that hands out
// exactly the caller's entropy input and nonce, so the output is that of
// SP 800-90A for those inputs.
#include <openssl/core_names.h>
#include <openssl/rand.h>
#include <strings.h>

#include <cstring>
#include <new>

#include "core/core.h"

struct zyn_rng_st {
  const char *name;
  const char *mechanism;  // EVP_RAND name
  const char *cipher;     // CTR_DRBG block cipher, or null
  const char *digest;     // Hash_DRBG / HMAC_DRBG hash, or null
  bool hmac;
};

namespace {

constexpr zyn_rng_st kRngs[] = {
    {"CTR_DRBG-AES-128", "CTR-DRBG", "AES-128-CTR", nullptr, false},
    {"CTR_DRBG-AES-192", "CTR-DRBG", "AES-192-CTR", nullptr, false},
    {"CTR_DRBG-AES-256", "CTR-DRBG", "AES-256-CTR", nullptr, false},
    {"HASH_DRBG-SHA-1", "HASH-DRBG", nullptr, "SHA1", false},
    {"HASH_DRBG-SHA-256", "HASH-DRBG", nullptr, "SHA256", false},
    {"HASH_DRBG-SHA-512", "HASH-DRBG", nullptr, "SHA512", false},
    {"HMAC_DRBG-SHA-1", "HMAC-DRBG", nullptr, "SHA1", true},
    {"HMAC_DRBG-SHA-256", "HMAC-DRBG", nullptr, "SHA256", true},
    {"HMAC_DRBG-SHA-512", "HMAC-DRBG", nullptr, "SHA512", true},
};

constexpr size_t kMaxNonce = 64;
// With caller entropy and no nonce set, a random nonce of this length is
// used: half the 256-bit security strength, the size SP 800-90A 8.6.7 asks
// for, and within every mechanism's nonce range.
constexpr size_t kDefaultNonce = 16;
// TEST-RAND's own strength must not limit the DRBG above it.
constexpr unsigned int kTestParentStrength = 1024;

bool known_rng(const ZYN_RNG *rng) {
  for (const auto &r : kRngs) {
    if (&r == rng) return true;
  }
  return false;
}

int fail(int reason, const char *detail) {
  core::raise_error(reason, detail);
  return 0;
}

}  // namespace

struct zyn_rng_ctx_st {
  EVP_RAND_CTX *drbg = nullptr;
  EVP_RAND_CTX *parent = nullptr;  // TEST-RAND when the caller gave the entropy
  unsigned int strength = 0;
  unsigned char nonce[kMaxNonce] = {};
  size_t noncelen = 0;
  bool nonce_set = false;
};

namespace impl {
namespace {

void release(RNG_CTX *ctx) {
  EVP_RAND_CTX_free(ctx->drbg);
  EVP_RAND_CTX_free(ctx->parent);
  ctx->drbg = nullptr;
  ctx->parent = nullptr;
  ctx->strength = 0;
}

EVP_RAND_CTX *new_rand(const char *name, EVP_RAND_CTX *parent) {
  EVP_RAND *rand = EVP_RAND_fetch(nullptr, name, nullptr);
  if (rand == nullptr) return nullptr;
  EVP_RAND_CTX *ctx = EVP_RAND_CTX_new(rand, parent);
  EVP_RAND_free(rand);
  return ctx;
}

// test_parent makes a TEST-RAND instance that supplies entropy and nonce.
EVP_RAND_CTX *test_parent(const unsigned char *entropy, size_t entropylen,
                          const unsigned char *nonce, size_t noncelen) {
  EVP_RAND_CTX *parent = new_rand("TEST-RAND", nullptr);
  if (parent == nullptr) return nullptr;
  unsigned int strength = kTestParentStrength;
  OSSL_PARAM sp[] = {OSSL_PARAM_construct_uint(OSSL_RAND_PARAM_STRENGTH, &strength),
                     OSSL_PARAM_construct_end()};
  OSSL_PARAM ep[] = {OSSL_PARAM_construct_octet_string(OSSL_RAND_PARAM_TEST_ENTROPY,
                                                       const_cast<unsigned char *>(entropy),
                                                       entropylen),
                     OSSL_PARAM_construct_octet_string(OSSL_RAND_PARAM_TEST_NONCE,
                                                       const_cast<unsigned char *>(nonce),
                                                       noncelen),
                     OSSL_PARAM_construct_end()};
  if (EVP_RAND_CTX_set_params(parent, sp) != 1 ||
      EVP_RAND_instantiate(parent, strength, 0, nullptr, 0, nullptr) != 1 ||
      EVP_RAND_CTX_set_params(parent, ep) != 1) {
    EVP_RAND_CTX_free(parent);
    return nullptr;
  }
  return parent;
}

// set_parent_entropy gives a TEST-RAND parent the entropy it hands out next
// (none when entropy is null).
bool set_parent_entropy(EVP_RAND_CTX *parent, const unsigned char *entropy, size_t len) {
  static unsigned char kNone[1] = {0};
  OSSL_PARAM ep[] = {OSSL_PARAM_construct_octet_string(OSSL_RAND_PARAM_TEST_ENTROPY,
                                                       entropy != nullptr
                                                           ? const_cast<unsigned char *>(entropy)
                                                           : kNone,
                                                       entropy != nullptr ? len : 0),
                     OSSL_PARAM_construct_end()};
  return EVP_RAND_CTX_set_params(parent, ep) == 1;
}

}  // namespace

const ZYN_RNG *get_RNGbyname(void * /*lib*/, const char *name) {
  if (name != nullptr) {
    for (const auto &r : kRngs) {
      if (strcasecmp(r.name, name) == 0) return &r;
    }
  }
  core::raise_error(core::kReasonUnknownName, name);
  return nullptr;
}

RNG_CTX *RNG_CTX_new() {
  void *mem = OPENSSL_zalloc(sizeof(RNG_CTX));
  return mem != nullptr ? new (mem) RNG_CTX() : nullptr;
}

void RNG_CTX_free(RNG_CTX *ctx) {
  if (ctx == nullptr) return;
  release(ctx);
  OPENSSL_clear_free(ctx, sizeof *ctx);
}

int RNG_CTX_Init(RNG_CTX *ctx, const ZYN_RNG *rng, const unsigned char *entropy, size_t entropylen,
                 const unsigned char *pers, size_t perslen) {
  if (ctx == nullptr || !known_rng(rng) || (entropy == nullptr && entropylen > 0) ||
      (entropy != nullptr && entropylen == 0) || (pers == nullptr && perslen > 0)) {
    return fail(core::kReasonBadArgument, "RNG_CTX_Init");
  }
  release(ctx);
  if (entropy != nullptr) {
    unsigned char nonce[kMaxNonce];
    size_t noncelen = ctx->noncelen;
    if (ctx->nonce_set) {
      std::memcpy(nonce, ctx->nonce, noncelen);
    } else {
      noncelen = kDefaultNonce;
      if (RAND_bytes(nonce, static_cast<int>(noncelen)) != 1) return 0;
    }
    ctx->parent = test_parent(entropy, entropylen, nonce, noncelen);
    OPENSSL_cleanse(nonce, sizeof nonce);
    if (ctx->parent == nullptr) return 0;
  }
  // The nonce set by RNG_CTX_ctrl serves one instantiation only.
  OPENSSL_cleanse(ctx->nonce, sizeof ctx->nonce);
  ctx->nonce_set = false;
  ctx->noncelen = 0;

  ctx->drbg = new_rand(rng->mechanism, ctx->parent);
  if (ctx->drbg == nullptr) {
    release(ctx);
    return 0;
  }
  int use_df = 1;
  OSSL_PARAM params[4];
  OSSL_PARAM *p = params;
  if (rng->cipher != nullptr) {
    *p++ = OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_CIPHER, const_cast<char *>(rng->cipher),
                                            0);
    *p++ = OSSL_PARAM_construct_int(OSSL_DRBG_PARAM_USE_DF, &use_df);
  } else {
    if (rng->hmac) {
      *p++ = OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_MAC, const_cast<char *>("HMAC"), 0);
    }
    *p++ = OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_DIGEST, const_cast<char *>(rng->digest),
                                            0);
  }
  *p = OSSL_PARAM_construct_end();
  // An absent personalization string is the empty one (SP 800-90A 8.7.1);
  // OpenSSL would otherwise put in a default string of its own.
  static const unsigned char kNoPers[1] = {0};
  if (EVP_RAND_CTX_set_params(ctx->drbg, params) != 1) {
    release(ctx);
    return 0;
  }
  const unsigned int strength = EVP_RAND_get_strength(ctx->drbg);
  if (EVP_RAND_instantiate(ctx->drbg, strength, 0, pers != nullptr ? pers : kNoPers, perslen,
                           nullptr) != 1) {
    release(ctx);
    return 0;
  }
  ctx->strength = strength;
  // The caller's entropy has been used: empty the parent so that no
  // reseed, explicit or automatic (after the reseed interval), can draw the
  // same entropy a second time.
  if (ctx->parent != nullptr && !set_parent_entropy(ctx->parent, nullptr, 0)) {
    release(ctx);
    return 0;
  }
  return 1;
}

int RNG_Generate(RNG_CTX *ctx, unsigned char *out, size_t outlen, const unsigned char *adin,
                 size_t adinlen) {
  if (ctx == nullptr || (out == nullptr && outlen > 0) || (adin == nullptr && adinlen > 0)) {
    return fail(core::kReasonBadArgument, "RNG_Generate");
  }
  if (ctx->drbg == nullptr) return fail(core::kReasonWrongState, "RNG not instantiated");
  if (outlen == 0) return 1;
  return EVP_RAND_generate(ctx->drbg, out, outlen, ctx->strength, 0, adin, adinlen) == 1 ? 1 : 0;
}

int RNG_ReSeed(RNG_CTX *ctx, const unsigned char *entropy, size_t entropylen) {
  if (ctx == nullptr || (entropy == nullptr && entropylen > 0) ||
      (entropy != nullptr && entropylen == 0)) {
    return fail(core::kReasonBadArgument, "RNG_ReSeed");
  }
  if (ctx->drbg == nullptr) return fail(core::kReasonWrongState, "RNG not instantiated");
  if (ctx->parent == nullptr) {
    // A system-seeded instance reseeds from the system (SP 800-90A 9.2);
    // caller entropy is mixed in as additional input, so it can only add.
    return EVP_RAND_reseed(ctx->drbg, 0, nullptr, 0, entropy, entropylen) == 1 ? 1 : 0;
  }
  // An instance seeded from caller entropy has no source of its own: the
  // reseed needs new caller entropy, which is the entropy input of 9.2.
  if (entropy == nullptr) {
    return fail(core::kReasonWrongState, "RNG seeded from caller entropy needs new entropy");
  }
  return set_parent_entropy(ctx->parent, entropy, entropylen) &&
                 EVP_RAND_reseed(ctx->drbg, 0, nullptr, 0, nullptr, 0) == 1 &&
                 set_parent_entropy(ctx->parent, nullptr, 0)
             ? 1
             : 0;
}

int RNG_CTX_ctrl(RNG_CTX *ctx, int type, int arg, void *ptr) {
  if (ctx == nullptr) return fail(core::kReasonBadArgument, "RNG_CTX_ctrl");
  if (type == ZYN_RNG_CTRL_SET_NONCE) {
    if (ptr == nullptr || arg < 1 || static_cast<size_t>(arg) > kMaxNonce) {
      return fail(core::kReasonBadArgument, "RNG nonce");
    }
    std::memcpy(ctx->nonce, ptr, static_cast<size_t>(arg));
    ctx->noncelen = static_cast<size_t>(arg);
    ctx->nonce_set = true;
    return 1;
  }
  return fail(core::kReasonBadArgument, "RNG_CTX_ctrl type");
}

}  // namespace impl
