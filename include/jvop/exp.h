/*
 * exp.h - the extension table: the algorithms this library carries itself.
 *
 * jvop_exp_init returns the library's one static table: 15 (name, function)
 * rows in this order, then a row whose name and function are both null.
 *
 *  "crypto_kem_keypair"  int32_t (uint8_t *pk, uint8_t *sk, uint32_t k)
 *  "crypto_kem_enc"      int32_t (uint8_t *ct, uint8_t *ss, const uint8_t *pk, uint32_t k)
 *  "crypto_kem_dec"      int32_t (uint8_t *ss, const uint8_t *ct, const uint8_t *sk, uint32_t k)
 *  "crypto_sign_keypair" int32_t (uint8_t *pk, uint8_t *sk, uint32_t mode)
 *  "crypto_sign"         int32_t (uint8_t *sm, uint64_t *smlen, const uint8_t *m,
 *                                 uint64_t mlen, const uint8_t *sk, uint32_t mode)
 *  "crypto_sign_open"    int32_t (uint8_t *m, uint64_t *mlen, const uint8_t *sm,
 *                                 uint64_t smlen, const uint8_t *pk, uint32_t mode)
 *  "to_DIL_CRYPTO_PUBLICKEYBYTES", "to_DIL_CRYPTO_SECRETKEYBYTES",
 *  "to_DIL_CRYPTO_BYTES", "to_BETA", "to_OMEGA"   uint32_t (int32_t mode)
 *  "argon2_hash", "argon2_verify", "argon2_error_message",
 *  "argon2_encodedlen"   libargon2's functions with libargon2's signatures
 *
 * Kyber: k = 2, 3, 4; pk 352k+32, sk 768k+96, ct 352k+96, ss 32 bytes.
 * Results: 0 success, 2 parameter set out of range, 3 no working storage,
 * -1 failed decapsulation check / invalid signature.
 */
#ifndef JVOP_EXP_H
#define JVOP_EXP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct exp_entry {
  const char *name;
  void *function;
} exp_entry;

const exp_entry *jvop_exp_init(void);

/* Signatures of the post-quantum rows, for casting the function pointers. */
typedef int32_t (*jvop_kem_keypair_fn)(uint8_t *pk, uint8_t *sk, uint32_t k);
typedef int32_t (*jvop_kem_enc_fn)(uint8_t *ct, uint8_t *ss, const uint8_t *pk, uint32_t k);
typedef int32_t (*jvop_kem_dec_fn)(uint8_t *ss, const uint8_t *ct, const uint8_t *sk, uint32_t k);
typedef int32_t (*jvop_sign_keypair_fn)(uint8_t *pk, uint8_t *sk, uint32_t mode);
typedef int32_t (*jvop_sign_fn)(uint8_t *sm, uint64_t *smlen, const uint8_t *m, uint64_t mlen,
                                const uint8_t *sk, uint32_t mode);
typedef int32_t (*jvop_sign_open_fn)(uint8_t *m, uint64_t *mlen, const uint8_t *sm, uint64_t smlen,
                                     const uint8_t *pk, uint32_t mode);
typedef uint32_t (*jvop_dil_size_fn)(int32_t mode);

#ifdef __cplusplus
}
#endif

#endif /* JVOP_EXP_H */
