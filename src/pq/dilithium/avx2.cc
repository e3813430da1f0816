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

#include "pq/declassify.h"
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

// times_qinv multiplies every twiddle by qinv modulo 2^32 (see mont_mul_pre).
constexpr BlockTwiddles times_qinv(BlockTwiddles t) {
  for (auto &row : t.d4)
    for (uint32_t &z : row) z *= kQinv;
  for (auto &row : t.d2)
    for (uint32_t &z : row) z *= kQinv;
  for (auto &row : t.d1)
    for (uint32_t &z : row) z *= kQinv;
  return t;
}

constexpr std::array<uint32_t, kN> times_qinv(std::array<uint32_t, kN> z) {
  for (uint32_t &x : z) x *= kQinv;
  return z;
}

// odd_lanes moves the twiddle of every odd lane into the even lane below
// it, where vpmuludq reads it.
constexpr BlockTwiddles odd_lanes(BlockTwiddles t) {
  const auto move = [](auto &rows) {
    for (auto &row : rows)
      for (uint32_t i = 0; i < row.size(); i += 2) row[i] = row[i + 1];
  };
  move(t.d4);
  move(t.d2);
  move(t.d1);
  return t;
}

// The twiddles of one transform, with their products by qinv and their odd
// lanes moved down.
struct LaneTables {
  BlockTwiddles z, zq, z_odd;
};
constexpr LaneTables lane_tables(const BlockTwiddles &t) {
  return {t, times_qinv(t), odd_lanes(t)};
}

constexpr LaneTables kForward = lane_tables(forward_twiddles());
constexpr LaneTables kInverse = lane_tables(inverse_twiddles());
constexpr std::array<uint32_t, kN> kZetasQinv = times_qinv(zetas);
constexpr std::array<uint32_t, kN> kZetasInvQinv = times_qinv(zetas_inv);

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

// Twiddle is a twiddle per lane with its product by qinv modulo 2^32, and
// the twiddles of the odd lanes moved into the even ones (for a broadcast
// twiddle the very same vector).
struct Twiddle {
  __m256i z, zq, z_odd;
};

// lane_twiddle is the twiddle of blocks b0 ... b0 + 7 in row i of one
// distance's rows of t.
template <size_t Rows>
JVOP_AVX2 inline Twiddle lane_twiddle(const LaneTables &t,
                                      std::array<std::array<uint32_t, 32>, Rows> BlockTwiddles::*d,
                                      int i, uint32_t b0) {
  return {load((t.z.*d)[i].data() + b0), load((t.zq.*d)[i].data() + b0),
          load((t.z_odd.*d)[i].data() + b0)};
}

JVOP_AVX2 inline Twiddle twiddle_bcast(uint32_t z, uint32_t zq) {
  const __m256i vz = _mm256_set1_epi32(static_cast<int32_t>(z));
  return {vz, _mm256_set1_epi32(static_cast<int32_t>(zq)), vz};
}

// mont_mul_pre is mont_mul(w.z, b): montgomery_reduce's factor t = lo(z b)
// qinv is lo(b zq), one vpmulld for all lanes, which the products z b need
// not wait for.
JVOP_AVX2 inline __m256i mont_mul_pre(Twiddle w, __m256i b) {
  const __m256i q = _mm256_set1_epi32(static_cast<int32_t>(kQ));
  const __m256i t = _mm256_mullo_epi32(b, w.zq);
  const __m256i even = _mm256_add_epi64(_mm256_mul_epu32(b, w.z), _mm256_mul_epu32(t, q));
  const __m256i odd = _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(b, 32), w.z_odd),
                                       _mm256_mul_epu32(_mm256_srli_epi64(t, 32), q));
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
JVOP_AVX2 inline void fwd(__m256i &a, __m256i &b, Twiddle w) {
  const __m256i q2 = _mm256_set1_epi32(static_cast<int32_t>(2 * kQ));
  const __m256i t = mont_mul_pre(w, b);
  b = _mm256_sub_epi32(_mm256_add_epi32(a, q2), t);
  a = _mm256_add_epi32(a, t);
}

// Inverse butterfly: (a, b) -> (a + b, montgomery(z (a + 256q - b))).
JVOP_AVX2 inline void inv(__m256i &a, __m256i &b, Twiddle w) {
  const __m256i q256 = _mm256_set1_epi32(static_cast<int32_t>(256 * kQ));
  const __m256i diff = _mm256_sub_epi32(_mm256_add_epi32(a, q256), b);
  a = _mm256_add_epi32(a, b);
  b = mont_mul_pre(w, diff);
}

JVOP_AVX2 inline Twiddle fwd_twiddle(uint32_t k) { return twiddle_bcast(zetas[k], kZetasQinv[k]); }
JVOP_AVX2 inline Twiddle inv_twiddle(uint32_t k) {
  return twiddle_bcast(zetas_inv[k], kZetasInvQinv[k]);
}

// Both transforms make two passes over the polynomial with eight vectors in
// registers each, instead of one pass per layer. The distances 128, 64 and
// 32 pair vectors 32 coefficients apart (v[m] holds coefficients c + 32 m
// ... c + 32 m + 7); the distances 16 and 8 pair the vectors of one block
// of 64 coefficients (v[r] holds 64 g + 8 r ...), which are then transposed
// for the distances 4, 2 and 1.
JVOP_AVX2 void ntt_avx2(uint32_t p[kN]) {
  for (uint32_t c = 0; c < 32; c += 8) {
    __m256i v[8];
    for (int m = 0; m < 8; ++m) v[m] = load(p + c + 32 * m);
    const Twiddle w128 = fwd_twiddle(1);
    for (int j = 0; j < 4; ++j) fwd(v[j], v[j + 4], w128);
    for (int h = 0; h < 2; ++h) {
      const Twiddle w64 = fwd_twiddle(2 + h);
      for (int j = 4 * h; j < 4 * h + 2; ++j) fwd(v[j], v[j + 2], w64);
    }
    for (int e = 0; e < 4; ++e) fwd(v[2 * e], v[2 * e + 1], fwd_twiddle(4 + e));
    for (int m = 0; m < 8; ++m) store(p + c + 32 * m, v[m]);
  }
  for (uint32_t g = 0; g < 4; ++g) {  // 8 blocks of 8 coefficients each
    uint32_t *base = p + 64 * g;
    const uint32_t b0 = 8 * g;
    __m256i v[8];
    for (int r = 0; r < 8; ++r) v[r] = load(base + 8 * r);
    for (int h = 0; h < 2; ++h) {
      const Twiddle w16 = fwd_twiddle(8 + 2 * g + h);
      for (int j = 4 * h; j < 4 * h + 2; ++j) fwd(v[j], v[j + 2], w16);
    }
    for (int e = 0; e < 4; ++e) fwd(v[2 * e], v[2 * e + 1], fwd_twiddle(16 + 4 * g + e));
    transpose8(v);
    const Twiddle w4 = lane_twiddle(kForward, &BlockTwiddles::d4, 0, b0);
    for (int j = 0; j < 4; ++j) fwd(v[j], v[j + 4], w4);
    for (int s = 0; s < 2; ++s) {
      const Twiddle w2 = lane_twiddle(kForward, &BlockTwiddles::d2, s, b0);
      for (int j = 4 * s; j < 4 * s + 2; ++j) fwd(v[j], v[j + 2], w2);
    }
    for (int e = 0; e < 4; ++e) {
      const Twiddle w1 = lane_twiddle(kForward, &BlockTwiddles::d1, e, b0);
      fwd(v[2 * e], v[2 * e + 1], w1);
    }
    transpose8(v);
    for (int r = 0; r < 8; ++r) store(base + 8 * r, v[r]);
  }
}

// The second pass folds the final factor into the last layer (see
// kInvNttLastTwiddle).
JVOP_AVX2 void invntt_avx2(uint32_t p[kN]) {
  for (uint32_t g = 0; g < 4; ++g) {
    uint32_t *base = p + 64 * g;
    const uint32_t b0 = 8 * g;
    __m256i v[8];
    for (int r = 0; r < 8; ++r) v[r] = load(base + 8 * r);
    transpose8(v);
    for (int e = 0; e < 4; ++e) {
      const Twiddle w1 = lane_twiddle(kInverse, &BlockTwiddles::d1, e, b0);
      inv(v[2 * e], v[2 * e + 1], w1);
    }
    for (int s = 0; s < 2; ++s) {
      const Twiddle w2 = lane_twiddle(kInverse, &BlockTwiddles::d2, s, b0);
      for (int j = 4 * s; j < 4 * s + 2; ++j) inv(v[j], v[j + 2], w2);
    }
    const Twiddle w4 = lane_twiddle(kInverse, &BlockTwiddles::d4, 0, b0);
    for (int j = 0; j < 4; ++j) inv(v[j], v[j + 4], w4);
    transpose8(v);
    for (int e = 0; e < 4; ++e) inv(v[2 * e], v[2 * e + 1], inv_twiddle(224 + 4 * g + e));
    for (int h = 0; h < 2; ++h) {
      const Twiddle w16 = inv_twiddle(240 + 2 * g + h);
      for (int j = 4 * h; j < 4 * h + 2; ++j) inv(v[j], v[j + 2], w16);
    }
    for (int r = 0; r < 8; ++r) store(base + 8 * r, v[r]);
  }
  const __m256i q256 = _mm256_set1_epi32(static_cast<int32_t>(256 * kQ));
  const Twiddle f = twiddle_bcast(kInvNttFactor, kInvNttFactor * kQinv);
  const Twiddle last = twiddle_bcast(kInvNttLastTwiddle, kInvNttLastTwiddle * kQinv);
  for (uint32_t c = 0; c < 32; c += 8) {
    __m256i v[8];
    for (int m = 0; m < 8; ++m) v[m] = load(p + c + 32 * m);
    for (int e = 0; e < 4; ++e) inv(v[2 * e], v[2 * e + 1], inv_twiddle(248 + e));
    for (int h = 0; h < 2; ++h) {
      const Twiddle w64 = inv_twiddle(252 + h);
      for (int j = 4 * h; j < 4 * h + 2; ++j) inv(v[j], v[j + 2], w64);
    }
    for (int j = 0; j < 4; ++j) {
      const __m256i diff = _mm256_sub_epi32(_mm256_add_epi32(v[j], q256), v[j + 4]);
      store(p + c + 32 * j, mont_mul_pre(f, _mm256_add_epi32(v[j], v[j + 4])));
      store(p + c + 32 * (j + 4), mont_mul_pre(last, diff));
    }
  }
}

JVOP_AVX2 void pointwise_avx2(uint32_t c[kN], const uint32_t a[kN], const uint32_t b[kN]) {
  for (uint32_t j = 0; j < kN; j += 8) store(c + j, mont_mul(load(a + j), load(b + j)));
}

// The portable sum: the 64-bit products of the even and of the odd lanes
// are summed apart, each sum reduced once. The count is a template
// argument, so that the loop over the products unrolls. Each block of eight
// coefficients of v (and its odd lanes) is loaded once for all the rows.
template <uint32_t Count>
JVOP_AVX2 void pointwise_acc_of(uint32_t *w, const uint32_t *u, const uint32_t *v, uint32_t rows) {
  const __m256i low23 = _mm256_set1_epi32(0x7FFFFF);
  for (uint32_t j = 0; j < kN; j += 8) {
    __m256i b[Count], b_odd[Count];
    for (uint32_t i = 0; i < Count; ++i) {
      b[i] = load(v + i * kN + j);
      b_odd[i] = _mm256_srli_epi64(b[i], 32);
    }
    for (uint32_t r = 0; r < rows; ++r) {
      const uint32_t *row = u + r * kMaxL * kN;
      __m256i even = _mm256_setzero_si256(), odd = _mm256_setzero_si256();
      for (uint32_t i = 0; i < Count; ++i) {
        const __m256i a = load(row + i * kN + j);
        even = _mm256_add_epi64(even, _mm256_mul_epu32(a, b[i]));
        odd = _mm256_add_epi64(odd, _mm256_mul_epu32(_mm256_srli_epi64(a, 32), b_odd[i]));
      }
      const __m256i acc = _mm256_blend_epi32(_mm256_srli_epi64(reduce_even(even), 32),
                                             reduce_even(odd), 0xAA);
      // reduce_partial: (a AND 0x7FFFFF) + (a >> 23) * 8191, 8191 x = 2^13 x - x.
      const __m256i hi = _mm256_srli_epi32(acc, 23);
      const __m256i times = _mm256_sub_epi32(_mm256_slli_epi32(hi, 13), hi);
      store(w + r * kN + j, _mm256_add_epi32(_mm256_and_si256(acc, low23), times));
    }
  }
}

JVOP_AVX2 void pointwise_acc_rows_avx2(uint32_t *w, const uint32_t *u, const uint32_t *v,
                                       uint32_t rows, uint32_t count) {
  static_assert(kMaxL == 5);
  switch (count) {
    case 1: return pointwise_acc_of<1>(w, u, v, rows);
    case 2: return pointwise_acc_of<2>(w, u, v, rows);
    case 3: return pointwise_acc_of<3>(w, u, v, rows);
    case 4: return pointwise_acc_of<4>(w, u, v, rows);
    default: return pointwise_acc_of<5>(w, u, v, rows);
  }
}

JVOP_AVX2 void pointwise_acc_avx2(uint32_t w[kN], const uint32_t *u, const uint32_t *v,
                                  uint32_t count) {
  pointwise_acc_rows_avx2(w, u, v, 1, count);
}

// ---- Rounding, hints and the norm test, eight coefficients at a time ----
//
// Each is the portable formula with the same 32-bit wrap-around: the sign
// masks become arithmetic shifts, the comparisons vpcmpgtd on values that
// stay below 2^31.

JVOP_AVX2 inline __m256i set1(uint32_t x) { return _mm256_set1_epi32(static_cast<int32_t>(x)); }

// reduce_partial and reduce_full of every lane.
JVOP_AVX2 inline __m256i reduce_partial_v(__m256i a) {
  const __m256i hi = _mm256_srli_epi32(a, 23);
  const __m256i times = _mm256_sub_epi32(_mm256_slli_epi32(hi, 13), hi);  // 8191 hi
  return _mm256_add_epi32(_mm256_and_si256(a, set1(0x7FFFFF)), times);
}

// reduce_partial_v leaves every lane below 2q, where the representative is
// the smaller of r and r - q as unsigned words (r - q wraps for r < q).
JVOP_AVX2 inline __m256i reduce_full_v(__m256i a) {
  const __m256i r = reduce_partial_v(a);
  return _mm256_min_epu32(r, _mm256_sub_epi32(r, set1(kQ)));
}

// high_part_v: the high part of decompose for every lane in [0, q), by a
// multiplication instead of decompose's steps. ((a + 127) >> 7) * 1025 +
// 2^21 >> 22 is a / alpha rounded to the nearest (a - r = m alpha with r in
// (-gamma2, gamma2]), and 16 for the lanes just below q, which the mask
// makes 0; it gives decompose's high part for every a in [0, q), all of
// which the tests compare with the portable kernel. The products stay below
// 2^27.
JVOP_AVX2 inline __m256i high_part_v(__m256i a) {
  const __m256i t = _mm256_srli_epi32(_mm256_add_epi32(a, set1(127)), 7);
  const __m256i m = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(t, 10), t), set1(1u << 21));
  return _mm256_and_si256(_mm256_srli_epi32(m, 22), set1(15));
}

// decompose_signed_v: decompose of every lane with the low part left as the
// signed r (so *r = a0 - q): returns the high parts. r = a - a1 alpha lies
// in (-gamma2, gamma2] except for high part 16 (a1 = 0, r = a), where
// decompose gives a - q.
JVOP_AVX2 inline __m256i decompose_signed_v(__m256i a, __m256i *r) {
  const __m256i a1 = high_part_v(a);
  const __m256i low = _mm256_sub_epi32(a, _mm256_mullo_epi32(a1, set1(kAlpha)));
  const __m256i wraps = _mm256_cmpgt_epi32(low, set1((kQ - 1) / 2));
  *r = _mm256_sub_epi32(low, _mm256_and_si256(wraps, set1(kQ)));
  return a1;
}

// decompose of every lane: returns the high parts, sets *a0 to the low ones.
JVOP_AVX2 inline __m256i decompose_v(__m256i a, __m256i *a0) {
  __m256i r;
  const __m256i a1 = decompose_signed_v(a, &r);
  *a0 = _mm256_add_epi32(set1(kQ), r);
  return a1;
}

JVOP_AVX2 void reduce_full_avx2(uint32_t a[kN]) {
  for (uint32_t i = 0; i < kN; i += 8) store(a + i, reduce_full_v(load(a + i)));
}

JVOP_AVX2 void power2round_avx2(uint32_t a1[kN], uint32_t a0[kN], const uint32_t a[kN]) {
  constexpr uint32_t kHalf = 1u << (kD - 1);  // 8192
  for (uint32_t i = 0; i < kN; i += 8) {
    const __m256i x = load(a + i);
    __m256i t = _mm256_and_si256(x, set1((1u << kD) - 1));
    t = _mm256_sub_epi32(t, set1(kHalf + 1));
    t = _mm256_add_epi32(t, _mm256_and_si256(_mm256_srai_epi32(t, 31), set1(1u << kD)));
    t = _mm256_sub_epi32(t, set1(kHalf - 1));
    store(a0 + i, _mm256_add_epi32(set1(kQ), t));
    store(a1 + i, _mm256_srli_epi32(_mm256_sub_epi32(x, t), kD));
  }
}

JVOP_AVX2 void decompose_avx2(uint32_t a1[kN], uint32_t a0[kN], const uint32_t a[kN]) {
  for (uint32_t i = 0; i < kN; i += 8) {
    __m256i low;
    store(a1 + i, decompose_v(load(a + i), &low));
    store(a0 + i, low);
  }
}

JVOP_AVX2 void high_parts_avx2(uint32_t a1[kN], const uint32_t a[kN]) {
  for (uint32_t i = 0; i < kN; i += 8) store(a1 + i, high_part_v(reduce_full_v(load(a + i))));
}

// centred_at_least_v: the sign bit of each lane is set when the lane, in
// [0, q), has a centred absolute value of at least bound (limit = bound - 1).
JVOP_AVX2 inline __m256i centred_at_least_v(__m256i a, __m256i limit) {
  const __m256i half = set1((kQ - 1) / 2);
  __m256i t = _mm256_sub_epi32(half, a);
  t = _mm256_xor_si256(t, _mm256_srai_epi32(t, 31));
  t = _mm256_sub_epi32(half, t);
  return _mm256_sub_epi32(limit, t);
}

// The difference w + 2q - u lies below 4q (w and u below 2q), where taking
// the smaller of x and x - 2q, then of x and x - q, reduces it.
JVOP_AVX2 uint32_t low_parts_fail_avx2(uint32_t u[kN], const uint32_t w[kN], const uint32_t w1[kN],
                                       uint32_t bound) {
  const __m256i limit = set1(bound - 1);
  const __m256i q = set1(kQ);
  const __m256i q2 = set1(2 * kQ);
  __m256i fail = _mm256_setzero_si256();
  __m256i same = set1(0xFFFFFFFFu);
  for (uint32_t i = 0; i < kN; i += 8) {
    __m256i diff = _mm256_sub_epi32(_mm256_add_epi32(load(w + i), q2), load(u + i));
    store(u + i, diff);
    diff = _mm256_min_epu32(diff, _mm256_sub_epi32(diff, q2));
    diff = _mm256_min_epu32(diff, _mm256_sub_epi32(diff, q));
    // The signed low part lies within gamma2 of 0, so it is its own centred
    // value and its magnitude is compared directly.
    __m256i r0;
    const __m256i r1 = decompose_signed_v(diff, &r0);
    fail = _mm256_or_si256(fail, _mm256_cmpgt_epi32(_mm256_abs_epi32(r0), limit));
    same = _mm256_and_si256(same, _mm256_cmpeq_epi32(r1, load(w1 + i)));
  }
  // A set sign bit in fail, or a clear one in same (a differing high part).
  const int over = _mm256_movemask_ps(_mm256_castsi256_ps(fail));
  const int equal = _mm256_movemask_ps(_mm256_castsi256_ps(same));
  return static_cast<uint32_t>((over | (equal ^ 0xFF)) != 0);
}

JVOP_AVX2 uint32_t make_hint_avx2(uint32_t h[kN], const uint32_t a[kN], const uint32_t b[kN]) {
  __m256i ones = _mm256_setzero_si256();
  for (uint32_t i = 0; i < kN; i += 8) {
    const __m256i x = load(a + i);
    const __m256i sum = reduce_full_v(_mm256_add_epi32(x, load(b + i)));
    // 0 where the high parts agree, all ones where they differ.
    const __m256i differ = _mm256_xor_si256(_mm256_cmpeq_epi32(high_part_v(x), high_part_v(sum)),
                                            set1(0xFFFFFFFFu));
    const __m256i hint = _mm256_srli_epi32(differ, 31);
    store(h + i, hint);
    ones = _mm256_add_epi32(ones, hint);
  }
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(ones), _mm256_extracti128_si256(ones, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(s));
}

// use_hint: the high part moves by +1 where the low part is positive (a0 >
// q) and by -1 otherwise, only where the hint is set, then wraps mod 16.
JVOP_AVX2 void use_hint_avx2(uint32_t w[kN], const uint32_t a[kN], const uint32_t h[kN]) {
  for (uint32_t i = 0; i < kN; i += 8) {
    __m256i low;
    const __m256i a1 = decompose_v(load(a + i), &low);
    // a0 lies in [q - gamma2, q + gamma2], so the signed comparison holds.
    const __m256i down = _mm256_cmpgt_epi32(set1(kQ + 1), low);  // a0 <= q
    const __m256i step = _mm256_or_si256(down, set1(1));         // -1 or +1
    const __m256i set = _mm256_sub_epi32(_mm256_setzero_si256(), load(h + i));
    store(w + i, _mm256_and_si256(_mm256_add_epi32(a1, _mm256_and_si256(step, set)), set1(15)));
  }
}

// w1_pack: 64 coefficients at a time are narrowed to bytes in order (two
// saturating packs, which keep values below 2^15, and a lane fix-up), then
// each pair of bytes, as a 16-bit word c0 | c1 << 8, becomes c0 | c1 << 4.
JVOP_AVX2 void w1_pack_avx2(uint8_t r[kPolyW1PackedBytes], const uint32_t a[kN]) {
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i low_bytes = _mm256_set1_epi16(0xFF);
  const auto bytes_of = [&](const uint32_t *x) JVOP_AVX2 {
    const __m256i p0 = _mm256_packus_epi32(load(x), load(x + 8));
    const __m256i p1 = _mm256_packus_epi32(load(x + 16), load(x + 24));
    const __m256i b = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(p0, p1), order);
    return _mm256_and_si256(_mm256_or_si256(b, _mm256_srli_epi16(b, 4)), low_bytes);
  };
  for (uint32_t j = 0; j < kN; j += 64) {
    const __m256i packed = _mm256_packus_epi16(bytes_of(a + j), bytes_of(a + j + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(r + j / 2),
                        _mm256_permute4x64_epi64(packed, 0xD8));
  }
}

JVOP_AVX2 uint32_t exceeds_bound_avx2(const uint32_t a[kN], uint32_t bound) {
  const __m256i limit = set1(bound - 1);
  __m256i over = _mm256_setzero_si256();
  for (uint32_t i = 0; i < kN; i += 8) {
    over = _mm256_or_si256(over, centred_at_least_v(load(a + i), limit));
  }
  // The sign bits of the lanes: any set means some coefficient is over.
  return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(over)) != 0);
}

// ---- Rejection samplers ----
//
// Eight candidates are unpacked into the lanes of a vector and compared with
// the bound; vpermd then moves the accepted ones, in order, to the front
// (indices from a table over the 8-bit acceptance mask) and the whole vector
// is stored, so the lanes behind the accepted ones are scratch inside a[0 ..
// len - 1]. Vector steps run while 8 more candidates fit into len and the
// loads stay inside buf; the portable loop finishes, with the same
// semantics from where the vectors stopped.

// kCompress[m] lists the set bits of m in ascending order, then zeros.
struct CompressTable {
  uint8_t idx[256][8];
};
constexpr CompressTable make_compress() {
  CompressTable t{};
  for (uint32_t m = 0; m < 256; ++m) {
    uint32_t n = 0;
    for (uint32_t b = 0; b < 8; ++b) {
      if (m & (1u << b)) t.idx[m][n++] = static_cast<uint8_t>(b);
    }
  }
  return t;
}
constexpr CompressTable kCompress = make_compress();
static_assert(kCompress.idx[0xA0][0] == 5 && kCompress.idx[0xA0][1] == 7 &&
              kCompress.idx[0xFF][7] == 7);

// store_accepted writes the lanes of v selected by mask to a, in order, and
// returns how many there are. The index the table is read at is the
// acceptance pattern, which is public (see pq/declassify.h).
JVOP_AVX2 inline uint32_t store_accepted(uint32_t *a, __m256i v, uint32_t mask) {
  mask = jvop::declassified(mask);
  const __m256i idx = _mm256_cvtepu8_epi32(
      _mm_loadl_epi64(reinterpret_cast<const __m128i *>(kCompress.idx[mask])));
  store(a, _mm256_permutevar8x32_epi32(v, idx));
  return static_cast<uint32_t>(__builtin_popcount(mask));
}

JVOP_AVX2 inline uint32_t accept_mask(__m256i accepted) {
  return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(accepted)));
}

// 24 bytes hold 8 candidates of 3 bytes; the 32-byte load is spread as bytes
// 0 ... 15 (low half) and 8 ... 23 (high half), so each half finds its
// 12 bytes at offsets 0 and 4.
JVOP_AVX2 uint32_t rej_uniform_avx2(uint32_t *a, uint32_t len, const uint8_t *buf,
                                    uint32_t buflen) {
  const __m256i shuffle = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 4,
                                           5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
  const __m256i low23 = set1(0x7FFFFF);
  const __m256i q = set1(kQ);
  uint32_t ctr = 0, pos = 0;
  while (ctr + 8 <= len && pos + 32 <= buflen) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(buf + pos));
    v = _mm256_permute4x64_epi64(v, 0x94);  // quadwords 0, 1, 1, 2
    v = _mm256_and_si256(_mm256_shuffle_epi8(v, shuffle), low23);
    ctr += store_accepted(a + ctr, v, accept_mask(_mm256_cmpgt_epi32(q, v)));
    pos += 24;
  }
  return ctr + rej_uniform_portable(a + ctr, len - ctr, buf + pos, buflen - pos);
}

// 4 bytes hold 8 candidates: each byte is doubled into two lanes, the
// second shifted down by 5 (eta <= 3) or 4 and the first masked.
JVOP_AVX2 uint32_t rej_eta_avx2(uint32_t *a, uint32_t len, const uint8_t *buf, uint32_t buflen,
                                uint32_t eta) {
  const uint32_t low_mask = eta <= 3 ? 7 : 15;
  const uint32_t high_shift = eta <= 3 ? 5 : 4;
  const __m128i doubled = _mm_setr_epi8(0, 0, 1, 1, 2, 2, 3, 3, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i shifts = _mm256_setr_epi32(0, static_cast<int32_t>(high_shift), 0,
                                           static_cast<int32_t>(high_shift), 0,
                                           static_cast<int32_t>(high_shift), 0,
                                           static_cast<int32_t>(high_shift));
  const __m256i masks = _mm256_setr_epi32(static_cast<int32_t>(low_mask), 255,
                                          static_cast<int32_t>(low_mask), 255,
                                          static_cast<int32_t>(low_mask), 255,
                                          static_cast<int32_t>(low_mask), 255);
  const __m256i limit = set1(2 * eta + 1);
  const __m256i offset = set1(kQ + eta);
  uint32_t ctr = 0, pos = 0;
  while (ctr + 8 <= len && pos + 4 <= buflen) {
    uint32_t word;
    __builtin_memcpy(&word, buf + pos, 4);
    const __m128i bytes = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(word)), doubled);
    __m256i x = _mm256_srlv_epi32(_mm256_cvtepu8_epi32(bytes), shifts);
    x = _mm256_and_si256(x, masks);
    ctr += store_accepted(a + ctr, _mm256_sub_epi32(offset, x),
                          accept_mask(_mm256_cmpgt_epi32(limit, x)));
    pos += 4;
  }
  return ctr + rej_eta_portable(a + ctr, len - ctr, buf + pos, buflen - pos, eta);
}

// 20 bytes hold 8 candidates of 20 bits, two per 5-byte group; spread as for
// rej_uniform, the high half finds its 10 bytes at offset 2. The odd
// candidates start at bit 4 of their first byte.
JVOP_AVX2 uint32_t rej_gamma1_avx2(uint32_t *a, uint32_t len, const uint8_t *buf, uint32_t buflen) {
  constexpr uint32_t kBound = 2 * kGamma1 - 2;    // 1047550
  constexpr uint32_t kOffset = kQ + kGamma1 - 1;  // 8904192
  const __m256i shuffle = _mm256_setr_epi8(0, 1, 2, -1, 2, 3, 4, -1, 5, 6, 7, -1, 7, 8, 9, -1, 2, 3,
                                           4, -1, 4, 5, 6, -1, 7, 8, 9, -1, 9, 10, 11, -1);
  const __m256i shifts = _mm256_setr_epi32(0, 4, 0, 4, 0, 4, 0, 4);
  const __m256i low20 = set1(0xFFFFF);
  const __m256i limit = set1(kBound + 1);
  const __m256i offset = set1(kOffset);
  uint32_t ctr = 0, pos = 0;
  while (ctr + 8 <= len && pos + 32 <= buflen) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(buf + pos));
    v = _mm256_permute4x64_epi64(v, 0x94);
    v = _mm256_and_si256(_mm256_srlv_epi32(_mm256_shuffle_epi8(v, shuffle), shifts), low20);
    ctr += store_accepted(a + ctr, _mm256_sub_epi32(offset, v),
                          accept_mask(_mm256_cmpgt_epi32(limit, v)));
    pos += 20;
  }
  return ctr + rej_gamma1_portable(a + ctr, len - ctr, buf + pos, buflen - pos);
}

}  // namespace

const Kernels kAvx2Kernels = {
    ntt_avx2,         invntt_avx2,      pointwise_avx2, pointwise_acc_avx2, pointwise_acc_rows_avx2,
    reduce_full_avx2, power2round_avx2, decompose_avx2, high_parts_avx2,    low_parts_fail_avx2,
    make_hint_avx2,   use_hint_avx2,    w1_pack_avx2,   exceeds_bound_avx2, rej_uniform_avx2,
    rej_eta_avx2,     rej_gamma1_avx2,
};

}  // namespace detail
}  // namespace dilithium

#endif  // JVOP_DILITHIUM_AVX2
