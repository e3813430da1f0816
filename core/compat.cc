// compat.cc - operations whose OpenSSL 3 form differs from the slot map.
//
// Each behaves as the toolkit function of the same name did: results that
// OpenSSL 3 dropped are supplied (the free functions report 1), arguments that
// OpenSSL 3 added are filled in (CMAC_Init without engine), and the old
// callback shape of key generation is bridged to BN_GENCB.
#include <openssl/core_names.h>
#include <openssl/crypto.h>

#include <cstring>

#include "core/core.h"

namespace impl {

int EVP_MD_CTX_free(EVP_MD_CTX *ctx) {
  ::EVP_MD_CTX_free(ctx);
  return 1;
}

void(EVP_MD_CTX_init)(EVP_MD_CTX *ctx) {
  if (ctx != nullptr) ::EVP_MD_CTX_reset(ctx);
}

int EVP_CIPHER_CTX_free(EVP_CIPHER_CTX *ctx) {
  ::EVP_CIPHER_CTX_free(ctx);
  return 1;
}

void(EVP_CIPHER_CTX_init)(EVP_CIPHER_CTX *ctx) {
  if (ctx != nullptr) ::EVP_CIPHER_CTX_reset(ctx);
}

int EVP_ENCODE_CTX_free(EVP_ENCODE_CTX *ctx) {
  ::EVP_ENCODE_CTX_free(ctx);
  return 1;
}

void EVP_EncodeUpdate(EVP_ENCODE_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in,
                      int inl) {
  // The toolkit's EVP_EncodeUpdate had no result; a refused input leaves
  // *outl at 0, which is what a host checks.
  (void)::EVP_EncodeUpdate(ctx, out, outl, in, inl);
}

RSA *RSA_new(void * /*lib*/) { return ::RSA_new(); }

RSA *RSA_generate_key(void * /*lib*/, int bits, unsigned long e, ZYN_gen_cb callback,
                      void *cb_arg) {
  RSA *rsa = ::RSA_new();
  BIGNUM *exponent = BN_new();
  BN_GENCB *cb = callback != nullptr ? BN_GENCB_new() : nullptr;
  bool ok = rsa != nullptr && exponent != nullptr && (callback == nullptr || cb != nullptr);
  if (ok && cb != nullptr) BN_GENCB_set_old(cb, callback, cb_arg);
  ok = ok && BN_set_word(exponent, e) == 1 && RSA_generate_key_ex(rsa, bits, exponent, cb) == 1;
  BN_GENCB_free(cb);
  BN_free(exponent);
  if (!ok) {
    ::RSA_free(rsa);
    return nullptr;
  }
  return rsa;
}

int DSA_generate_key(void * /*lib*/, DSA *dsa) { return ::DSA_generate_key(dsa); }

int EC_KEY_generate_key(void * /*lib*/, EC_KEY *key) { return ::EC_KEY_generate_key(key); }

int HMAC_Init(HMAC_CTX *ctx, const void *key, int len, const EVP_MD *md) {
  // A fresh context given a digest and no key takes the empty key, as the
  // toolkit did (its key buffer started zeroed). HKDF-Extract without salt
  // relies on this (RFC 5869 2.2: HashLen zeros, the same HMAC key once
  // padded). OpenSSL 3 refuses the call instead; a context that already has a
  // digest keeps OpenSSL 3's rule, so a stale key is never reused with a new
  // digest.
  static const unsigned char kEmptyKey[1] = {0};
  if (ctx != nullptr && key == nullptr && md != nullptr && HMAC_CTX_get_md(ctx) == nullptr) {
    key = kEmptyKey;
    len = 0;
  }
  return ::HMAC_Init(ctx, key, len, md);
}

int CMAC_Init(CMAC_CTX *ctx, const void *key, size_t keylen, const EVP_CIPHER *cipher) {
  return ::CMAC_Init(ctx, key, keylen, cipher, nullptr);
}

void CRYPTO_free(void *ptr) { ::CRYPTO_free(ptr, OPENSSL_FILE, OPENSSL_LINE); }

unsigned long(EVP_CIPHER_CTX_flags)(const EVP_CIPHER_CTX *ctx) {
  if (ctx == nullptr) return 0;
  const EVP_CIPHER *cipher = EVP_CIPHER_CTX_get0_cipher(ctx);
  return cipher != nullptr ? EVP_CIPHER_get_flags(cipher) : 0;
}

size_t EC_POINT_point2oct(const EC_GROUP *group, const EC_POINT *p, int form, unsigned char *buf,
                          size_t len, BN_CTX *ctx) {
  // Only the three encodings of SEC 1 2.3.3 are point_conversion_form_t
  // values; anything else is refused before it becomes an enum.
  if (form != POINT_CONVERSION_COMPRESSED && form != POINT_CONVERSION_UNCOMPRESSED &&
      form != POINT_CONVERSION_HYBRID) {
    ERR_raise(ERR_LIB_EC, EC_R_INVALID_FORM);
    return 0;
  }
  return ::EC_POINT_point2oct(group, p, static_cast<point_conversion_form_t>(form), buf, len, ctx);
}

static_assert(sizeof(ZYN_EC_builtin_curve) == sizeof(EC_builtin_curve));
static_assert(offsetof(ZYN_EC_builtin_curve, nid) == offsetof(EC_builtin_curve, nid));
static_assert(offsetof(ZYN_EC_builtin_curve, comment) == offsetof(EC_builtin_curve, comment));

size_t EC_get_builtin_curves(ZYN_EC_builtin_curve *r, size_t nitems) {
  return ::EC_get_builtin_curves(reinterpret_cast<EC_builtin_curve *>(r), nitems);
}

namespace {

// paramgen_progress reports EVP_PKEY generation progress to a BN_GENCB.
int paramgen_progress(EVP_PKEY_CTX *pctx) {
  auto *cb = static_cast<BN_GENCB *>(EVP_PKEY_CTX_get_app_data(pctx));
  return BN_GENCB_call(cb, EVP_PKEY_CTX_get_keygen_info(pctx, 0),
                       EVP_PKEY_CTX_get_keygen_info(pctx, 1));
}

}  // namespace

int dh_builtin_genparams_with_q(DH *dh, int prime_len, int q_len, BN_GENCB *cb) {
  // FIPS 186-4 A.1.1.2 probable primes p, q with |p| = prime_len and
  // |q| = q_len, and g by A.2.3; OpenSSL accepts the (L, N) pairs of
  // SP 800-56A Rev. 3 5.5.1.1 (2048/224, 2048/256) and the legacy 1024/160.
  // OpenSSL offers this generation for its "DHX" (X9.42) key type only.
  if (dh == nullptr || prime_len <= 0 || q_len <= 0 || q_len >= prime_len) {
    core::raise_error(core::kReasonBadArgument, "dh_builtin_genparams_with_q");
    return 0;
  }
  EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_name(nullptr, "DHX", nullptr);
  EVP_PKEY *params = nullptr;
  size_t pbits = static_cast<size_t>(prime_len), qbits = static_cast<size_t>(q_len);
  OSSL_PARAM gen[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_FFC_TYPE,
                                                       const_cast<char *>("fips186_4"), 0),
                      OSSL_PARAM_construct_size_t(OSSL_PKEY_PARAM_FFC_PBITS, &pbits),
                      OSSL_PARAM_construct_size_t(OSSL_PKEY_PARAM_FFC_QBITS, &qbits),
                      OSSL_PARAM_construct_end()};
  bool ok = pctx != nullptr && EVP_PKEY_paramgen_init(pctx) == 1 &&
            EVP_PKEY_CTX_set_params(pctx, gen) == 1;
  if (ok && cb != nullptr) {
    EVP_PKEY_CTX_set_app_data(pctx, cb);
    EVP_PKEY_CTX_set_cb(pctx, paramgen_progress);
  }
  ok = ok && EVP_PKEY_paramgen(pctx, &params) == 1;
  DH *generated = ok ? EVP_PKEY_get1_DH(params) : nullptr;
  ok = generated != nullptr;
  if (ok) {
    const BIGNUM *p = nullptr, *q = nullptr, *g = nullptr;
    DH_get0_pqg(generated, &p, &q, &g);
    BIGNUM *p2 = BN_dup(p), *q2 = BN_dup(q), *g2 = BN_dup(g);
    ok = p2 != nullptr && q2 != nullptr && g2 != nullptr && DH_set0_pqg(dh, p2, q2, g2) == 1;
    if (!ok) {
      BN_free(p2);
      BN_free(q2);
      BN_free(g2);
    }
  }
  ::DH_free(generated);
  EVP_PKEY_free(params);
  EVP_PKEY_CTX_free(pctx);
  return ok ? 1 : 0;
}

}  // namespace impl
