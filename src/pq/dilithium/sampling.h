// sampling.h - rejection samplers over SHAKE output streams (FIPS 202).
//
// Signer and verifier regenerate A and c from these, so inputs, nonces,
// candidate widths, acceptance bounds and fill orders are fixed. Each sampler
// first draws a fixed number of blocks; should they not yield 256 accepted
// coefficients it draws further blocks of the same stream, which gives the
// same polynomial whenever the fixed blocks suffice and never reads outside
// a buffer.
#ifndef JVOP_PQ_DILITHIUM_SAMPLING_H
#define JVOP_PQ_DILITHIUM_SAMPLING_H

#include <cstdint>

#include "pq/dilithium/params.h"
#include "pq/dilithium/poly.h"

namespace dilithium {

// The seed of sample_gamma1: key followed by mu.
inline constexpr uint32_t kGamma1SeedBytes = kSeedBytes + kDigestBytes;  // 80

// The rej_* functions fill a[0 ... n - 1] and return n <= len; they may also
// overwrite words of a behind n, never a[len] or beyond, and read nothing
// outside buf[0 ... buflen - 1].
//
// rej_uniform writes up to len coefficients from the 23-bit little-endian
// candidates below q in the whole 3-byte groups of buf (bit 7 of each third
// byte dropped) and returns how many it wrote.
uint32_t rej_uniform(uint32_t *a, uint32_t len, const uint8_t *buf, uint32_t buflen);

// expand_matrix fills A[i * kMaxL + j] for i < k, j < l with coefficients in
// [0, q), entry (i, j) from SHAKE128(rho || i + 16 j).
void expand_matrix(poly *A, const uint8_t rho[kSeedBytes], const Params &p);

// rej_eta writes up to len coefficients q + eta - x for the candidates x <=
// 2 eta read from buf (two per byte: 3-bit ones for eta <= 3, else 4-bit
// ones) and returns how many it wrote.
uint32_t rej_eta(uint32_t *a, uint32_t len, const uint8_t *buf, uint32_t buflen, uint32_t eta);

// sample_eta fills a with coefficients in [q - eta, q + eta] from
// SHAKE256(rho_prime || nonce).
void sample_eta(poly *a, const uint8_t rho_prime[kSeedBytes], uint8_t nonce, uint32_t eta);

// sample_secrets fills s1[i] (i < l) with sample_eta(rho', i, eta) and s2[i]
// (i < k) with sample_eta(rho', l + i, eta), four streams at a time.
void sample_secrets(poly *s1, poly *s2, const uint8_t rho_prime[kSeedBytes], const Params &p);

// rej_gamma1 writes up to len coefficients q + gamma1 - 1 - x for the 20-bit
// candidates x <= 2 gamma1 - 2 read from the whole 5-byte groups of buf (two
// per group) and returns how many it wrote.
uint32_t rej_gamma1(uint32_t *a, uint32_t len, const uint8_t *buf, uint32_t buflen);

// sample_gamma1 fills a with coefficients in [q - gamma1 + 1, q + gamma1 - 1]
// from SHAKE256(seed || nonce), the nonce as two bytes, low byte first.
void sample_gamma1(poly *a, const uint8_t seed[kGamma1SeedBytes], uint16_t nonce);

// sample_mask fills y[i] (i < count) with sample_gamma1(seed, first_nonce +
// i mod 2^16), four streams at a time (eight on the avx512 path).
void sample_mask(poly *y, uint32_t count, const uint8_t seed[kGamma1SeedBytes],
                 uint16_t first_nonce);

// four_streams_cost_one says whether the four-way sponge runs as one vector
// permutation, so that a group of four streams costs about what one does
// and drawing streams ahead to fill a group is free.
bool four_streams_cost_one();

// challenge sets c to the polynomial with exactly 60 coefficients 1 or q - 1
// (for -1) derived from SHAKE256(mu || w1 packed), w1 the k high-part
// polynomials in [0, 15].
void challenge(poly *c, const uint8_t mu[kDigestBytes], const poly *w1, const Params &p);

// The longest input of the challenge's stream: mu and k = 6 packed w1.
inline constexpr uint32_t kChallengeInputBytes = kDigestBytes + kMaxK * kPolyW1PackedBytes;

// challenge_with_masks does what challenge(c, mu, w1, p) and sample_gamma1(
// &y[i], seed, first_nonce + i) for i < count do, 1 <= count <=
// challenge_masks(), with the challenge's stream in one lane of a shared
// sponge and the masks' in the others: where four streams cost about one,
// the masks come at no cost beside the challenge. The sponge is the
// five-way one where the avx2 path has it (four masks beside the
// challenge), else the four-way one (three). Its states and buffers are
// wiped before returning.
inline constexpr uint32_t kMaxChallengeMasks = 4;
uint32_t challenge_masks();
void challenge_with_masks(poly *c, const uint8_t mu[kDigestBytes], const poly *w1, const Params &p,
                          poly *y, uint32_t count, const uint8_t seed[kGamma1SeedBytes],
                          uint16_t first_nonce);

}  // namespace dilithium

#endif  // JVOP_PQ_DILITHIUM_SAMPLING_H
