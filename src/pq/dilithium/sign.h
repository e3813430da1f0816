// sign.h - internal entry of signing that also reports the attempt count.
#ifndef JVOP_PQ_DILITHIUM_SIGN_H
#define JVOP_PQ_DILITHIUM_SIGN_H

#include <cstdint>

#include "pq/dilithium/api.h"

namespace dilithium {

// sign_counting is crypto_sign; when attempts is not null it receives the
// number of signing attempts made (at least 1) on success.
int32_t sign_counting(uint8_t *sm, uint64_t *smlen, const uint8_t *m, uint64_t mlen,
                      const uint8_t *sk, uint32_t mode, uint32_t *attempts);

}  // namespace dilithium

#endif  // JVOP_PQ_DILITHIUM_SIGN_H
