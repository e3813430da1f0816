// toolkit_types.cc - the slot map's parameter and result types agree with the
// toolkit's declarations of the functions of the same name.
//
// The stubs forward arguments through a function pointer of the slot map's
// type, so a type that differs from the toolkit's (an int for a size_t, a
// missing const level, a wrong result) would reach the core library as the
// wrong bits. Compile-only: a disagreement fails the build.
//
// Rows that are not checked: operations the toolkit (OpenSSL 3) does not have
// under that name, and rows whose slot map entry follows the older toolkit
// generation on purpose (argument count or result kind fixed by the map).
#define OPENSSL_API_COMPAT 0x10000000L
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bn.h>
#include <openssl/cmac.h>
#include <openssl/des.h>
#include <openssl/dh.h>
#include <openssl/dsa.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <type_traits>

#include "jvop/zyn.h"

#define JVOP_PROBE ~, 1
#define JVOP_SECOND(a, b, ...) b
#define JVOP_IS_PROBE(...) JVOP_SECOND(__VA_ARGS__, 0, ~)
#define JVOP_CAT(a, b) JVOP_CAT_(a, b)
#define JVOP_CAT_(a, b) a##b
#define JVOP_UNCHECKED(NAME) JVOP_IS_PROBE(JVOP_SKIP_##NAME)

// No namesake in OpenSSL 3.
#define JVOP_SKIP_EVP_MD_CTX_init JVOP_PROBE
#define JVOP_SKIP_EVP_MD_CTX_cleanup JVOP_PROBE
#define JVOP_SKIP_EVP_CIPHER_CTX_init JVOP_PROBE
#define JVOP_SKIP_EVP_CIPHER_CTX_cleanup JVOP_PROBE
#define JVOP_SKIP_EVP_CIPHER_CTX_flags JVOP_PROBE
#define JVOP_SKIP_DH_get_PublicKey JVOP_PROBE
#define JVOP_SKIP_DH_get_PrivateKey JVOP_PROBE
#define JVOP_SKIP_AES_GCM_CTX_new JVOP_PROBE
#define JVOP_SKIP_AES_GCM_CTX_free JVOP_PROBE
#define JVOP_SKIP_AES_GCM_CTX_ctrl JVOP_PROBE
#define JVOP_SKIP_AES_GCM_Init JVOP_PROBE
#define JVOP_SKIP_AES_GCM_EncryptUpdate JVOP_PROBE
#define JVOP_SKIP_AES_GCM_DecryptUpdate JVOP_PROBE
#define JVOP_SKIP_AES_GCM_EncryptFinal JVOP_PROBE
#define JVOP_SKIP_AES_GCM_DecryptFinal JVOP_PROBE
#define JVOP_SKIP_AES_GCM_GenerateIV JVOP_PROBE
#define JVOP_SKIP_AES_GCM_GenerateIV_NIST JVOP_PROBE
#define JVOP_SKIP_GHASH JVOP_PROBE
#define JVOP_SKIP_AES_CCM_Encrypt JVOP_PROBE
#define JVOP_SKIP_AES_CCM_Decrypt JVOP_PROBE
#define JVOP_SKIP_get_RNGbyname JVOP_PROBE
#define JVOP_SKIP_RNG_CTX_new JVOP_PROBE
#define JVOP_SKIP_RNG_CTX_free JVOP_PROBE
#define JVOP_SKIP_RNG_CTX_Init JVOP_PROBE
#define JVOP_SKIP_RNG_Generate JVOP_PROBE
#define JVOP_SKIP_RNG_ReSeed JVOP_PROBE
#define JVOP_SKIP_RNG_CTX_ctrl JVOP_PROBE
#define JVOP_SKIP_SP800_108_get_KDFbyname JVOP_PROBE
#define JVOP_SKIP_SP800_108_KDF JVOP_PROBE
#define JVOP_SKIP_SP800_38F_KW JVOP_PROBE
#define JVOP_SKIP_EVP_PKEY_encrypt_new JVOP_PROBE
#define JVOP_SKIP_EVP_PKEY_decrypt_new JVOP_PROBE
#define JVOP_SKIP_EVP_PKEY_set1_tls_encodedpoint JVOP_PROBE
#define JVOP_SKIP_EVP_PKEY_get1_tls_encodedpoint JVOP_PROBE
#define JVOP_SKIP_dh_builtin_genparams_with_q JVOP_PROBE
#define JVOP_SKIP_OS_helpers JVOP_PROBE
// The older generation's shape, fixed by the slot map: an int result where
// OpenSSL 3 returns nothing (fallback -2), no result where it returns int
// (fallback none), the four-argument envelope key calls, CMAC_Init without
// its ENGINE, CRYPTO_free without file and line.
#define JVOP_SKIP_EVP_MD_CTX_free JVOP_PROBE
#define JVOP_SKIP_EVP_CIPHER_CTX_free JVOP_PROBE
#define JVOP_SKIP_EVP_ENCODE_CTX_free JVOP_PROBE
#define JVOP_SKIP_EVP_EncodeUpdate JVOP_PROBE
#define JVOP_SKIP_EVP_PKEY_decrypt JVOP_PROBE
#define JVOP_SKIP_EVP_PKEY_encrypt JVOP_PROBE
#define JVOP_SKIP_CMAC_Init JVOP_PROBE
#define JVOP_SKIP_CRYPTO_free JVOP_PROBE
// The toolkit's enum point_conversion_form_t is passed as int; its untagged
// EC_builtin_curve has the layout of ZYN_EC_builtin_curve (zyn_types.h).
#define JVOP_SKIP_EC_POINT_point2oct JVOP_PROBE
#define JVOP_SKIP_EC_get_builtin_curves JVOP_PROBE

static_assert(sizeof(point_conversion_form_t) == sizeof(int));
static_assert(sizeof(EC_builtin_curve) == sizeof(ZYN_EC_builtin_curve));
static_assert(offsetof(EC_builtin_curve, comment) == offsetof(ZYN_EC_builtin_curve, comment));

#define JVOP_UNPAREN(...) __VA_ARGS__
#define JVOP_CHECK_0(W, R, NAME, PARAMS)                        \
  static_assert(std::is_same_v<decltype(&::NAME), R(*) PARAMS>, \
                "word " #W ": the slot map's type of " #NAME " differs from the toolkit's");
#define JVOP_CHECK_1(W, R, NAME, PARAMS)
#define ZYN_OP(W, FORM, R, NAME, PARAMS, ARGS) \
  JVOP_CAT(JVOP_CHECK_, JVOP_UNCHECKED(NAME))(W, R, NAME, PARAMS)
#define ZYN_OP0(W, FORM, R, NAME) JVOP_CAT(JVOP_CHECK_, JVOP_UNCHECKED(NAME))(W, R, NAME, (void))
#include "jvop/zyn_slots.def"
