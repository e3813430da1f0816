// cbd.h - centred binomial noise.
#ifndef JVOP_PQ_KYBER_CBD_H
#define JVOP_PQ_KYBER_CBD_H

#include <cstdint>

#include "pq/kyber/poly.h"

// kyber_cbd reads buf (64 * eta bytes, eta = 3, 4 or 5) as a bit stream of
// 2*eta-bit fields; coefficient i is a - b + q, where a counts the set bits
// among the first eta bits of field i and b among the next eta. Coefficients
// lie in [q - eta, q + eta]. Any other eta leaves r unchanged.
void kyber_cbd(kyber_poly *r, const uint8_t *buf, uint32_t eta);

#endif  // JVOP_PQ_KYBER_CBD_H
