// avx2.cc - the AVX2 kernel table.
//
// Every lane does what the portable code does to one coefficient, in 32-bit
// words with wrap-around and with the same Montgomery reduction, so the
// results are identical. The Montgomery product uses vpmuludq, which
// multiplies the even 32-bit lanes into 64-bit lanes; the odd lanes are
// shifted down, multiplied the same way and blended back.
//
// Layers with a butterfly distance of 8 or more pair whole vectors with one
// twiddle. For the distances 4, 2 and 1 the butterflies stay inside aligned
// blocks of 8 coefficients: eight blocks are transposed so that vector j
// holds coefficient j of each block, the butterflies then pair whole vectors
// with one twiddle per lane (tables rearranged at compile time), and a second
// transposition restores the order.
#include "pq/dilithium/avx2.h"

#ifdef JVOP_DILITHIUM_AVX2

#include <immintrin.h>

#include <array>

#include "pq/dilithium/ntt.h"
#include "pq/dilithium/reduce.h"

#define JVOP_AVX2 __attribute__((target("avx2")))

namespace dilithium {
namespace detail {
namespace {

// Twiddles of the last three forward layers and the first three inverse
// layers, one per block of 8 coefficients (b = 0 ... 31) and butterfly
// within it.
struct BlockTwiddles {
  std::array<std::array<uint32_t, 32>, 1> d4;  // distance 4
  std::array<std::array<uint32_t, 32>, 2> d2;  // distance 2, sub-blocks 0, 1
  std::array<std::array<uint32_t, 32>, 4> d1;  // distance 1, pairs 0 ... 3
};

constexpr BlockTwiddles forward_twiddles() {
  BlockTwiddles t{};
  for (uint32_t b = 0; b < 32; ++b) {
    t.d4[0][b] = zetas[32 + b];
    for (uint32_t s = 0; s < 2; ++s) t.d2[s][b] = zetas[64 + 2 * b + s];
    for (uint32_t e = 0; e < 4; ++e) t.d1[e][b] = zetas[128 + 4 * b + e];
  }
  return t;
}

constexpr BlockTwiddles inverse_twiddles() {
  BlockTwiddles t{};
  for (uint32_t b = 0; b < 32; ++b) {
    for (uint32_t e = 0; e < 4; ++e) t.d1[e][b] = zetas_inv[4 * b + e];
    for (uint32_t s = 0; s < 2; ++s) t.d2[s][b] = zetas_inv[128 + 2 * b + s];
    t.d4[0][b] = zetas_inv[192 + b];
  }
  return t;
}

constexpr BlockTwiddles kForward = forward_twiddles();
constexpr BlockTwiddles kInverse = inverse_twiddles();

JVOP_AVX2 inline __m256i load(const uint32_t *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

JVOP_AVX2 inline void store(uint32_t *p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}

// montgomery_reduce of the 64-bit products in the even lanes (as vpmuludq
// leaves them): the results sit in the upper halves.
JVOP_AVX2 inline __m256i reduce_even(__m256i prod) {
  const __m256i qinv = _mm256_set1_epi32(static_cast<int32_t>(kQinv));
  const __m256i q = _mm256_set1_epi32(static_cast<int32_t>(kQ));
  const __m256i t = _mm256_mul_epu32(prod, qinv);  // low word: a * QINV
  return _mm256_add_epi64(prod, _mm256_mul_epu32(t, q));
}

// mont_mul returns montgomery_reduce(a[i] * b[i]) in every lane.
JVOP_AVX2 inline __m256i mont_mul(__m256i a, __m256i b) {
  const __m256i even = reduce_even(_mm256_mul_epu32(a, b));
  const __m256i odd = reduce_even(
      _mm256_mul_epu32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32)));
  return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}

// mont_mul_bcast is mont_mul for a twiddle z broadcast to all lanes.
JVOP_AVX2 inline __m256i mont_mul_bcast(__m256i z, __m256i b) {
  const __m256i even = reduce_even(_mm256_mul_epu32(z, b));
  const __m256i odd = reduce_even(_mm256_mul_epu32(z, _mm256_srli_epi64(b, 32)));
  return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}

// transpose8 transposes the 8 x 8 matrix of 32-bit words held in v[0 .. 7].
JVOP_AVX2 inline void transpose8(__m256i v[8]) {
  const __m256i t0 = _mm256_unpacklo_epi32(v[0], v[1]);
  const __m256i t1 = _mm256_unpackhi_epi32(v[0], v[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(v[2], v[3]);
  const __m256i t3 = _mm256_unpackhi_epi32(v[2], v[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(v[4], v[5]);
  const __m256i t5 = _mm256_unpackhi_epi32(v[4], v[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(v[6], v[7]);
  const __m256i t7 = _mm256_unpackhi_epi32(v[6], v[7]);
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2);
  const __m256i u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3);
  const __m256i u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6);
  const __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
  const __m256i u7 = _mm256_unpackhi_epi64(t5, t7);
  v[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  v[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  v[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  v[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  v[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  v[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  v[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  v[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// Forward butterfly: (a, b) -> (a + t, a + 2q - t), t = montgomery(z b).
JVOP_AVX2 inline void fwd(__m256i &a, __m256i &b, __m256i t) {
  const __m256i q2 = _mm256_set1_epi32(static_cast<int32_t>(2 * kQ));
  b = _mm256_sub_epi32(_mm256_add_epi32(a, q2), t);
  a = _mm256_add_epi32(a, t);
}

// Inverse butterfly: (a, b) -> (a + b, montgomery(z (a + 256q - b))).
JVOP_AVX2 inline void inv(__m256i &a, __m256i &b, __m256i z) {
  const __m256i q256 = _mm256_set1_epi32(static_cast<int32_t>(256 * kQ));
  const __m256i diff = _mm256_sub_epi32(_mm256_add_epi32(a, q256), b);
  a = _mm256_add_epi32(a, b);
  b = mont_mul(z, diff);
}

JVOP_AVX2 void ntt_avx2(uint32_t p[kN]) {
  uint32_t k = 1;
  for (uint32_t len = 128; len >= 8; len >>= 1) {
    for (uint32_t start = 0; start < kN; start += 2 * len) {
      const __m256i z = _mm256_set1_epi32(static_cast<int32_t>(zetas[k++]));
      for (uint32_t j = start; j < start + len; j += 8) {
        __m256i a = load(p + j), b = load(p + j + len);
        fwd(a, b, mont_mul_bcast(z, b));
        store(p + j, a);
        store(p + j + len, b);
      }
    }
  }
  for (uint32_t g = 0; g < 4; ++g) {  // 8 blocks of 8 coefficients each
    uint32_t *base = p + 64 * g;
    const uint32_t b0 = 8 * g;
    __m256i v[8];
    for (int r = 0; r < 8; ++r) v[r] = load(base + 8 * r);
    transpose8(v);
    const __m256i z4 = load(kForward.d4[0].data() + b0);
    for (int j = 0; j < 4; ++j) fwd(v[j], v[j + 4], mont_mul(z4, v[j + 4]));
    for (int s = 0; s < 2; ++s) {
      const __m256i z2 = load(kForward.d2[s].data() + b0);
      for (int j = 4 * s; j < 4 * s + 2; ++j) fwd(v[j], v[j + 2], mont_mul(z2, v[j + 2]));
    }
    for (int e = 0; e < 4; ++e) {
      const __m256i z1 = load(kForward.d1[e].data() + b0);
      fwd(v[2 * e], v[2 * e + 1], mont_mul(z1, v[2 * e + 1]));
    }
    transpose8(v);
    for (int r = 0; r < 8; ++r) store(base + 8 * r, v[r]);
  }
}

JVOP_AVX2 void invntt_avx2(uint32_t p[kN]) {
  for (uint32_t g = 0; g < 4; ++g) {
    uint32_t *base = p + 64 * g;
    const uint32_t b0 = 8 * g;
    __m256i v[8];
    for (int r = 0; r < 8; ++r) v[r] = load(base + 8 * r);
    transpose8(v);
    for (int e = 0; e < 4; ++e)
      inv(v[2 * e], v[2 * e + 1], load(kInverse.d1[e].data() + b0));
    for (int s = 0; s < 2; ++s) {
      const __m256i z2 = load(kInverse.d2[s].data() + b0);
      for (int j = 4 * s; j < 4 * s + 2; ++j) inv(v[j], v[j + 2], z2);
    }
    const __m256i z4 = load(kInverse.d4[0].data() + b0);
    for (int j = 0; j < 4; ++j) inv(v[j], v[j + 4], z4);
    transpose8(v);
    for (int r = 0; r < 8; ++r) store(base + 8 * r, v[r]);
  }
  uint32_t k = 224;  // the first twiddle of distance 8
  for (uint32_t len = 8; len < kN; len <<= 1) {
    for (uint32_t start = 0; start < kN; start += 2 * len) {
      const __m256i z = _mm256_set1_epi32(static_cast<int32_t>(zetas_inv[k++]));
      for (uint32_t j = start; j < start + len; j += 8) {
        __m256i a = load(p + j), b = load(p + j + len);
        inv(a, b, z);
        store(p + j, a);
        store(p + j + len, b);
      }
    }
  }
  const __m256i f = _mm256_set1_epi32(static_cast<int32_t>(kInvNttFactor));
  for (uint32_t j = 0; j < kN; j += 8) store(p + j, mont_mul_bcast(f, load(p + j)));
}

JVOP_AVX2 void pointwise_avx2(uint32_t c[kN], const uint32_t a[kN], const uint32_t b[kN]) {
  for (uint32_t j = 0; j < kN; j += 8) store(c + j, mont_mul(load(a + j), load(b + j)));
}

JVOP_AVX2 void pointwise_acc_avx2(uint32_t w[kN], const uint32_t *u, const uint32_t *v,
                                  uint32_t count) {
  const __m256i low23 = _mm256_set1_epi32(0x7FFFFF);
  for (uint32_t j = 0; j < kN; j += 8) {
    __m256i acc = _mm256_setzero_si256();
    for (uint32_t i = 0; i < count; ++i)
      acc = _mm256_add_epi32(acc, mont_mul(load(u + i * kN + j), load(v + i * kN + j)));
    // reduce_partial: (a AND 0x7FFFFF) + (a >> 23) * 8191, 8191 x = 2^13 x - x.
    const __m256i hi = _mm256_srli_epi32(acc, 23);
    const __m256i times = _mm256_sub_epi32(_mm256_slli_epi32(hi, 13), hi);
    store(w + j, _mm256_add_epi32(_mm256_and_si256(acc, low23), times));
  }
}

}  // namespace

const Kernels kAvx2Kernels = {
    ntt_avx2,
    invntt_avx2,
    pointwise_avx2,
    pointwise_acc_avx2,
    reduce_full_portable,
    power2round_portable,
    decompose_portable,
    make_hint_portable,
    use_hint_portable,
    exceeds_bound_portable,
    rej_uniform_portable,
    rej_eta_portable,
    rej_gamma1_portable,
};

}  // namespace detail
}  // namespace dilithium

#endif  // JVOP_DILITHIUM_AVX2
