/*
 * zyn_types.h - opaque types of the toolkit interface.
 *
 * Every object the forwarded operations hand around (digests, contexts, keys,
 * big numbers, ...) belongs to the core library that made it; the host only
 * passes pointers back. The types are declared here with the toolkit's own
 * struct tags, so this header can share a translation unit with the toolkit's
 * headers (C11 and C++ both accept an identical typedef twice).
 */
#ifndef JVOP_ZYN_TYPES_H
#define JVOP_ZYN_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ZYN_HANDLE is the host's context handle; its inside is private. Declared
 * here, once, because both zyn.h and zyn_ops.h take it and C99 does not
 * accept a typedef twice. */
typedef struct zyn_handle_st ZYN_HANDLE;

typedef struct evp_md_st EVP_MD;
typedef struct evp_md_ctx_st EVP_MD_CTX;
typedef struct evp_cipher_st EVP_CIPHER;
typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct evp_pkey_ctx_st EVP_PKEY_CTX;
typedef struct evp_Encode_Ctx_st EVP_ENCODE_CTX;
typedef struct engine_st ENGINE;
typedef struct rsa_st RSA;
typedef struct dsa_st DSA;
typedef struct dh_st DH;
typedef struct ec_key_st EC_KEY;
typedef struct ec_group_st EC_GROUP;
typedef struct ec_point_st EC_POINT;
typedef struct ec_method_st EC_METHOD;
typedef struct ECDSA_SIG_st ECDSA_SIG;
typedef struct DSA_SIG_st DSA_SIG;
typedef struct bignum_st BIGNUM;
typedef struct bignum_ctx BN_CTX;
typedef struct bn_gencb_st BN_GENCB;
typedef struct hmac_ctx_st HMAC_CTX;
typedef struct CMAC_CTX_st CMAC_CTX;
typedef struct X509_algor_st X509_ALGOR;
typedef struct pkcs8_priv_key_info_st PKCS8_PRIV_KEY_INFO;
typedef struct asn1_object_st ASN1_OBJECT;
typedef unsigned char DES_cblock[8];

/* The toolkit's word type of big numbers on this platform. */
typedef unsigned long ZYN_BN_ULONG;

/*
 * One row of ZYN_EC_get_builtin_curves. The toolkit declares its
 * EC_builtin_curve as an untagged struct, which cannot be declared twice;
 * this record has the same two members in the same order, so an array of
 * either type may be passed (with a cast from the toolkit's type).
 */
typedef struct zyn_ec_builtin_curve_st {
  int nid;
  const char *comment;
} ZYN_EC_builtin_curve;

/*
 * Types of the operations that the toolkit does not have under these names.
 * Their calls are documented in zyn_ops.h.
 */
typedef struct zyn_aes_gcm_ctx_st AES_GCM_CTX; /* AES-GCM in one context */
typedef struct zyn_rng_st ZYN_RNG;             /* a DRBG mechanism, by name */
typedef struct zyn_rng_ctx_st RNG_CTX;         /* one DRBG instance */
typedef struct zyn_kdf_st ZYN_KDF;             /* an SP 800-108 KDF, by name */

/* Callback shapes of the toolkit. */
typedef void (*ZYN_gen_cb)(int p, int n, void *arg);
typedef void (*ZYN_cipher_fn)(const EVP_CIPHER *ciph, const char *from, const char *to, void *arg);
typedef void (*ZYN_md_fn)(const EVP_MD *md, const char *from, const char *to, void *arg);
typedef void *(*ZYN_ecdh_kdf)(const void *in, size_t inlen, void *out, size_t *outlen);

#ifdef __cplusplus
}
#endif

#endif /* JVOP_ZYN_TYPES_H */
