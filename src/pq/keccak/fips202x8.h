// fips202x8.h - eight independent SHAKE sponges advanced in step.
//
// The eight-way companion of fips202x4.h, for callers with eight sponges to
// run at once (the Kyber lane scheduler on the avx512 path). Every result is
// exactly that of the single-state function of fips202.h on each stream.
// Where the process runs the avx512 path (see pq/isa.h) one permutation of
// eight states held in the lanes of 512-bit vectors does the work, at about
// the cost of the four-way one; elsewhere two four-way permutations of the
// path do it. No function allocates or fails.
#ifndef JVOP_PQ_KECCAK_FIPS202X8_H
#define JVOP_PQ_KECCAK_FIPS202X8_H

#include <cstdint>

// keccak_state_x8 holds eight independent states; s[i][j] is lane i
// (= x + 5y) of state j.
struct alignas(64) keccak_state_x8 {
  uint64_t s[25][8];
};

// keccak_f1600_x8 applies Keccak-f[1600] to each of the eight states.
void keccak_f1600_x8(keccak_state_x8 *state);

// shake128_absorb_x8 clears the state and absorbs inlen bytes of in[j] into
// state j, padded for SHAKE128; the permutation after the last block is left
// to the first squeeze, as in shake128_absorb.
void shake128_absorb_x8(keccak_state_x8 *state, const uint8_t *const in[8], uint64_t inlen);

// shake128_squeeze_blocks_x8 permutes and writes one 168-byte block of
// stream j to out[j], nblocks times; successive calls continue the streams.
void shake128_squeeze_blocks_x8(uint8_t *const out[8], uint32_t nblocks, keccak_state_x8 *state);

// shake256_absorb_x8 and shake256_squeeze_blocks_x8: the same for SHAKE256,
// with 136-byte blocks.
void shake256_absorb_x8(keccak_state_x8 *state, const uint8_t *const in[8], uint64_t inlen);
void shake256_squeeze_blocks_x8(uint8_t *const out[8], uint32_t nblocks, keccak_state_x8 *state);

// keccak_load_x8 changes the state between permutations: for each state j
// with words[j] set, its 25 words are xored into state j, or replace it when
// bit j of replace is set. States without words stay as they are. For
// callers that run their own sponges in the lanes (see kyber_kernels).
void keccak_load_x8(keccak_state_x8 *state, const uint64_t *const words[8], unsigned replace);

#endif  // JVOP_PQ_KECCAK_FIPS202X8_H
