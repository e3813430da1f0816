// seed_random.h - the random source of the seed makers: SHAKE-256 over a
// 64-bit counter, so a corpus is the same on every run. It defines the
// library's pq_random_bytes: include it in exactly one source of a seed maker.
#ifndef JVOP_FUZZ_SEED_RANDOM_H
#define JVOP_FUZZ_SEED_RANDOM_H

#include <cstdint>

#include "pq/keccak/fips202.h"
#include "pq/random_bridge.h"

namespace fuzz_seeds {
inline uint64_t g_random_counter = 0;
}  // namespace fuzz_seeds

int32_t pq_random_bytes(uint8_t *out, uint64_t len) {
  uint8_t in[8];
  for (int i = 0; i < 8; ++i) in[i] = static_cast<uint8_t>(fuzz_seeds::g_random_counter >> (8 * i));
  ++fuzz_seeds::g_random_counter;
  shake256(out, len, in, sizeof in);
  return 0;
}

#endif  // JVOP_FUZZ_SEED_RANDOM_H
