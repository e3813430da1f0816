// verify.cc - constant-time helpers of the KEM.
#include "pq/kyber/verify.h"

int32_t kyber_verify(const uint8_t *a, const uint8_t *b, size_t len) {
  uint8_t r = 0;
  for (size_t i = 0; i < len; ++i) r |= a[i] ^ b[i];
  // (0 - r) has its top bit set exactly when r != 0.
  return static_cast<int32_t>((0u - uint32_t{r}) >> 31);
}

void kyber_cmov(uint8_t *r, const uint8_t *x, size_t len, uint8_t b) {
  uint8_t mask = static_cast<uint8_t>(-b);
  // Hide that mask is 0x00 or 0xFF, so the compiler cannot turn the select
  // into a branch on b.
  __asm__("" : "+r"(mask));
  for (size_t i = 0; i < len; ++i) r[i] ^= mask & (r[i] ^ x[i]);
}
