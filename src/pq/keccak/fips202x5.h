// fips202x5.h - five Keccak states advanced in step: four in the form of
// the four-way functions and a fifth alone.
//
// The AVX2 path's four-way permutation keeps the vector units busy and
// leaves the integer units idle; its five-way form runs the rounds of a
// fifth state in 64-bit integers between those of the four, for little more
// than the time of the four alone. For callers that run their own sponges in
// the lanes (the Kyber lane scheduler, see kyber_kernels). Every result is
// exactly that of the single-state functions of fips202.h on each state. No
// function allocates or fails.
#ifndef JVOP_PQ_KECCAK_FIPS202X5_H
#define JVOP_PQ_KECCAK_FIPS202X5_H

#include <cstdint>

#include "pq/isa.h"
#include "pq/keccak/fips202.h"
#include "pq/keccak/fips202x4.h"
#include "pq/keccak/keccak_internal.h"

// keccak_state_x5 holds states 0 ... 3 in v (lane i of state j in
// v.s[i][j]) and state 4 in one.
struct keccak_state_x5 {
  keccak_state_x4 v;
  keccak_state one;
};

namespace jvop::keccak {

// x5_path is one implementation of the five-way functions: permute applies
// Keccak-f[1600] to each state; squeeze permutes and writes rate bytes of
// state j to out[j] (lanes little-endian), nblocks times, with the rate
// rule of x4_path (an invalid rate writes nothing).
struct x5_path {
  void (*permute)(keccak_state_x5 *state);
  void (*squeeze)(uint8_t *const out[5], uint32_t nblocks, keccak_state_x5 *state, uint32_t rate);
};

// x5_path_for is the implementation of path isa when the process can run
// it, else the portable one (the four-way and the single-state functions of
// that path side by side). The avx2 and avx512 paths share the AVX2 form,
// which needs BMI1 and BMI2 as well.
const x5_path &x5_path_for(pq_isa isa);

void keccak_f1600_x5_portable(keccak_state_x5 *state);
void keccak_squeeze_blocks_x5_portable(uint8_t *const out[5], uint32_t nblocks,
                                       keccak_state_x5 *state, uint32_t rate);
#ifdef JVOP_KECCAK_AVX2
void keccak_f1600_x5_avx2(keccak_state_x5 *state);
void keccak_squeeze_blocks_x5_avx2(uint8_t *const out[5], uint32_t nblocks, keccak_state_x5 *state,
                                   uint32_t rate);
#endif

}  // namespace jvop::keccak

#endif  // JVOP_PQ_KECCAK_FIPS202X5_H
