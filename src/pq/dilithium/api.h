// api.h - the Dilithium operations and size accessors that the extension
// table hands to the host.
//
// Every function takes the parameter mode (0 to 3) as its last argument. The
// operations return 0 on success, 2 for a mode outside 0 ... 3, 3 when working
// storage cannot be allocated, and crypto_sign_open returns -1 for an invalid
// signed message. The accessors return 0 for every mode outside 0 ... 3,
// negative ones included. All of them are reentrant; only crypto_sign_keypair
// draws random bytes (through pq_random_bytes).
//
// These are internal (hidden) symbols; the host reaches them by address
// through jvop_exp_init.
#ifndef JVOP_PQ_DILITHIUM_API_H
#define JVOP_PQ_DILITHIUM_API_H

#include <cstdint>

namespace dilithium {

// crypto_sign_keypair writes a public key of to_DIL_CRYPTO_PUBLICKEYBYTES(mode)
// bytes to pk and a secret key of to_DIL_CRYPTO_SECRETKEYBYTES(mode) bytes to
// sk. On failure it clears the first 896 bytes of pk and 2096 bytes of sk (the
// mode-0 sizes), so both buffers must hold at least that many.
int32_t crypto_sign_keypair(uint8_t *pk, uint8_t *sk, uint32_t mode);

// crypto_sign writes the signed message (a signature field of
// to_DIL_CRYPTO_BYTES(mode) bytes, then the mlen bytes of m) to sm and its
// length to *smlen. Signing is deterministic. sm must hold the signed message
// and at least 1487 bytes; m and sm must not overlap. On failure the first
// 1487 bytes of sm are cleared and *smlen is not written.
int32_t crypto_sign(uint8_t *sm, uint64_t *smlen, const uint8_t *m, uint64_t mlen,
                    const uint8_t *sk, uint32_t mode);

// crypto_sign_open verifies the signed message sm of smlen bytes under pk and,
// when it is valid, writes the message to m[0 .. *mlen - 1] and returns 0. m
// must hold smlen bytes (it is also the working area for hashing) and may be
// the very buffer sm. An invalid signed message gives -1 with
// *mlen = 2^64 - 1 and m[0 .. smlen - 1] cleared; an invalid mode gives 2 and
// an allocation failure 3, each with *mlen = 0 and m[0 .. smlen - 1] cleared.
int32_t crypto_sign_open(uint8_t *m, uint64_t *mlen, const uint8_t *sm, uint64_t smlen,
                         const uint8_t *pk, uint32_t mode);

// Sizes in bytes and bounds of a mode; 0 for any mode outside 0 ... 3.
uint32_t to_DIL_CRYPTO_PUBLICKEYBYTES(int32_t mode);  // 896, 1184, 1472, 1760
uint32_t to_DIL_CRYPTO_SECRETKEYBYTES(int32_t mode);  // 2096, 2800, 3504, 3856
uint32_t to_DIL_CRYPTO_BYTES(int32_t mode);           // 1487, 2044, 2701, 3366
uint32_t to_BETA(int32_t mode);                       // 375, 325, 275, 175
uint32_t to_OMEGA(int32_t mode);                      // 64, 80, 96, 120

}  // namespace dilithium

#endif  // JVOP_PQ_DILITHIUM_API_H
