// fips202x8_paths.h - the per-path eight-way functions, for the dispatch and
// for tests that compare the paths.
#ifndef JVOP_PQ_KECCAK_FIPS202X8_PATHS_H
#define JVOP_PQ_KECCAK_FIPS202X8_PATHS_H

#include <cstdint>

#include "pq/isa.h"
#include "pq/keccak/fips202x8.h"
#include "pq/keccak/keccak_internal.h"

namespace jvop::keccak {

// x8_path is one implementation of the eight-way functions, with the
// contracts of x4_path (keccak_internal.h) on eight streams, and load, that
// of keccak_load_x8.
struct x8_path {
  void (*permute)(keccak_state_x8 *state);
  void (*absorb)(keccak_state_x8 *state, uint32_t rate, const uint8_t *const in[8], uint64_t inlen,
                 uint8_t domain);
  void (*squeeze)(uint8_t *const out[8], uint32_t nblocks, keccak_state_x8 *state, uint32_t rate);
  void (*load)(keccak_state_x8 *state, const uint64_t *const words[8], unsigned replace);
};

// x8_path_for is the implementation of path isa when the process can run
// it, else of the best available narrower one: the avx512 path has its own
// eight-way form; the others run each half of the states on their four-way
// form (x4_path_for).
const x8_path &x8_path_for(pq_isa isa);

#ifdef JVOP_KECCAK_AVX2
void keccak_f1600_x8_avx512(keccak_state_x8 *state);
void keccak_absorb_x8_avx512(keccak_state_x8 *state, uint32_t rate, const uint8_t *const in[8],
                             uint64_t inlen, uint8_t domain);
void keccak_squeeze_blocks_x8_avx512(uint8_t *const out[8], uint32_t nblocks,
                                     keccak_state_x8 *state, uint32_t rate);
void keccak_load_x8_avx512(keccak_state_x8 *state, const uint64_t *const words[8],
                           unsigned replace);
#endif

}  // namespace jvop::keccak

#endif  // JVOP_PQ_KECCAK_FIPS202X8_PATHS_H
