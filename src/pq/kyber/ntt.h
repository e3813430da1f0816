// ntt.h - the complete 256-point number-theoretic transform modulo 7681.
#ifndef JVOP_PQ_KYBER_NTT_H
#define JVOP_PQ_KYBER_NTT_H

#include <array>
#include <cstdint>

// Twiddle tables, all carrying the Montgomery factor 2^18 (g = 62, of order
// 512 modulo q; brv8 is the 8-bit bit reversal):
//   kyber_zetas[i]      = g^brv8(i) * 2^18            (entry 0 is never read)
//   kyber_omegas_inv[j] = g^(-2 brv8(2j)) * 2^18
//   kyber_psis_inv[i]   = g^(-i) * 256^-1 * 2^18
extern const std::array<uint16_t, 256> kyber_zetas;
extern const std::array<uint16_t, 128> kyber_omegas_inv;
extern const std::array<uint16_t, 256> kyber_psis_inv;

// kyber_ntt transforms p in place: output i is congruent to
// sum_j p_j * g^((2 brv8(i) + 1) j), the evaluation at the odd powers of g in
// bit-reversed order, so coefficient-wise products of transforms are products
// in Z_q[X]/(X^256 + 1). Inputs below 2^14; outputs below 2^16, partially
// reduced.
void kyber_ntt(uint16_t p[256]);

// kyber_invntt undoes kyber_ntt in place (with the factor 256^-1 and the
// negacyclic untwisting); outputs below 2^14.
void kyber_invntt(uint16_t a[256]);

#endif  // JVOP_PQ_KYBER_NTT_H
