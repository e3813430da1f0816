// rounding.h - splitting coefficients into high and low parts, and hints.
#ifndef JVOP_PQ_DILITHIUM_ROUNDING_H
#define JVOP_PQ_DILITHIUM_ROUNDING_H

#include <cstdint>

#include "pq/dilithium/params.h"

namespace dilithium {

// power2round splits a in [0, q) as a = a1 * 2^14 + r with r in
// [-8191, 8192]: it returns a1 in [0, 511] and sets *a0 = q + r.
uint32_t power2round(uint32_t a, uint32_t *a0);

// decompose splits a in [0, q) as a = m * alpha + r with alpha = 523776 and r
// in [-261887, 261888]. It returns the high part m mod 16 in [0, 15] and sets
// *a0 = q + r, except that for m = 16 (a - r = q - 1) the low part is r - 1
// and the high part 0, so that q - 1 decomposes to (0, -1).
uint32_t decompose(uint32_t a, uint32_t *a0);

// make_hint returns 1 when the high part of a differs from the high part of
// reduce_full(a + b), else 0.
uint32_t make_hint(uint32_t a, uint32_t b);

// use_hint returns the high part of a in [0, q), moved by one step (modulo
// 16) towards the side of its low part when hint is not 0.
uint32_t use_hint(uint32_t a, uint32_t hint);

}  // namespace dilithium

#endif  // JVOP_PQ_DILITHIUM_ROUNDING_H
