// random_bridge.h - the post-quantum code's only source of random bytes.
#ifndef JVOP_PQ_RANDOM_BRIDGE_H
#define JVOP_PQ_RANDOM_BRIDGE_H

#include <cstdint>

// pq_random_bytes fills out[0 .. len-1] with random bytes drawn from a core
// library through a private context handle, attached on first use, and
// returns 0. It does not return when no core library can serve it: it prints
// "Could not initialize NUV, aborting" and ends the process with status 1.
int32_t pq_random_bytes(uint8_t *out, uint64_t len);

// pq_random_cleanup releases the private handle (registered as exit handler).
void pq_random_cleanup();

#endif  // JVOP_PQ_RANDOM_BRIDGE_H
