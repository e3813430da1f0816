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
void keccak_absorb(keccak_state *state, uint32_t rate, const uint8_t *in,
                   uint64_t inlen, uint8_t domain);

// keccak_squeeze_blocks permutes the state and writes rate bytes, nblocks
// times: the blocks of successive calls form one output stream. An invalid
// rate (see keccak_absorb) writes nothing.
void keccak_squeeze_blocks(uint8_t *out, uint32_t nblocks, keccak_state *state,
                           uint32_t rate);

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

// Two independent sponges advanced in step, for callers that hash several
// inputs of equal length at once (the Kyber matrix and noise). On x86-64
// (SSE2) both permutations run in one pass, one state per half of a 128-bit
// vector, for about 1.5 times the throughput; elsewhere they run one after
// the other. Results are exactly those of the single-state functions on each
// input.
//
// keccak_state_x2 interleaves the lanes: s[i][0] is lane i of the first
// state, s[i][1] lane i of the second.
struct alignas(16) keccak_state_x2 {
  uint64_t s[25][2];
};

void keccak_f1600_x2(keccak_state_x2 *state);
void keccak_absorb_x2(keccak_state_x2 *state, uint32_t rate, const uint8_t *in0,
                      const uint8_t *in1, uint64_t inlen, uint8_t domain);
void keccak_squeeze_blocks_x2(uint8_t *out0, uint8_t *out1, uint32_t nblocks,
                              keccak_state_x2 *state, uint32_t rate);

void shake128_absorb_x2(keccak_state_x2 *state, const uint8_t *in0, const uint8_t *in1,
                        uint64_t inlen);
void shake128_squeeze_blocks_x2(uint8_t *out0, uint8_t *out1, uint32_t nblocks,
                                keccak_state_x2 *state);
// shake256_x2 writes outlen bytes of SHAKE256(in0) to out0 and of
// SHAKE256(in1) to out1.
void shake256_x2(uint8_t *out0, uint8_t *out1, uint64_t outlen, const uint8_t *in0,
                 const uint8_t *in1, uint64_t inlen);

#endif  // JVOP_PQ_KECCAK_FIPS202_H
