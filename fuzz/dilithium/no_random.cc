// no_random.cc - pq_random_bytes for targets that must never draw random
// bytes: a call is a finding.
#include "pq/random_bridge.h"

int32_t pq_random_bytes(uint8_t *, uint64_t) { __builtin_trap(); }
void pq_random_cleanup() {}
