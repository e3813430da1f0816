// fips202.h - the Keccak sponge and the SHA-3/SHAKE functions of FIPS 202.
//
// The state lives in the caller's storage; absorbing is done in one call and
// squeezing in whole blocks. Lanes are read and written little-endian whatever
// the host's byte order. No function allocates or fails.
#ifndef JVOP_PQ_KECCAK_FIPS202_H
#define JVOP_PQ_KECCAK_FIPS202_H

#include <cstdint>

inline constexpr uint32_t kShake128Rate = 168;
inline constexpr uint32_t kShake256Rate = 136;
inline constexpr uint32_t kSha3_256Rate = 136;
inline constexpr uint32_t kSha3_512Rate = 72;

// keccak_state holds the 25 lanes, lane i = x + 5y.
struct keccak_state {
  uint64_t s[25];
};

// keccak_f1600 applies Keccak-f[1600] to the state in place.
void keccak_f1600(keccak_state *state);

// keccak_absorb clears the state, absorbs inlen bytes of in with the given
// rate and pads the last block with the domain byte and the final 0x80; the
// permutation after the last block is left to the first squeeze. rate is a
// multiple of 8 in 8 ... 200; with any other rate the state is left cleared.
void keccak_absorb(keccak_state *state, uint32_t rate, const uint8_t *in, uint64_t inlen,
                   uint8_t domain);

// keccak_squeeze_blocks permutes the state and writes rate bytes, nblocks
// times: the blocks of successive calls form one output stream. An invalid
// rate (see keccak_absorb) writes nothing.
void keccak_squeeze_blocks(uint8_t *out, uint32_t nblocks, keccak_state *state, uint32_t rate);

// Fixed-rate pairs: SHAKE128 (rate 168) and SHAKE256 (rate 136), domain 0x1F.
void shake128_absorb(keccak_state *state, const uint8_t *in, uint64_t inlen);
void shake128_squeeze_blocks(uint8_t *out, uint32_t nblocks, keccak_state *state);
void shake256_absorb(keccak_state *state, const uint8_t *in, uint64_t inlen);
void shake256_squeeze_blocks(uint8_t *out, uint32_t nblocks, keccak_state *state);

// One-shot functions. The whole input is absorbed before the first output
// byte is written, so out may be the same buffer as in.
void shake128(uint8_t *out, uint64_t outlen, const uint8_t *in, uint64_t inlen);
void shake256(uint8_t *out, uint64_t outlen, const uint8_t *in, uint64_t inlen);
void sha3_256(uint8_t out[32], const uint8_t *in, uint64_t inlen);
void sha3_512(uint8_t out[64], const uint8_t *in, uint64_t inlen);

// Four sponges advanced in step: fips202x4.h.

#endif  // JVOP_PQ_KECCAK_FIPS202_H
