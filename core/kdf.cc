// kdf.cc - the SP 800-108 KDFs and SP 800-38F key wrap.
//
// SP800_108_KDF runs OpenSSL 3's KBKDF in counter or feedback mode (5.1,
// 5.2) with a 32-bit counter i and the fixed input of 5 (recommended form):
// Label || 0x00 || Context || [L]_32, L the output length in bits. Feedback
// mode starts from the empty IV. SP800_38F_KW runs KW and KWP (6.2, 6.3)
// with their default ICVs through OpenSSL's AES wrap ciphers.
#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <strings.h>

#include <climits>
#include <cstring>

#include "core/core.h"

struct zyn_kdf_st {
  const char *name;
  const char *mode;    // "COUNTER" or "FEEDBACK"
  const char *mac;     // "HMAC" or "CMAC"
  const char *digest;  // HMAC hash, or null
  const char *cipher;  // CMAC block cipher, or null
  size_t keylen;       // CMAC key length; 0: any length (HMAC)
};

namespace {

constexpr zyn_kdf_st kKdfs[] = {
    {"KDF-CTR-HMAC-SHA1", "COUNTER", "HMAC", "SHA1", nullptr, 0},
    {"KDF-CTR-HMAC-SHA256", "COUNTER", "HMAC", "SHA256", nullptr, 0},
    {"KDF-CTR-HMAC-SHA384", "COUNTER", "HMAC", "SHA384", nullptr, 0},
    {"KDF-CTR-HMAC-SHA512", "COUNTER", "HMAC", "SHA512", nullptr, 0},
    {"KDF-CTR-CMAC-AES128", "COUNTER", "CMAC", nullptr, "AES-128-CBC", 16},
    {"KDF-CTR-CMAC-AES192", "COUNTER", "CMAC", nullptr, "AES-192-CBC", 24},
    {"KDF-CTR-CMAC-AES256", "COUNTER", "CMAC", nullptr, "AES-256-CBC", 32},
    {"KDF-FB-HMAC-SHA1", "FEEDBACK", "HMAC", "SHA1", nullptr, 0},
    {"KDF-FB-HMAC-SHA256", "FEEDBACK", "HMAC", "SHA256", nullptr, 0},
    {"KDF-FB-HMAC-SHA384", "FEEDBACK", "HMAC", "SHA384", nullptr, 0},
    {"KDF-FB-HMAC-SHA512", "FEEDBACK", "HMAC", "SHA512", nullptr, 0},
    {"KDF-FB-CMAC-AES128", "FEEDBACK", "CMAC", nullptr, "AES-128-CBC", 16},
    {"KDF-FB-CMAC-AES192", "FEEDBACK", "CMAC", nullptr, "AES-192-CBC", 24},
    {"KDF-FB-CMAC-AES256", "FEEDBACK", "CMAC", nullptr, "AES-256-CBC", 32},
};

// [L]_32 carries the length in bits.
constexpr size_t kMaxKdfOut = 0xFFFFFFFFu / 8;

bool known_kdf(const ZYN_KDF *kdf) {
  for (const auto &k : kKdfs) {
    if (&k == kdf) return true;
  }
  return false;
}

int fail(int reason, const char *detail) {
  core::raise_error(reason, detail);
  return 0;
}

const EVP_CIPHER *aes_wrap(int keylen, bool pad) {
  switch (keylen) {
    case 16: return pad ? EVP_aes_128_wrap_pad() : EVP_aes_128_wrap();
    case 24: return pad ? EVP_aes_192_wrap_pad() : EVP_aes_192_wrap();
    case 32: return pad ? EVP_aes_256_wrap_pad() : EVP_aes_256_wrap();
    default: return nullptr;
  }
}

// kw_output_length gives the output length of a wrap, or the largest
// output of an unwrap, or 0 when inlen is not a valid input length
// (SP 800-38F 5.3.1: KW plaintext of n >= 2 semiblocks, KWP of 1 ... 2^32-1
// bytes).
size_t kw_output_length(bool wrap, bool pad, size_t inlen) {
  if (wrap) {
    if (pad) return inlen >= 1 && inlen <= 0xFFFFFFFFu ? (inlen + 7) / 8 * 8 + 8 : 0;
    return inlen >= 16 && inlen % 8 == 0 ? inlen + 8 : 0;
  }
  if (inlen % 8 != 0) return 0;
  if (pad) return inlen >= 16 ? inlen - 8 : 0;
  return inlen >= 24 ? inlen - 8 : 0;
}

}  // namespace

namespace impl {

const ZYN_KDF *SP800_108_get_KDFbyname(void * /*lib*/, const char *name) {
  if (name != nullptr) {
    for (const auto &k : kKdfs) {
      if (strcasecmp(k.name, name) == 0) return &k;
    }
  }
  core::raise_error(core::kReasonUnknownName, name);
  return nullptr;
}

int SP800_108_KDF(const ZYN_KDF *kdf, const unsigned char *key, size_t keylen,
                  const unsigned char *label, size_t labellen, const unsigned char *context,
                  size_t contextlen, unsigned char *out, size_t outlen) {
  if (!known_kdf(kdf) || key == nullptr || keylen == 0 ||
      (kdf->keylen != 0 && keylen != kdf->keylen) || (label == nullptr && labellen > 0) ||
      (context == nullptr && contextlen > 0) || out == nullptr || outlen == 0 ||
      outlen > kMaxKdfOut) {
    return fail(core::kReasonBadArgument, "SP800_108_KDF");
  }
  EVP_KDF *k = EVP_KDF_fetch(nullptr, "KBKDF", nullptr);
  EVP_KDF_CTX *c = k != nullptr ? EVP_KDF_CTX_new(k) : nullptr;
  EVP_KDF_free(k);
  if (c == nullptr) return 0;
  OSSL_PARAM params[8];
  OSSL_PARAM *p = params;
  *p++ = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_MODE, const_cast<char *>(kdf->mode), 0);
  *p++ = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_MAC, const_cast<char *>(kdf->mac), 0);
  if (kdf->digest != nullptr) {
    *p++ = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char *>(kdf->digest),
                                            0);
  } else {
    *p++ = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_CIPHER, const_cast<char *>(kdf->cipher),
                                            0);
  }
  *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char *>(key),
                                           keylen);
  // KBKDF calls the Label "salt" and the Context "info"; both default to empty.
  if (labellen > 0) {
    *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT,
                                             const_cast<unsigned char *>(label), labellen);
  }
  if (contextlen > 0) {
    *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO,
                                             const_cast<unsigned char *>(context), contextlen);
  }
  *p = OSSL_PARAM_construct_end();
  const int ok = EVP_KDF_derive(c, out, outlen, params);
  EVP_KDF_CTX_free(c);
  if (ok != 1) {
    OPENSSL_cleanse(out, outlen);
    return 0;
  }
  return 1;
}

int SP800_38F_KW(const unsigned char *key, int keylen, const unsigned char *in, size_t inlen,
                 unsigned char *out, size_t *outlen, int flags) {
  const int direction = flags & (ZYN_KW_WRAP | ZYN_KW_UNWRAP);
  const bool pad = (flags & ZYN_KW_PAD) != 0;
  const bool wrap = direction == ZYN_KW_WRAP;
  const EVP_CIPHER *cipher = aes_wrap(keylen, pad);
  if (key == nullptr || cipher == nullptr || in == nullptr || out == nullptr || outlen == nullptr ||
      (direction != ZYN_KW_WRAP && direction != ZYN_KW_UNWRAP) ||
      (flags & ~(ZYN_KW_WRAP | ZYN_KW_UNWRAP | ZYN_KW_PAD)) != 0 || inlen > INT_MAX) {
    if (outlen != nullptr) *outlen = 0;
    return fail(core::kReasonBadArgument, "SP800_38F_KW");
  }
  const size_t need = kw_output_length(wrap, pad, inlen);
  if (need == 0) {
    *outlen = 0;
    return fail(core::kReasonBadArgument, "SP800_38F_KW input length");
  }
  if (*outlen < need) {
    *outlen = need;  // the room the call needs
    return fail(core::kReasonBufferTooSmall, "SP800_38F_KW");
  }
  EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
  if (c == nullptr) {
    *outlen = 0;
    return 0;
  }
  EVP_CIPHER_CTX_set_flags(c, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
  int len = 0, tail = 0;
  const bool ok = EVP_CipherInit_ex(c, cipher, nullptr, key, nullptr, wrap ? 1 : 0) == 1 &&
                  EVP_CipherUpdate(c, out, &len, in, static_cast<int>(inlen)) == 1 && len >= 0 &&
                  static_cast<size_t>(len) <= need && EVP_CipherFinal_ex(c, out + len, &tail) == 1;
  ::EVP_CIPHER_CTX_free(c);
  if (!ok) {
    OPENSSL_cleanse(out, need);
    *outlen = 0;
    if (!wrap) core::raise_error(core::kReasonAuthFailed, "SP800_38F_KW integrity check");
    return 0;
  }
  *outlen = static_cast<size_t>(len + tail);
  return 1;
}

}  // namespace impl
