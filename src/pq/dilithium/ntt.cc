// ntt.cc - forward and inverse transform.
#include "pq/dilithium/ntt.h"

#include "pq/dilithium/kernels.h"
#include "pq/dilithium/reduce.h"

namespace dilithium {

// Each layer adds less than 2q to a coefficient (t < 2q from
// montgomery_reduce), so 8 layers over inputs below 2q stay below 18q.
void detail::ntt_portable(uint32_t p[kN]) {
  uint32_t k = 1;
  for (uint32_t len = 128; len > 0; len >>= 1) {
    for (uint32_t start = 0; start < kN; start += 2 * len) {
      const uint64_t zeta = zetas[k++];
      for (uint32_t j = start; j < start + len; ++j) {
        const uint32_t t = montgomery_reduce(zeta * p[j + len]);
        p[j + len] = p[j] + 2 * kQ - t;
        p[j] = p[j] + t;
      }
    }
  }
}

// The sums at most double per layer, so inputs below 2q stay below
// 512q = 4290773504 < 2^32; adding 256q keeps every difference non-negative.
void detail::invntt_portable(uint32_t p[kN]) {
  uint32_t k = 0;
  for (uint32_t len = 1; len < kN; len <<= 1) {
    for (uint32_t start = 0; start < kN; start += 2 * len) {
      const uint64_t zeta = zetas_inv[k++];
      for (uint32_t j = start; j < start + len; ++j) {
        const uint32_t t = p[j];
        p[j] = t + p[j + len];
        p[j + len] = montgomery_reduce(zeta * (t + 256 * kQ - p[j + len]));
      }
    }
  }
  for (uint32_t j = 0; j < kN; ++j)
    p[j] = montgomery_reduce(uint64_t{kInvNttFactor} * p[j]);
}

static_assert(uint64_t{512} * kQ < (uint64_t{1} << 32));

void ntt(uint32_t p[kN]) { kernels().ntt(p); }

void invntt(uint32_t p[kN]) { kernels().invntt(p); }

}  // namespace dilithium
