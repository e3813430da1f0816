/*
 * zyn_ops.h - the forwarded operations.
 *
 * Each ZYN_<name> takes the context handle followed by the parameters of the
 * toolkit function <name> and behaves as that function does on the core
 * library attached to the handle. Without a library the result is -2 (integer
 * results, converted to the result type), null (pointer results) or nothing;
 * the operations offered by the secondary library only answer -3 when the
 * handle holds the primary one. The declarations are expanded from
 * zyn_slots.def.
 *
 * Operations without a toolkit namesake (parameters as declared below):
 *
 *  AES-GCM in one context (SP 800-38D):
 *   ZYN_AES_GCM_CTX_new / _free
 *   ZYN_AES_GCM_CTX_ctrl(ctx, type, arg, ptr): ZYN_AES_GCM_CTRL_SET_TAGLEN
 *     (arg = 4, 8 or 12 ... 16, default 16), ZYN_AES_GCM_CTRL_SET_IV_FIXED
 *     (ptr = the fixed field of the deterministic IV, arg = 4, its length),
 *     ZYN_AES_GCM_CTRL_GET_TAG (ptr receives arg bytes of the last tag);
 *     1 on success, 0 on failure.
 *   ZYN_AES_GCM_Init(ctx, key, keylen 16/24/32, iv, ivlen 1...128): 1 / 0. A
 *     null key keeps the key and restarts with a new iv. Each IV serves one
 *     message: once a message has started, the next one needs a new IV.
 *   ZYN_AES_GCM_EncryptUpdate / DecryptUpdate(ctx, aad, aadlen, in, inlen, out,
 *     outlen): authenticates aad (all of it before the first data byte), then
 *     en/decrypts inlen bytes into out; *outlen gets the bytes written.
 *   ZYN_AES_GCM_EncryptFinal(ctx, out, outlen, tag): writes the tag (the
 *     length set by ctrl, 16 by default); *outlen = 0.
 *   ZYN_AES_GCM_DecryptFinal(ctx, out, outlen, tag, taglen): 1 when the tag
 *     matches, 0 otherwise.
 *   ZYN_AES_GCM_GenerateIV(iv, ivlen): ivlen random bytes, ivlen >= 12 (the
 *     96-bit random field of SP 800-38D 8.2.2).
 *   ZYN_AES_GCM_GenerateIV_NIST(ctx, iv, ivlen 12): the deterministic
 *     construction (4-byte fixed field, then a 64-bit big-endian invocation
 *     counter that restarts when a key is installed); the IV is also the
 *     context's IV for its next message; 0 when the counter is exhausted.
 *   ZYN_GHASH(h, xi, in, inlen, out): out = GHASH_h over in starting from the
 *     16-byte value xi (zero when xi is null); a final partial block is
 *     padded with zero bytes, as GCM pads A and C.
 *  AES-CCM one-shot (SP 800-38C):
 *   ZYN_AES_CCM_Encrypt(key, keylen, nonce, noncelen 7...13, aad, aadlen, in,
 *     inlen, out, tag, taglen 4...16): 1 / 0.
 *   ZYN_AES_CCM_Decrypt(... same ..., out, tag, taglen): 1 when the tag
 *     matches (out holds the plaintext), 0 otherwise (out cleared).
 *  DRBGs of SP 800-90A:
 *   ZYN_get_RNGbyname(name): "CTR_DRBG-AES-128", "CTR_DRBG-AES-192",
 *     "CTR_DRBG-AES-256", "HASH_DRBG-SHA-1", "HASH_DRBG-SHA-256",
 *     "HASH_DRBG-SHA-512", "HMAC_DRBG-SHA-1", "HMAC_DRBG-SHA-256",
 *     "HMAC_DRBG-SHA-512"; null for any other name.
 *   ZYN_RNG_CTX_new / _free
 *   ZYN_RNG_CTX_Init(ctx, rng, entropy, entropylen, pers, perslen): entropy
 *     null takes entropy and nonce from the system; given entropy is the
 *     entropy input, with the nonce set before by ZYN_RNG_CTRL_SET_NONCE (a
 *     random nonce when none was set), so known answers can be reproduced.
 *     A null pers is the empty personalization string. 1 / 0.
 *   ZYN_RNG_Generate(ctx, out, outlen, adin, adinlen): 1 / 0.
 *   ZYN_RNG_ReSeed(ctx, entropy, entropylen): an instance seeded from the
 *     system reseeds from it (given entropy is mixed in as additional input);
 *     an instance seeded from caller entropy needs new entropy, which is the
 *     entropy input of the reseed (caller entropy is never used twice). 1 / 0.
 *   ZYN_RNG_CTX_ctrl(ctx, type, arg, ptr): ZYN_RNG_CTRL_SET_NONCE (ptr/arg =
 *     the nonce, 1 ... 64 bytes, for the next ZYN_RNG_CTX_Init with given
 *     entropy); 1 on success, 0 otherwise.
 *  KDFs of SP 800-108:
 *   ZYN_SP800_108_get_KDFbyname(name): "KDF-CTR-HMAC-SHA1", "KDF-CTR-HMAC-SHA256",
 *     "KDF-CTR-HMAC-SHA384", "KDF-CTR-HMAC-SHA512", "KDF-CTR-CMAC-AES128",
 *     "KDF-CTR-CMAC-AES192", "KDF-CTR-CMAC-AES256" and the same with "FB"
 *     (feedback mode, empty IV) in place of "CTR"; null otherwise.
 *   ZYN_SP800_108_KDF(kdf, key, keylen, label, labellen, context, contextlen,
 *     out, outlen): 1 / 0.
 *  Key wrap of SP 800-38F:
 *   ZYN_SP800_38F_KW(key, keylen, in, inlen, out, outlen, flags): flags is
 *     ZYN_KW_WRAP or ZYN_KW_UNWRAP, or-ed with ZYN_KW_PAD for KWP; *outlen is
 *     the room in out on entry and the bytes written on return. 1 / 0; with
 *     too little room *outlen is the room needed; a failed unwrap clears out.
 *  ZYN_DH_get_PublicKey / ZYN_DH_get_PrivateKey(dh): the key's public or
 *     private value, owned by dh.
 *  ZYN_dh_builtin_genparams_with_q(dh, prime_len, q_len, cb): FIPS 186-4
 *     domain parameters with a subgroup of q_len bits into dh. 1 / 0.
 *  ZYN_OS_helpers(void): reserved; the reference core libraries leave it
 *     null, so it answers null.
 */
#ifndef JVOP_ZYN_OPS_H
#define JVOP_ZYN_OPS_H

#include "zyn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZYN_AES_GCM_CTRL_SET_TAGLEN 1
#define ZYN_AES_GCM_CTRL_SET_IV_FIXED 2
#define ZYN_AES_GCM_CTRL_GET_TAG 3

#define ZYN_RNG_CTRL_SET_NONCE 1

#define ZYN_KW_WRAP 1
#define ZYN_KW_UNWRAP 2
#define ZYN_KW_PAD 4

#define ZYN_UNPAREN_(...) __VA_ARGS__
#define ZYN_OP(W, FORM, R, NAME, PARAMS, ARGS) \
  R ZYN_##NAME(ZYN_HANDLE *handle, ZYN_UNPAREN_ PARAMS);
#define ZYN_OP0(W, FORM, R, NAME) R ZYN_##NAME(ZYN_HANDLE *handle);
#include "zyn_slots.def"
#undef ZYN_UNPAREN_

#ifdef __cplusplus
}
#endif

#endif /* JVOP_ZYN_OPS_H */
