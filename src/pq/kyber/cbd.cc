// cbd.cc - centred binomial sampling by masked shifts and additions.
#include "pq/kyber/cbd.h"

namespace {

uint64_t load_le(const uint8_t *p, unsigned n) {
  uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}

// Four coefficients come from 8*eta bits, i.e. eta bytes. Adding the stream
// shifted by 0 ... eta - 1 under a mask with one bit every eta bits leaves in
// each eta-bit group the number of set bits of that group of the stream
// (at most eta, which always fits in eta >= 3 bits).
template <unsigned kEta>
void cbd(kyber_poly *r, const uint8_t *buf) {
  constexpr uint64_t kOnes = [] {
    uint64_t m = 0;
    for (unsigned g = 0; g < 8; ++g) m |= uint64_t{1} << (kEta * g);
    return m;
  }();
  constexpr uint64_t kField = (uint64_t{1} << kEta) - 1;
  for (unsigned i = 0; i < kKyberN / 4; ++i) {
    const uint64_t t = load_le(buf + kEta * i, kEta);
    uint64_t d = 0;
    for (unsigned j = 0; j < kEta; ++j) d += (t >> j) & kOnes;
    for (unsigned c = 0; c < 4; ++c) {
      const uint32_t a = static_cast<uint32_t>((d >> (2 * kEta * c)) & kField);
      const uint32_t b = static_cast<uint32_t>((d >> (2 * kEta * c + kEta)) & kField);
      r->coeffs[4 * i + c] = static_cast<uint16_t>(a + kKyberQ - b);
    }
  }
}

}  // namespace

void kyber_cbd(kyber_poly *r, const uint8_t *buf, uint32_t eta) {
  switch (eta) {
    case 3: cbd<3>(r, buf); break;
    case 4: cbd<4>(r, buf); break;
    case 5: cbd<5>(r, buf); break;
    default: break;
  }
}
