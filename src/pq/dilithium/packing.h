// packing.h - byte formats of polynomials, keys and signatures.
//
// Every polynomial packing maps each coefficient to a w-bit value and writes
// the 256 values, in coefficient order, as one little-endian bit stream:
// value j occupies bits w*j ... w*j + w - 1, and bit b of the stream is bit
// (b mod 8) of byte (b div 8). The packers expect coefficients in the ranges
// their producers give; each value is cut to w bits.
#ifndef JVOP_PQ_DILITHIUM_PACKING_H
#define JVOP_PQ_DILITHIUM_PACKING_H

#include <cstdint>

#include "pq/dilithium/params.h"
#include "pq/dilithium/poly.h"

namespace dilithium {

// t1: 9 bits per coefficient a in [0, 511], written as a.
void polyt1_pack(uint8_t r[kPolyT1PackedBytes], const poly *a);
void polyt1_unpack(poly *r, const uint8_t a[kPolyT1PackedBytes]);

// t0: 14 bits per coefficient q + r with r in [-8191, 8192], written as
// 8192 - r.
void polyt0_pack(uint8_t r[kPolyT0PackedBytes], const poly *a);
void polyt0_unpack(poly *r, const uint8_t a[kPolyT0PackedBytes]);

// eta: 3 bits (eta <= 3) or 4 bits per coefficient q + r with r in
// [-eta, eta], written as eta - r; 96 or 128 bytes.
void polyeta_pack(uint8_t *r, const poly *a, uint32_t eta);
void polyeta_unpack(poly *r, const uint8_t *a, uint32_t eta);

// z: 20 bits per coefficient in [0, q) with centred value v in
// [-(gamma1 - 1), gamma1 - 1], written as gamma1 - 1 - v. Unpacking gives a
// coefficient in [0, q) for every 20-bit value.
void polyz_pack(uint8_t r[kPolyZPackedBytes], const poly *a);
void polyz_unpack(poly *r, const uint8_t a[kPolyZPackedBytes]);

// w1: 4 bits per high part in [0, 15].
void polyw1_pack(uint8_t r[kPolyW1PackedBytes], const poly *a);

// Public key: rho, then the k packed t1 polynomials (p.pk_bytes bytes).
void pack_pk(uint8_t *pk, const uint8_t rho[kSeedBytes], const poly *t1, const Params &p);
void unpack_pk(uint8_t rho[kSeedBytes], poly *t1, const uint8_t *pk, const Params &p);

// Secret key: rho, key, tr, the l packed s1 and k packed s2 polynomials, the
// k packed t0 polynomials (p.sk_bytes bytes). unpack_sk may write tr to any
// 48-byte buffer of the caller's.
void pack_sk(uint8_t *sk, const uint8_t rho[kSeedBytes], const uint8_t key[kSeedBytes],
             const uint8_t tr[kDigestBytes], const poly *s1, const poly *s2, const poly *t0,
             const Params &p);
void unpack_sk(uint8_t rho[kSeedBytes], uint8_t key[kSeedBytes], uint8_t tr[kDigestBytes], poly *s1,
               poly *s2, poly *t0, const uint8_t *sk, const Params &p);

// Signature (p.sig_bytes bytes): the l packed z polynomials; omega hint
// position bytes and k cumulative hint counts; 32 bytes of challenge
// positions and the 64-bit little-endian word of challenge signs. pack_sig
// expects at most omega ones in h.
void pack_sig(uint8_t *sig, const poly *z, const poly *h, const poly *c, const Params &p);

// unpack_sig decodes sig[0 .. p.sig_bytes - 1] into z, h and c and returns 0;
// it returns -1, without reading past the hint counts, when a hint count is
// above omega (such a signature can only be invalid, and its positions would
// lie outside the position area). The order of the positions, the zero fill
// behind them and the unused sign bits are taken as they are.
int32_t unpack_sig(poly *z, poly *h, poly *c, const uint8_t *sig, const Params &p);

}  // namespace dilithium

#endif  // JVOP_PQ_DILITHIUM_PACKING_H
