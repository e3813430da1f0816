// polyvec.cc - vector operations over the first k polynomials.
#include "pq/kyber/polyvec.h"

#include "pq/kyber/reduce.h"

namespace {

constexpr uint32_t kMontSquared = (uint64_t{1} << 36) % kKyberQ;  // 2^36 mod q
static_assert(kMontSquared == 4613);
constexpr uint16_t kMontSquared16 = kMontSquared;

}  // namespace

void kyber_polyvec_ntt(kyber_polyvec *v, uint32_t k) {
  for (uint32_t i = 0; i < k; ++i) kyber_poly_ntt(&v->vec[i]);
}

void kyber_polyvec_invntt(kyber_polyvec *v, uint32_t k) {
  for (uint32_t i = 0; i < k; ++i) kyber_poly_invntt(&v->vec[i]);
}

void kyber_polyvec_add(kyber_polyvec *r, const kyber_polyvec *a, const kyber_polyvec *b,
                       uint32_t k) {
  for (uint32_t i = 0; i < k; ++i) kyber_poly_add(&r->vec[i], &a->vec[i], &b->vec[i]);
}

void kyber_polyvec_pointwise_acc(kyber_poly *r, const kyber_polyvec *a, const kyber_polyvec *b,
                                 uint32_t k) {
  // The sum runs over i in the outer loop so each pass is one contiguous,
  // vectorisable loop over the coefficients.
  uint16_t acc[kKyberN] = {0};
  for (uint32_t i = 0; i < k; ++i) {
    const uint16_t *ai = a->vec[i].coeffs;
    const uint16_t *bi = b->vec[i].coeffs;
    for (unsigned j = 0; j < kKyberN; ++j) {
      // b * 2^36 * 2^-18 brings b into the Montgomery domain, so the second
      // reduction's 2^-18 leaves the plain product a * b.
      const uint16_t t = kyber_montgomery_reduce(uint32_t{kMontSquared16} * bi[j]);
      // At most four terms below 2^14 each: the 16-bit sum cannot wrap.
      acc[j] = static_cast<uint16_t>(acc[j] + kyber_montgomery_reduce(uint32_t{ai[j]} * t));
    }
  }
  for (unsigned j = 0; j < kKyberN; ++j) r->coeffs[j] = kyber_barrett_reduce(acc[j]);
}

void kyber_polyvec_compress(uint8_t *out, const kyber_polyvec *v, uint32_t k) {
  for (uint32_t i = 0; i < k; ++i) {
    kyber_poly_compress11(out + kKyberPolyVecCompressedBytes * i, &v->vec[i]);
  }
}

void kyber_polyvec_decompress(kyber_polyvec *v, const uint8_t *in, uint32_t k) {
  for (uint32_t i = 0; i < k; ++i) {
    kyber_poly_decompress11(&v->vec[i], in + kKyberPolyVecCompressedBytes * i);
  }
}

void kyber_polyvec_tobytes(uint8_t *out, const kyber_polyvec *v, uint32_t k) {
  for (uint32_t i = 0; i < k; ++i) kyber_poly_tobytes(out + kKyberPolyBytes * i, &v->vec[i]);
}

void kyber_polyvec_frombytes(kyber_polyvec *v, const uint8_t *in, uint32_t k) {
  for (uint32_t i = 0; i < k; ++i) kyber_poly_frombytes(&v->vec[i], in + kKyberPolyBytes * i);
}
