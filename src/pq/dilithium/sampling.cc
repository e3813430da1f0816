// sampling.cc - the matrix, short-vector, mask and challenge samplers.
#include "pq/dilithium/sampling.h"

#include <cstdio>
#include <cstring>

#include "pq/declassify.h"
#include "pq/dilithium/kernels.h"
#include "pq/dilithium/packing.h"
#include "pq/keccak/fips202.h"

namespace dilithium {
namespace {

// 5 SHAKE128 blocks (840 bytes, 280 candidates of 3 bytes) per matrix entry;
// a block of 168 bytes holds exactly 56 candidates, so further blocks keep
// the grouping of the stream.
constexpr uint32_t kMatrixBlocks = 5;
static_assert(kShake128Rate % 3 == 0);

// 2 SHAKE256 blocks per eta polynomial, then single blocks.
constexpr uint32_t kEtaBlocks = 2;

// 5 SHAKE256 blocks (136 groups of 5 bytes) per mask polynomial, then single
// blocks of which the first 27 groups (135 bytes) are used.
constexpr uint32_t kGamma1Blocks = 5;
static_assert(kGamma1Blocks * kShake256Rate % 5 == 0);
constexpr uint32_t kGamma1ExtraBytes = kShake256Rate / 5 * 5;  // 135

}  // namespace

uint32_t rej_uniform(uint32_t *a, uint32_t len, const uint8_t *buf, uint32_t buflen) {
  return kernels().rej_uniform(a, len, buf, buflen);
}

uint32_t rej_eta(uint32_t *a, uint32_t len, const uint8_t *buf, uint32_t buflen, uint32_t eta) {
  // Intended: a diagnostic, not an abort, for an eta no mode has; the 4-bit
  // rule then applies (every kernel takes a 4-bit candidate x <= 2 eta).
  if (eta > 7) std::perror("rej_eta() assumes ETA <= 7\n");
  return kernels().rej_eta(a, len, buf, buflen, eta);
}

uint32_t rej_gamma1(uint32_t *a, uint32_t len, const uint8_t *buf, uint32_t buflen) {
  return kernels().rej_gamma1(a, len, buf, buflen);
}

uint32_t detail::rej_uniform_portable(uint32_t *a, uint32_t len, const uint8_t *buf,
                                      uint32_t buflen) {
  uint32_t ctr = 0;
  for (uint32_t pos = 0; ctr < len && pos + 3 <= buflen; pos += 3) {
    const uint32_t t = buf[pos] | (uint32_t{buf[pos + 1]} << 8) |
                       ((uint32_t{buf[pos + 2]} & 0x7F) << 16);
    if (t < kQ) a[ctr++] = t;
  }
  return ctr;
}

void expand_matrix(poly *A, const uint8_t rho[kSeedBytes], const Params &p) {
  uint8_t in[kSeedBytes + 1];
  std::memcpy(in, rho, kSeedBytes);
  uint8_t buf[kMatrixBlocks * kShake128Rate];
  for (uint32_t i = 0; i < p.k; ++i) {
    for (uint32_t j = 0; j < p.l; ++j) {
      in[kSeedBytes] = static_cast<uint8_t>(i + 16 * j);
      keccak_state state;
      shake128_absorb(&state, in, sizeof in);
      shake128_squeeze_blocks(buf, kMatrixBlocks, &state);
      uint32_t *coeffs = A[i * kMaxL + j].coeffs;
      uint32_t ctr = rej_uniform(coeffs, kN, buf, sizeof buf);
      while (ctr < kN) {
        shake128_squeeze_blocks(buf, 1, &state);
        ctr += rej_uniform(coeffs + ctr, kN - ctr, buf, kShake128Rate);
      }
    }
  }
}

uint32_t detail::rej_eta_portable(uint32_t *a, uint32_t len, const uint8_t *buf,
                                  uint32_t buflen, uint32_t eta) {
  // eta <= 3: bits 0-2 and 5-7 of each byte (bits 3 and 4 are not used);
  // otherwise the two nibbles.
  const uint32_t low_mask = eta <= 3 ? 7 : 15;
  const uint32_t high_shift = eta <= 3 ? 5 : 4;
  uint32_t ctr = 0;
  for (uint32_t pos = 0; ctr < len && pos < buflen; ++pos) {
    const uint32_t x0 = buf[pos] & low_mask;
    const uint32_t x1 = buf[pos] >> high_shift;
    if (x0 <= 2 * eta) a[ctr++] = kQ + eta - x0;
    if (x1 <= 2 * eta && ctr < len) a[ctr++] = kQ + eta - x1;
  }
  return ctr;
}

void sample_eta(poly *a, const uint8_t rho_prime[kSeedBytes], uint8_t nonce,
                uint32_t eta) {
  uint8_t in[kSeedBytes + 1];
  std::memcpy(in, rho_prime, kSeedBytes);
  in[kSeedBytes] = nonce;
  uint8_t buf[kEtaBlocks * kShake256Rate];
  keccak_state state;
  shake256_absorb(&state, in, sizeof in);
  shake256_squeeze_blocks(buf, kEtaBlocks, &state);
  uint32_t ctr = rej_eta(a->coeffs, kN, buf, sizeof buf, eta);
  while (ctr < kN) {
    shake256_squeeze_blocks(buf, 1, &state);
    ctr += rej_eta(a->coeffs + ctr, kN - ctr, buf, kShake256Rate, eta);
  }
}

uint32_t detail::rej_gamma1_portable(uint32_t *a, uint32_t len, const uint8_t *buf,
                                     uint32_t buflen) {
  constexpr uint32_t kBound = 2 * kGamma1 - 2;     // 1047550
  constexpr uint32_t kOffset = kQ + kGamma1 - 1;   // 8904192
  uint32_t ctr = 0;
  for (uint32_t pos = 0; ctr < len && pos + 5 <= buflen; pos += 5) {
    const uint8_t *b = buf + pos;
    const uint32_t x0 = b[0] | (uint32_t{b[1]} << 8) | ((uint32_t{b[2]} & 15) << 16);
    const uint32_t x1 = (b[2] >> 4) | (uint32_t{b[3]} << 4) | (uint32_t{b[4]} << 12);
    // Which candidates are dropped tells nothing about the values taken.
    if (jvop::declassified(x0 <= kBound)) a[ctr++] = kOffset - x0;
    if (jvop::declassified(x1 <= kBound) && ctr < len) a[ctr++] = kOffset - x1;
  }
  return ctr;
}

void sample_gamma1(poly *a, const uint8_t seed[kGamma1SeedBytes],
                   uint16_t nonce) {
  uint8_t in[kGamma1SeedBytes + 2];
  std::memcpy(in, seed, kGamma1SeedBytes);
  in[kGamma1SeedBytes] = static_cast<uint8_t>(nonce);
  in[kGamma1SeedBytes + 1] = static_cast<uint8_t>(nonce >> 8);
  uint8_t buf[kGamma1Blocks * kShake256Rate];
  keccak_state state;
  shake256_absorb(&state, in, sizeof in);
  shake256_squeeze_blocks(buf, kGamma1Blocks, &state);
  uint32_t ctr = rej_gamma1(a->coeffs, kN, buf, sizeof buf);
  while (ctr < kN) {
    shake256_squeeze_blocks(buf, 1, &state);
    ctr += rej_gamma1(a->coeffs + ctr, kN - ctr, buf, kGamma1ExtraBytes);
  }
}

void challenge(poly *c, const uint8_t mu[kDigestBytes], const poly *w1,
               const Params &p) {
  uint8_t in[kDigestBytes + kMaxK * kPolyW1PackedBytes];
  std::memcpy(in, mu, kDigestBytes);
  for (uint32_t i = 0; i < p.k; ++i)
    polyw1_pack(in + kDigestBytes + i * kPolyW1PackedBytes, &w1[i]);

  uint8_t buf[kShake256Rate];
  keccak_state state;
  shake256_absorb(&state, in, kDigestBytes + p.k * kPolyW1PackedBytes);
  shake256_squeeze_blocks(buf, 1, &state);
  // The challenge is public: a hash of the commitment, and part of the
  // signature of the attempt that is kept.
  JVOP_DECLASSIFY(buf, sizeof buf);

  uint64_t signs = 0;
  for (uint32_t i = 0; i < 8; ++i) signs |= static_cast<uint64_t>(buf[i]) << (8 * i);
  uint32_t pos = 8;
  uint64_t mask = 1;
  std::memset(c->coeffs, 0, sizeof c->coeffs);
  // Inside-out Fisher-Yates shuffle over positions 196 ... 255.
  for (uint32_t i = kN - kChallengeWeight; i < kN; ++i) {
    uint32_t b;
    do {
      if (pos >= kShake256Rate) {
        shake256_squeeze_blocks(buf, 1, &state);
        JVOP_DECLASSIFY(buf, sizeof buf);
        pos = 0;
      }
      b = buf[pos++];
    } while (b > i);
    c->coeffs[i] = c->coeffs[b];
    c->coeffs[b] = (signs & mask) != 0 ? kQ - 1 : 1;
    mask <<= 1;
  }
}

}  // namespace dilithium
