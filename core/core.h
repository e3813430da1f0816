// core.h - the inside of the reference core libraries over OpenSSL 3.
//
// One source set is built twice: the secondary library (libnuvlib085.so, init
// symbol N_lib_init, table to word 609, random seed in context form) and the
// primary library (libnuvlib084.so, init symbol lib_init, table to word 561,
// random seed in plain form, approved mode enforced). Only lifecycle.cc and
// selftest.cc are compiled per library; everything else is shared.
//
// Every operation of the slot map is an entry of the function table. An
// operation whose OpenSSL 3 prototype matches the slot map exactly is
// OpenSSL's own function (the shim jumps straight into libcrypto); the others
// are declared in namespace impl below with exactly the slot map's prototype.
// Declaring a name in impl hides OpenSSL's function of that name when the
// table is filled (table.cc), so a wrapper always wins over the original.
#ifndef JVOP_CORE_CORE_H
#define JVOP_CORE_CORE_H

#include <openssl/bn.h>
#include <openssl/cmac.h>
#include <openssl/des.h>
#include <openssl/dh.h>
#include <openssl/dsa.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>

#include "jvop/core_abi.h"
#include "jvop/zyn.h"

namespace core {

// Words of a full (secondary) table and of the primary table.
inline constexpr int kSecondaryWords = ZYN_CORE_TABLE_WORDS;          // 0 ... 609
inline constexpr int kPrimaryWords = ZYN_CORE_PRIMARY_LAST_WORD + 1;  // 0 ... 561

// The function tables, filled once from zyn_slots.def (table.cc). The
// approved table differs from the normal one only in the entries that take or
// name an algorithm: those refuse what the approved mode does not allow.
void *const *normal_table();
void *const *approved_table();
// offered_operations counts the non-null operation words of a table up to
// and including last_word.
int offered_operations(void *const *table, int last_word);

// Reasons of the core's own error-queue entries; the library code is
// registered once per process (errors.cc).
enum Reason : int {
  kReasonNotApproved = 100,     // algorithm not allowed in approved mode
  kReasonBadArgument = 101,     // a null, out-of-range or inconsistent argument
  kReasonBufferTooSmall = 102,  // the output does not fit the room given
  kReasonWrongState = 103,      // a call out of order for the context
  kReasonIvExhausted = 104,     // the deterministic IV counter ran out
  kReasonUnknownName = 105,     // no mechanism of that name
  kReasonAuthFailed = 106,      // tag or integrity check failed
};
int error_library();
void raise_error(int reason, const char *detail = nullptr);

// Approved-mode policy (approved.cc): SP 800-131A / FIPS 140-3 algorithms.
bool digest_approved(const EVP_MD *md);
bool cipher_approved(const EVP_CIPHER *cipher);

// The self-test (selftest.cc): known-answer tests of digests, HMAC, AES-GCM,
// a DRBG and an ECDSA P-256 signature pair. Returns null when all pass, else
// the name of the first one that failed.
const char *run_self_test();

// Status record helper: codes and text, cut to 255 characters.
void set_status(ZYN_STATUS *st, int32_t major, int32_t minor, const char *text);

// Minor codes of the status records the core libraries write.
enum Minor : int32_t {
  kMinorOk = 0,
  kMinorBadArgument = 1,
  kMinorUnknownValue = 2,
  kMinorReadOnly = 3,
  kMinorTruncated = 4,
  kMinorNotAttached = 5,
  kMinorSelfTestFailed = 6,
  kMinorTooLate = 7,
  kMinorRandomFailed = 8,
  kMinorNoMemory = 9,
};

}  // namespace core

// The operations whose OpenSSL 3 prototype differs from the slot map or that
// OpenSSL does not have. Each has exactly the slot map's prototype; context-
// form entries take the library context first. A parenthesised name keeps an
// OpenSSL function-like macro of that name from expanding.
namespace impl {

// Renamed in OpenSSL 3 with the same prototype: the entry is the successor
// itself, so the call still goes straight into libcrypto.
inline constexpr auto &EVP_MD_CTX_cleanup = ::EVP_MD_CTX_reset;
inline constexpr auto &EVP_CIPHER_CTX_cleanup = ::EVP_CIPHER_CTX_reset;
inline constexpr auto &EVP_PKEY_decrypt = ::EVP_PKEY_decrypt_old;
inline constexpr auto &EVP_PKEY_encrypt = ::EVP_PKEY_encrypt_old;
inline constexpr auto &EVP_PKEY_encrypt_new = ::EVP_PKEY_encrypt;
inline constexpr auto &EVP_PKEY_decrypt_new = ::EVP_PKEY_decrypt;
inline constexpr auto &DH_get_PublicKey = ::DH_get0_pub_key;
inline constexpr auto &DH_get_PrivateKey = ::DH_get0_priv_key;
inline constexpr auto &EVP_PKEY_set1_tls_encodedpoint = ::EVP_PKEY_set1_encoded_public_key;
inline constexpr auto &EVP_PKEY_get1_tls_encodedpoint = ::EVP_PKEY_get1_encoded_public_key;

// Reshaped or dropped in OpenSSL 3, or changed in behaviour (compat.cc).
int EVP_MD_CTX_free(EVP_MD_CTX *ctx);
void(EVP_MD_CTX_init)(EVP_MD_CTX *ctx);
int EVP_CIPHER_CTX_free(EVP_CIPHER_CTX *ctx);
void(EVP_CIPHER_CTX_init)(EVP_CIPHER_CTX *ctx);
int EVP_ENCODE_CTX_free(EVP_ENCODE_CTX *ctx);
void EVP_EncodeUpdate(EVP_ENCODE_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in,
                      int inl);
RSA *RSA_new(void *lib);
RSA *RSA_generate_key(void *lib, int bits, unsigned long e, ZYN_gen_cb callback, void *cb_arg);
int DSA_generate_key(void *lib, DSA *dsa);
int EC_KEY_generate_key(void *lib, EC_KEY *key);
int HMAC_Init(HMAC_CTX *ctx, const void *key, int len, const EVP_MD *md);
int CMAC_Init(CMAC_CTX *ctx, const void *key, size_t keylen, const EVP_CIPHER *cipher);
void CRYPTO_free(void *ptr);
unsigned long(EVP_CIPHER_CTX_flags)(const EVP_CIPHER_CTX *ctx);
size_t EC_POINT_point2oct(const EC_GROUP *group, const EC_POINT *p, int form, unsigned char *buf,
                          size_t len, BN_CTX *ctx);
size_t EC_get_builtin_curves(ZYN_EC_builtin_curve *r, size_t nitems);
int dh_builtin_genparams_with_q(DH *dh, int prime_len, int q_len, BN_GENCB *cb);

// AES-GCM in one context, GHASH, one-shot AES-CCM (aead.cc).
AES_GCM_CTX *AES_GCM_CTX_new();
void AES_GCM_CTX_free(AES_GCM_CTX *ctx);
int AES_GCM_CTX_ctrl(AES_GCM_CTX *ctx, int type, int arg, void *ptr);
int AES_GCM_Init(AES_GCM_CTX *ctx, const unsigned char *key, int keylen, const unsigned char *iv,
                 int ivlen);
int AES_GCM_EncryptUpdate(AES_GCM_CTX *ctx, const unsigned char *aad, int aadlen,
                          const unsigned char *in, int inlen, unsigned char *out, int *outlen);
int AES_GCM_DecryptUpdate(AES_GCM_CTX *ctx, const unsigned char *aad, int aadlen,
                          const unsigned char *in, int inlen, unsigned char *out, int *outlen);
int AES_GCM_EncryptFinal(AES_GCM_CTX *ctx, unsigned char *out, int *outlen, unsigned char *tag);
int AES_GCM_DecryptFinal(AES_GCM_CTX *ctx, unsigned char *out, int *outlen,
                         const unsigned char *tag, int taglen);
int AES_GCM_GenerateIV(unsigned char *iv, int ivlen);
int AES_GCM_GenerateIV_NIST(AES_GCM_CTX *ctx, unsigned char *iv, int ivlen);
void GHASH(const unsigned char *h, const unsigned char *xi, const unsigned char *in, size_t inlen,
           unsigned char *out);
int AES_CCM_Encrypt(const unsigned char *key, int keylen, const unsigned char *nonce, int noncelen,
                    const unsigned char *aad, size_t aadlen, const unsigned char *in, size_t inlen,
                    unsigned char *out, unsigned char *tag, int taglen);
int AES_CCM_Decrypt(const unsigned char *key, int keylen, const unsigned char *nonce, int noncelen,
                    const unsigned char *aad, size_t aadlen, const unsigned char *in, size_t inlen,
                    unsigned char *out, const unsigned char *tag, int taglen);

// SP 800-90A DRBGs (drbg.cc).
const ZYN_RNG *get_RNGbyname(void *lib, const char *name);
RNG_CTX *RNG_CTX_new();
void RNG_CTX_free(RNG_CTX *ctx);
int RNG_CTX_Init(RNG_CTX *ctx, const ZYN_RNG *rng, const unsigned char *entropy, size_t entropylen,
                 const unsigned char *pers, size_t perslen);
int RNG_Generate(RNG_CTX *ctx, unsigned char *out, size_t outlen, const unsigned char *adin,
                 size_t adinlen);
int RNG_ReSeed(RNG_CTX *ctx, const unsigned char *entropy, size_t entropylen);
int RNG_CTX_ctrl(RNG_CTX *ctx, int type, int arg, void *ptr);

// SP 800-108 KDFs and SP 800-38F key wrap (kdf.cc).
const ZYN_KDF *SP800_108_get_KDFbyname(void *lib, const char *name);
int SP800_108_KDF(const ZYN_KDF *kdf, const unsigned char *key, size_t keylen,
                  const unsigned char *label, size_t labellen, const unsigned char *context,
                  size_t contextlen, unsigned char *out, size_t outlen);
int SP800_38F_KW(const unsigned char *key, int keylen, const unsigned char *in, size_t inlen,
                 unsigned char *out, size_t *outlen, int flags);

// The entries of the approved table that differ from the normal ones
// (approved.cc). Unqualified lookup from inside this namespace finds these
// first, then impl's wrappers, then OpenSSL's functions.
namespace approved {
const EVP_CIPHER *EVP_get_cipherbyname(const char *name);
const EVP_MD *EVP_get_digestbyname(const char *name);
int EVP_DigestInit(EVP_MD_CTX *ctx, const EVP_MD *type);
int DES_random_key(DES_cblock *ret);
int EVP_EncryptInit(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, const unsigned char *key,
                    const unsigned char *iv);
int EVP_DecryptInit(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, const unsigned char *key,
                    const unsigned char *iv);
int EVP_OpenInit(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *type, const unsigned char *ek, int ekl,
                 const unsigned char *iv, EVP_PKEY *priv);
int EVP_SealInit(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *type, unsigned char **ek, int *ekl,
                 unsigned char *iv, EVP_PKEY **pubk, int npubk);
int HMAC_Init(HMAC_CTX *ctx, const void *key, int len, const EVP_MD *md);
int CMAC_Init(CMAC_CTX *ctx, const void *key, size_t keylen, const EVP_CIPHER *cipher);
int RSA_sign(int type, const unsigned char *m, unsigned int m_length, unsigned char *sigret,
             unsigned int *siglen, RSA *rsa);
int RSA_verify(int type, const unsigned char *m, unsigned int m_length, const unsigned char *sigbuf,
               unsigned int siglen, RSA *rsa);
X509_ALGOR *PKCS5_pbe_set(int alg, int iter, const unsigned char *salt, int saltlen);
X509_ALGOR *PKCS5_pbe2_set(const EVP_CIPHER *cipher, int iter, unsigned char *salt, int saltlen);
X509_ALGOR *PKCS5_pbe2_set_iv(const EVP_CIPHER *cipher, int iter, unsigned char *salt, int saltlen,
                              unsigned char *aiv, int prf_nid);
unsigned char *PKCS12_pbe_crypt(const X509_ALGOR *algor, const char *pass, int passlen,
                                const unsigned char *in, int inlen, unsigned char **data,
                                int *datalen, int en_de);
int EVP_DigestSignInit(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const EVP_MD *type, ENGINE *e,
                       EVP_PKEY *pkey);
int EVP_DigestVerifyInit(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const EVP_MD *type, ENGINE *e,
                         EVP_PKEY *pkey);
int EVP_BytesToKey(const EVP_CIPHER *type, const EVP_MD *md, const unsigned char *salt,
                   const unsigned char *data, int datal, int count, unsigned char *key,
                   unsigned char *iv);
void EVP_CIPHER_do_all_sorted(ZYN_cipher_fn fn, void *arg);
void EVP_MD_do_all_sorted(ZYN_md_fn fn, void *arg);
}  // namespace approved

}  // namespace impl

#endif  // JVOP_CORE_CORE_H
