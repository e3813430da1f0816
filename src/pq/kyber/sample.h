// sample.h - the public matrix, the noise and the long hashes of the KEM,
// run together in the lanes of the four-way Keccak permutation, or of the
// five- or eight-way one on a path that has it.
#ifndef JVOP_PQ_KYBER_SAMPLE_H
#define JVOP_PQ_KYBER_SAMPLE_H

#include <cstddef>
#include <cstdint>

#include "pq/kyber/kernels.h"
#include "pq/kyber/params.h"

// kMatrixBlocks is how many SHAKE128 blocks a matrix entry gathers before it
// samples: four hold about 315 accepted candidates, enough for the 256
// coefficients in nearly every case. Later blocks are sampled one at a time.
inline constexpr uint32_t kMatrixBlocks = 4;

// kyber_sampling lists the sponges of one step of the KEM; kyber_sample runs
// them side by side, each in a lane of the four-way permutation (five-way
// when the kernel table has x5_squeeze, eight-way when it has x8_load), a
// lane taking the next sponge when its own is done. Every result is that of
// the single-state functions.
struct kyber_sampling {
  // Matrix entry (i, j), for i, j < k, goes to entries[k i + j]: the
  // coefficients below q of SHAKE128(rho || x || y) read as 13-bit
  // little-endian candidates, (x, y) = (j, i), or (i, j) when transposed. The
  // values are transform-domain coefficients as they stand, in [0, q). Null:
  // no matrix.
  int16_t *const *entries = nullptr;
  const uint8_t *rho = nullptr;
  bool transposed = false;
  // first_blocks (1 ... 4) is how many blocks an entry gathers first; the
  // result does not depend on it, only the fetching does (tests reach the
  // later blocks with fewer). With a matrix and another value kyber_sample
  // does nothing.
  uint32_t first_blocks = kMatrixBlocks;
  // Only entries n = k i + j with entries_begin <= n < entries_end are
  // sampled (the others are left as they are), so that a caller can spread
  // the matrix over two runs.
  unsigned entries_begin = 0;
  unsigned entries_end = kKyberMaxK * kKyberMaxK;

  // noise[n], n < noise_count: the centred binomial sample (eta of the
  // parameter set, kernels.h's cbd) of SHAKE256(noise_seed || first_nonce + n).
  int16_t *const *noise = nullptr;
  unsigned noise_count = 0;
  const uint8_t *noise_seed = nullptr;
  uint8_t first_nonce = 0;

  // hash_out = SHA3-256(hash_in) when hash_out is set.
  const uint8_t *hash_in = nullptr;
  size_t hash_len = 0;
  uint8_t *hash_out = nullptr;

  // secret_out = SHA3-256(secret_in), 32 bytes, when secret_out is set: a
  // short secret (the encryption's message) hashed beside public sponges, so
  // the run wipes its lanes as it does for noise. secret_out may be
  // secret_in.
  const uint8_t *secret_in = nullptr;
  uint8_t *secret_out = nullptr;

  // four_lanes runs the sponges in the four vector lanes of the five-lane
  // run only (no effect on the other runs): for a set of sponges that fills
  // four lanes evenly in as many steps as five would take, where the fifth
  // lane's share of the five-way step would buy nothing.
  bool four_lanes = false;

  // hash_last_lane starts the hash in the last lane (the single state of
  // the five-lane run) rather than the first; the results are the same.
  // Tests use it to run a long input through that lane.
  bool hash_last_lane = false;
};

void kyber_sample(const kyber_sampling &s, const kyber_params &p, const kyber_kernels &kern);

// kyber_matrix_entries points entries[k i + j] at a[i].vec[j] for i, j < p.k.
void kyber_matrix_entries(int16_t *entries[kKyberMaxK * kKyberMaxK], kyber_spolyvec *a,
                          const kyber_params &p);

#endif  // JVOP_PQ_KYBER_SAMPLE_H
