// poly.cc - polynomial arithmetic, noise sampling and encodings.
#include "pq/kyber/poly.h"

#include "pq/keccak/fips202.h"
#include "pq/kyber/cbd.h"
#include "pq/kyber/ntt.h"
#include "pq/kyber/reduce.h"
#include "pq/kyber/verify.h"

namespace {

constexpr uint32_t kThreeQ = 3 * kKyberQ;       // 23043
constexpr uint32_t kHalfQ = (kKyberQ + 1) / 2;  // 3841, the encoding of a 1 bit

// pack writes 8 values of kBits bits each as kBits bytes of the bit stream.
template <unsigned kBits>
void pack(uint8_t *out, const uint32_t v[8]) {
  uint32_t acc = 0;
  unsigned have = 0;
  for (unsigned i = 0; i < 8; ++i) {
    acc |= v[i] << have;
    have += kBits;
    while (have >= 8) {
      *out++ = static_cast<uint8_t>(acc);
      acc >>= 8;
      have -= 8;
    }
  }
}

// unpack reads 8 values of kBits bits each from kBits bytes.
template <unsigned kBits>
void unpack(uint32_t v[8], const uint8_t *in) {
  uint32_t acc = 0;
  unsigned have = 0;
  for (unsigned i = 0; i < 8; ++i) {
    while (have < kBits) {
      acc |= uint32_t{*in++} << have;
      have += 8;
    }
    v[i] = acc & ((1u << kBits) - 1);
    acc >>= kBits;
    have -= kBits;
  }
}

// compress maps x in [0, q) to round(2^kBits * x / q) mod 2^kBits.
template <unsigned kBits>
uint32_t compress(uint16_t a) {
  const uint32_t x = kyber_freeze(a);
  return (((x << kBits) + kKyberQ / 2) / kKyberQ) & ((1u << kBits) - 1);
}

// decompress maps t to round(q * t / 2^kBits).
template <unsigned kBits>
uint16_t decompress(uint32_t t) {
  return static_cast<uint16_t>((t * kKyberQ + (1u << (kBits - 1))) >> kBits);
}

template <unsigned kBits>
void compress_poly(uint8_t *out, const kyber_poly *a) {
  for (unsigned i = 0; i < kKyberN / 8; ++i) {
    uint32_t v[8];
    for (unsigned j = 0; j < 8; ++j) v[j] = compress<kBits>(a->coeffs[8 * i + j]);
    pack<kBits>(out + kBits * i, v);
  }
}

template <unsigned kBits>
void decompress_poly(kyber_poly *r, const uint8_t *in) {
  for (unsigned i = 0; i < kKyberN / 8; ++i) {
    uint32_t v[8];
    unpack<kBits>(v, in + kBits * i);
    for (unsigned j = 0; j < 8; ++j) r->coeffs[8 * i + j] = decompress<kBits>(v[j]);
  }
}

}  // namespace

void kyber_poly_add(kyber_poly *r, const kyber_poly *a, const kyber_poly *b) {
  for (unsigned j = 0; j < kKyberN; ++j) {
    r->coeffs[j] = kyber_barrett_reduce(static_cast<uint16_t>(a->coeffs[j] + b->coeffs[j]));
  }
}

void kyber_poly_sub(kyber_poly *r, const kyber_poly *a, const kyber_poly *b) {
  for (unsigned j = 0; j < kKyberN; ++j) {
    r->coeffs[j] = kyber_barrett_reduce(static_cast<uint16_t>(a->coeffs[j] + kThreeQ - b->coeffs[j]));
  }
}

void kyber_poly_ntt(kyber_poly *p) { kyber_ntt(p->coeffs); }

void kyber_poly_invntt(kyber_poly *p) { kyber_invntt(p->coeffs); }

void kyber_poly_getnoise(kyber_poly *r, const uint8_t seed[kKyberSymBytes], uint8_t nonce, uint32_t k) {
  const uint32_t eta = 7 - k;
  if (eta < 3 || eta > 5) return;
  uint8_t extseed[kKyberSymBytes + 1];
  uint8_t buf[64 * 5];
  for (size_t i = 0; i < kKyberSymBytes; ++i) extseed[i] = seed[i];
  extseed[kKyberSymBytes] = nonce;
  shake256(buf, 64 * eta, extseed, sizeof extseed);
  kyber_cbd(r, buf, eta);
  // Both buffers determine the secret noise.
  kyber_wipe(extseed, sizeof extseed);
  kyber_wipe(buf, sizeof buf);
}

void kyber_poly_getnoise_x2(kyber_poly *r0, kyber_poly *r1, const uint8_t seed[kKyberSymBytes], uint8_t nonce0,
                            uint8_t nonce1, uint32_t k) {
  const uint32_t eta = 7 - k;
  if (eta < 3 || eta > 5) return;
  uint8_t extseed[2][kKyberSymBytes + 1];
  uint8_t buf[2][64 * 5];
  for (size_t i = 0; i < kKyberSymBytes; ++i) extseed[0][i] = extseed[1][i] = seed[i];
  extseed[0][kKyberSymBytes] = nonce0;
  extseed[1][kKyberSymBytes] = nonce1;
  shake256_x2(buf[0], buf[1], 64 * eta, extseed[0], extseed[1], sizeof extseed[0]);
  kyber_cbd(r0, buf[0], eta);
  kyber_cbd(r1, buf[1], eta);
  kyber_wipe(extseed, sizeof extseed);
  kyber_wipe(buf, sizeof buf);
}

void kyber_poly_frommsg(kyber_poly *r, const uint8_t msg[kKyberSymBytes]) {
  for (unsigned i = 0; i < kKyberSymBytes; ++i) {
    for (unsigned j = 0; j < 8; ++j) {
      const uint16_t mask = static_cast<uint16_t>(-((msg[i] >> j) & 1));
      r->coeffs[8 * i + j] = mask & kHalfQ;
    }
  }
}

void kyber_poly_tomsg(uint8_t msg[kKyberSymBytes], const kyber_poly *a) {
  for (unsigned i = 0; i < kKyberSymBytes; ++i) {
    uint8_t byte = 0;
    for (unsigned j = 0; j < 8; ++j) byte |= static_cast<uint8_t>(compress<1>(a->coeffs[8 * i + j]) << j);
    msg[i] = byte;
  }
}

void kyber_poly_compress(uint8_t out[kKyberPolyCompressedBytes], const kyber_poly *a) {
  compress_poly<3>(out, a);
}

void kyber_poly_decompress(kyber_poly *r, const uint8_t in[kKyberPolyCompressedBytes]) {
  decompress_poly<3>(r, in);
}

void kyber_poly_compress11(uint8_t out[kKyberPolyVecCompressedBytes], const kyber_poly *a) {
  compress_poly<11>(out, a);
}

void kyber_poly_decompress11(kyber_poly *r, const uint8_t in[kKyberPolyVecCompressedBytes]) {
  decompress_poly<11>(r, in);
}

void kyber_poly_tobytes(uint8_t out[kKyberPolyBytes], const kyber_poly *a) {
  for (unsigned i = 0; i < kKyberN / 8; ++i) {
    uint32_t v[8];
    for (unsigned j = 0; j < 8; ++j) v[j] = kyber_freeze(a->coeffs[8 * i + j]);
    pack<13>(out + 13 * i, v);
  }
}

void kyber_poly_frombytes(kyber_poly *r, const uint8_t in[kKyberPolyBytes]) {
  for (unsigned i = 0; i < kKyberN / 8; ++i) {
    uint32_t v[8];
    unpack<13>(v, in + 13 * i);
    for (unsigned j = 0; j < 8; ++j) r->coeffs[8 * i + j] = static_cast<uint16_t>(v[j]);
  }
}
