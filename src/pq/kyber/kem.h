// kem.h - the first-round Kyber key-encapsulation mechanism (q = 7681).
//
// The rank k (2, 3 or 4) is the last argument. Sizes: public key 352k + 32,
// secret key 768k + 96, ciphertext 352k + 96, shared secret 32 bytes.
// Results: 0 success, 2 k out of range, 3 working storage unavailable, -1 a
// ciphertext that failed the re-encryption check. The functions are reached
// by the host through the extension table, not as exported symbols.
#ifndef JVOP_PQ_KYBER_KEM_H
#define JVOP_PQ_KYBER_KEM_H

#include <cstdint>

// crypto_kem_keypair draws 64 random bytes (the seeds, then z) and writes a
// key pair. For k outside 2 ... 4 it clears pk and sk over the sizes of that
// k, but never more than the k = 2 sizes (736 and 1632 bytes), and returns 2;
// when the matrix storage cannot be allocated it clears both and returns 3.
extern "C" int32_t crypto_kem_keypair(uint8_t *pk, uint8_t *sk, uint32_t k);

// crypto_kem_enc draws 32 random bytes and writes a ciphertext and the shared
// secret. For k outside 2 ... 4 it clears ct as keypair does pk (at most 800
// bytes), leaves ss and returns 2.
extern "C" int32_t crypto_kem_enc(uint8_t *ct, uint8_t *ss, const uint8_t *pk, uint32_t k);

// crypto_kem_dec writes the shared secret of ct. It always re-encrypts and
// compares in constant time: a mismatch gives -1 and the implicit-rejection
// secret SHA3-256(z || SHA3-256(ct)). For k outside 2 ... 4 it clears the 32
// bytes of ss and returns 2.
extern "C" int32_t crypto_kem_dec(uint8_t *ss, const uint8_t *ct, const uint8_t *sk, uint32_t k);

#endif  // JVOP_PQ_KYBER_KEM_H
