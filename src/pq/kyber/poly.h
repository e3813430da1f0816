// poly.h - polynomials of Z_q[X]/(X^256 + 1), their samplers and encodings,
// on unsigned coefficients: the reference forms. The encoders and samplers
// share the portable kernels' code (kernels.h), which the KEM runs.
//
// Packed encodings are little-endian bit streams: with w bits per coefficient,
// coefficient i occupies stream bits w*i ... w*i + w - 1, least significant bit
// first, and stream bit b is bit b mod 8 of byte b / 8.
#ifndef JVOP_PQ_KYBER_POLY_H
#define JVOP_PQ_KYBER_POLY_H

#include <cstdint>

#include "pq/kyber/params.h"

// kyber_poly holds 256 coefficients, residues mod q that are usually only
// partially reduced; coefficient j belongs to X^j (normal domain) or is
// output j of kyber_ntt (transform domain).
struct kyber_poly {
  uint16_t coeffs[kKyberN];
};

// r may be the same object as a or b in both.
void kyber_poly_add(kyber_poly *r, const kyber_poly *a,
                    const kyber_poly *b);  // Barrett-reduced a + b
void kyber_poly_sub(kyber_poly *r, const kyber_poly *a,
                    const kyber_poly *b);  // Barrett-reduced a + 3q - b

void kyber_poly_ntt(kyber_poly *p);
void kyber_poly_invntt(kyber_poly *p);

// kyber_poly_getnoise samples a centred binomial polynomial (kyber_cbd) with
// the eta of p from SHAKE256(seed || nonce), p.noise_bytes of it.
void kyber_poly_getnoise(kyber_poly *r, const uint8_t seed[kKyberSymBytes], uint8_t nonce,
                         const kyber_params &p);

// Messages: bit j of msg[i] is coefficient 8i + j, 0 or (q + 1) / 2.
void kyber_poly_frommsg(kyber_poly *r, const uint8_t msg[kKyberSymBytes]);
void kyber_poly_tomsg(uint8_t msg[kKyberSymBytes], const kyber_poly *a);

// 3 bits per coefficient, 96 bytes.
void kyber_poly_compress(uint8_t out[kKyberPolyCompressedBytes], const kyber_poly *a);
void kyber_poly_decompress(kyber_poly *r, const uint8_t in[kKyberPolyCompressedBytes]);

// 11 bits per coefficient, 352 bytes (one polynomial of a compressed vector).
void kyber_poly_compress11(uint8_t out[kKyberPolyVecCompressedBytes], const kyber_poly *a);
void kyber_poly_decompress11(kyber_poly *r, const uint8_t in[kKyberPolyVecCompressedBytes]);

// 13 bits per coefficient, 416 bytes: tobytes writes the canonical values,
// frombytes reads the fields as they are (no reduction, no range check).
void kyber_poly_tobytes(uint8_t out[kKyberPolyBytes], const kyber_poly *a);
void kyber_poly_frombytes(kyber_poly *r, const uint8_t in[kKyberPolyBytes]);

#endif  // JVOP_PQ_KYBER_POLY_H
