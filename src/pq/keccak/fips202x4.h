// fips202x4.h - four independent SHAKE sponges advanced in step.
//
// For callers with four inputs of equal length to hash at once (the Kyber
// matrix and noise, the Dilithium matrix, vectors and masks). Every result is
// exactly that of the single-state function of fips202.h on each stream. The
// work is done by four single permutations or, where the process runs the
// AVX2 path (see pq/isa.h), by one permutation of four states held in the
// lanes of 256-bit vectors; the path is chosen once per process. No function
// allocates or fails.
#ifndef JVOP_PQ_KECCAK_FIPS202X4_H
#define JVOP_PQ_KECCAK_FIPS202X4_H

#include <cstdint>

// keccak_state_x4 holds four independent states; s[i][j] is lane i (= x + 5y)
// of state j.
struct alignas(32) keccak_state_x4 {
  uint64_t s[25][4];
};

// keccak_f1600_x4 applies Keccak-f[1600] to each of the four states.
void keccak_f1600_x4(keccak_state_x4 *state);

// shake128_absorb_x4 clears the state and absorbs inlen bytes of in<j> into
// state j, padded for SHAKE128; the permutation after the last block is left
// to the first squeeze, as in shake128_absorb.
void shake128_absorb_x4(keccak_state_x4 *state, const uint8_t *in0, const uint8_t *in1,
                        const uint8_t *in2, const uint8_t *in3, uint64_t inlen);

// shake128_squeeze_blocks_x4 permutes and writes one 168-byte block of
// stream j to out<j>, nblocks times; successive calls continue the streams.
void shake128_squeeze_blocks_x4(uint8_t *out0, uint8_t *out1, uint8_t *out2, uint8_t *out3,
                                uint32_t nblocks, keccak_state_x4 *state);

// shake256_absorb_x4 and shake256_squeeze_blocks_x4: the same for SHAKE256,
// with 136-byte blocks.
void shake256_absorb_x4(keccak_state_x4 *state, const uint8_t *in0, const uint8_t *in1,
                        const uint8_t *in2, const uint8_t *in3, uint64_t inlen);
void shake256_squeeze_blocks_x4(uint8_t *out0, uint8_t *out1, uint8_t *out2, uint8_t *out3,
                                uint32_t nblocks, keccak_state_x4 *state);

// shake256_x4 writes outlen bytes of SHAKE256(in<j>) to out<j>. Each whole
// input is absorbed before any output is written, so out<j> may be in<j>;
// the working state is wiped before returning.
void shake256_x4(uint8_t *out0, uint8_t *out1, uint8_t *out2, uint8_t *out3, uint64_t outlen,
                 const uint8_t *in0, const uint8_t *in1, const uint8_t *in2, const uint8_t *in3,
                 uint64_t inlen);

#endif  // JVOP_PQ_KECCAK_FIPS202X4_H
