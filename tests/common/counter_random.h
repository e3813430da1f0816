// counter_random.h - a deterministic stand-in for the post-quantum code's
// random source: SHAKE-256 over a 64-bit counter (little-endian, starting at
// 0, one step per call). It defines the library's pq_random_bytes, so a
// program that links the post-quantum objects without the randomness bridge
// (benchmarks, fuzz seed makers) includes it in exactly one source; the same
// calls then draw the same bytes on every run and every machine.
#ifndef JVOP_TESTS_COMMON_COUNTER_RANDOM_H
#define JVOP_TESTS_COMMON_COUNTER_RANDOM_H

#include <cstdint>

#include "pq/keccak/fips202.h"
#include "pq/random_bridge.h"

namespace test_common {
inline uint64_t g_random_counter = 0;
}  // namespace test_common

int32_t pq_random_bytes(uint8_t *out, uint64_t len) {
  uint8_t in[8];
  for (int i = 0; i < 8; ++i)
    in[i] = static_cast<uint8_t>(test_common::g_random_counter >> (8 * i));
  ++test_common::g_random_counter;
  shake256(out, len, in, sizeof in);
  return 0;
}

#endif  // JVOP_TESTS_COMMON_COUNTER_RANDOM_H
