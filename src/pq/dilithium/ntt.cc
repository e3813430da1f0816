// ntt.cc - forward and inverse transform.
#include "pq/dilithium/ntt.h"

#include <array>

#include "pq/dilithium/kernels.h"
#include "pq/dilithium/reduce.h"

namespace dilithium {

namespace {

// mul_twiddle returns montgomery_reduce(uint64_t{z} * b), the very same word,
// from three 32-bit products instead of two 64-bit ones and a 64-bit sum,
// which is what a 32-bit processor has. With a = z b = A_hi 2^32 + A_lo and
// t = A_lo qinv = b (z qinv) mod 2^32 (zq = z qinv mod 2^32, tabulated), the
// low words of a and t q add up to 0 or 2^32, the latter exactly when A_lo
// (and so t) is not 0. Hence (a + t q) >> 32 = A_hi + hi(t q) + (t != 0).
inline uint32_t mulhi(uint32_t x, uint32_t y) {
  return static_cast<uint32_t>((static_cast<uint64_t>(x) * y) >> 32);
}
inline uint32_t mul_twiddle(uint32_t b, uint32_t z, uint32_t zq) {
  const uint32_t t = b * zq;
  return mulhi(b, z) + mulhi(t, kQ) + (t != 0);
}

constexpr std::array<uint32_t, kN> times_qinv(const std::array<uint32_t, kN> &z) {
  std::array<uint32_t, kN> r{};
  for (uint32_t i = 0; i < kN; ++i) r[i] = z[i] * kQinv;
  return r;
}
constexpr std::array<uint32_t, kN> kZetasQinv = times_qinv(zetas);
constexpr std::array<uint32_t, kN> kZetasInvQinv = times_qinv(zetas_inv);
constexpr uint32_t kInvNttFactorQinv = kInvNttFactor * kQinv;
constexpr uint32_t kInvNttLastTwiddleQinv = kInvNttLastTwiddle * kQinv;

// The identity of mul_twiddle over the edges of its range: b = 0, b = 1,
// the largest inputs of either transform, and a twiddle of each table.
constexpr bool mul_twiddle_matches(uint32_t b, uint32_t z) {
  const uint64_t a = uint64_t{z} * b;
  const uint32_t t = static_cast<uint32_t>(a) * kQinv;
  const uint32_t want = static_cast<uint32_t>((a + uint64_t{t} * kQ) >> 32);
  const uint32_t tt = b * (z * kQinv);
  const uint32_t got = static_cast<uint32_t>((uint64_t{b} * z) >> 32) +
                       static_cast<uint32_t>((uint64_t{tt} * kQ) >> 32) + (tt != 0);
  return want == got;
}
static_assert(mul_twiddle_matches(0, zetas[1]) && mul_twiddle_matches(1, zetas[1]) &&
              mul_twiddle_matches(18 * kQ - 1, zetas[255]) &&
              mul_twiddle_matches(512 * kQ - 1, zetas_inv[0]) &&
              mul_twiddle_matches(512 * kQ - 1, kInvNttFactor) &&
              mul_twiddle_matches(512 * kQ - 1, kInvNttLastTwiddle));

// The butterflies of both transforms. Every layer's butterflies are
// independent of each other, so the order below (the distances of 8 or more
// as loops of fixed length over whole blocks, the distances 4, 2 and 1 on
// each aligned group of 8 coefficients in turn) gives the words of the
// textbook loop nest; loops of fixed length over neighbouring words are what
// a compiler turns into vector code where the processor has it.
inline void fwd_butterfly(uint32_t &a, uint32_t &b, uint32_t zeta, uint32_t zq) {
  const uint32_t t = mul_twiddle(b, zeta, zq);
  b = a + 2 * kQ - t;
  a = a + t;
}

inline void inv_butterfly(uint32_t &a, uint32_t &b, uint32_t zeta, uint32_t zq) {
  const uint32_t t = a;
  a = t + b;
  b = mul_twiddle(t + 256 * kQ - b, zeta, zq);
}

// fwd_layer and inv_layer: one layer of distance Len >= 8, its blocks'
// twiddles from index k of the table on.
template <uint32_t Len>
void fwd_layer(uint32_t p[kN], uint32_t k) {
  for (uint32_t start = 0; start < kN; start += 2 * Len, ++k) {
    const uint32_t zeta = zetas[k], zq = kZetasQinv[k];
    uint32_t *a = p + start, *b = p + start + Len;
    for (uint32_t j = 0; j < Len; ++j) fwd_butterfly(a[j], b[j], zeta, zq);
  }
}

template <uint32_t Len>
void inv_layer(uint32_t p[kN], uint32_t k) {
  for (uint32_t start = 0; start < kN; start += 2 * Len, ++k) {
    const uint32_t zeta = zetas_inv[k], zq = kZetasInvQinv[k];
    uint32_t *a = p + start, *b = p + start + Len;
    for (uint32_t j = 0; j < Len; ++j) inv_butterfly(a[j], b[j], zeta, zq);
  }
}

}  // namespace

// Each layer adds less than 2q to a coefficient (t < 2q from
// montgomery_reduce), so 8 layers over inputs below 2q stay below 18q.
void detail::ntt_portable(uint32_t p[kN]) {
  fwd_layer<128>(p, 1);
  fwd_layer<64>(p, 2);
  fwd_layer<32>(p, 4);
  fwd_layer<16>(p, 8);
  fwd_layer<8>(p, 16);
  // Distances 4, 2 and 1 inside group g: twiddles 32 + g, 64 + 2g + s and
  // 128 + 4g + e.
  for (uint32_t g = 0; g < kN / 8; ++g) {
    uint32_t *x = p + 8 * g;
    for (uint32_t j = 0; j < 4; ++j) {
      fwd_butterfly(x[j], x[j + 4], zetas[32 + g], kZetasQinv[32 + g]);
    }
    for (uint32_t s = 0; s < 2; ++s) {
      const uint32_t k = 64 + 2 * g + s;
      for (uint32_t j = 4 * s; j < 4 * s + 2; ++j) {
        fwd_butterfly(x[j], x[j + 2], zetas[k], kZetasQinv[k]);
      }
    }
    for (uint32_t e = 0; e < 4; ++e) {
      const uint32_t k = 128 + 4 * g + e;
      fwd_butterfly(x[2 * e], x[2 * e + 1], zetas[k], kZetasQinv[k]);
    }
  }
}

// The sums at most double per layer, so inputs below 2q stay below
// 512q = 4290773504 < 2^32; adding 256q keeps every difference non-negative.
void detail::invntt_portable(uint32_t p[kN]) {
  // Distances 1, 2 and 4 inside group g: twiddles 4g + e, 128 + 2g + s and
  // 192 + g.
  for (uint32_t g = 0; g < kN / 8; ++g) {
    uint32_t *x = p + 8 * g;
    for (uint32_t e = 0; e < 4; ++e) {
      const uint32_t k = 4 * g + e;
      inv_butterfly(x[2 * e], x[2 * e + 1], zetas_inv[k], kZetasInvQinv[k]);
    }
    for (uint32_t s = 0; s < 2; ++s) {
      const uint32_t k = 128 + 2 * g + s;
      for (uint32_t j = 4 * s; j < 4 * s + 2; ++j) {
        inv_butterfly(x[j], x[j + 2], zetas_inv[k], kZetasInvQinv[k]);
      }
    }
    for (uint32_t j = 0; j < 4; ++j) {
      inv_butterfly(x[j], x[j + 4], zetas_inv[192 + g], kZetasInvQinv[192 + g]);
    }
  }
  inv_layer<8>(p, 224);
  inv_layer<16>(p, 240);
  inv_layer<32>(p, 248);
  inv_layer<64>(p, 252);
  // Distance 128 with the final factor: the sums (below 512q) and the
  // differences each take one product, whose outputs are below 2q.
  for (uint32_t j = 0; j < kN / 2; ++j) {
    const uint32_t a = p[j], b = p[j + kN / 2];
    p[j] = mul_twiddle(a + b, kInvNttFactor, kInvNttFactorQinv);
    p[j + kN / 2] = mul_twiddle(a + 256 * kQ - b, kInvNttLastTwiddle, kInvNttLastTwiddleQinv);
  }
}

static_assert(uint64_t{512} * kQ < (uint64_t{1} << 32));

void ntt(uint32_t p[kN]) { kernels().ntt(p); }

void invntt(uint32_t p[kN]) { kernels().invntt(p); }

}  // namespace dilithium
