// cbd.cc - centred binomial noise on unsigned coefficients, from the
// portable kernel's signed sample.
#include "pq/kyber/cbd.h"

#include "pq/kyber/kernels.h"

void kyber_cbd(kyber_poly *r, const uint8_t *buf, uint32_t eta) {
  if (eta < 3 || eta > 5) return;
  int16_t *s = reinterpret_cast<int16_t *>(r->coeffs);
  kyber_kernels_portable.cbd(s, buf, eta);
  for (unsigned j = 0; j < kKyberN; ++j) {
    r->coeffs[j] = static_cast<uint16_t>(s[j] + static_cast<int16_t>(kKyberQ));
  }
}
