// verify.h - constant-time comparison and selection.
#ifndef JVOP_PQ_KYBER_VERIFY_H
#define JVOP_PQ_KYBER_VERIFY_H

#include <cstddef>
#include <cstdint>

// kyber_verify returns 0 when a and b agree on all len bytes, 1 otherwise;
// it reads every byte whatever the data.
int32_t kyber_verify(const uint8_t *a, const uint8_t *b, size_t len);

// kyber_cmov copies x over r (len bytes) when b is 1 and leaves r when b is 0,
// in time independent of b and the data.
void kyber_cmov(uint8_t *r, const uint8_t *x, size_t len, uint8_t b);

#endif  // JVOP_PQ_KYBER_VERIFY_H
