// avx512.cc - the AVX-512 kernels: the transforms and the products on
// 512-bit vectors. Every other entry of the avx512 table is the AVX2 one.
//
// Every lane does what the portable code does to one coefficient, with the
// Montgomery product of avx2.cc (vpmuludq on the even lanes, the odd lanes
// shifted down and blended back), here under a lane mask. The vector types
// differ, so the lane operations are written out for each width; the
// butterflies, the twiddle order and the ranges are those of ntt.cc.
//
// A polynomial is sixteen vectors, all held in registers for a whole
// transform. The distances 128 to 16 pair whole vectors (v[m] holds the
// coefficients 16 m ... 16 m + 15) with one twiddle. For the distances 8, 4,
// 2 and 1 the sixteen vectors are transposed, so that vector j holds
// coefficient j of every block of 16; the butterflies then pair whole
// vectors with one twiddle per lane (tables rearranged at compile time), and
// a second transposition restores the order. Nothing depends on the data but
// the words themselves: no branch, no address.
#include "pq/dilithium/avx512.h"

#ifdef JVOP_DILITHIUM_AVX2

// g++ 12's 512-bit intrinsics pass an undefined vector as the merge source
// of their unmasked forms, which its uninitialized-use analysis reports once
// they are inlined; nothing here reads such a value.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include <array>

#include "pq/dilithium/ntt.h"
#include "pq/dilithium/reduce.h"

JVOP_AVX512_BEGIN

namespace dilithium {
namespace detail {
namespace {

// The per-lane twiddles of the in-block distances, one row of 16 lanes
// (lane b: block b) per sub-block: d8 has 1 row, d4 2, d2 4 and d1 8.
struct LaneRows {
  std::array<std::array<uint32_t, 16>, 15> z;
};
constexpr uint32_t kRow8 = 0, kRow4 = 1, kRow2 = 3, kRow1 = 7;

// Forward, block b: distance 8 zetas[16 + b], 4 zetas[32 + 2b + s], 2
// zetas[64 + 4b + s], 1 zetas[128 + 8b + s] (fwd_layer<8> and the group
// loop of ntt_portable with g = 2b + s / 2 ...).
constexpr LaneRows forward_rows() {
  LaneRows t{};
  for (uint32_t b = 0; b < 16; ++b) {
    t.z[kRow8][b] = zetas[16 + b];
    for (uint32_t s = 0; s < 2; ++s) t.z[kRow4 + s][b] = zetas[32 + 2 * b + s];
    for (uint32_t s = 0; s < 4; ++s) t.z[kRow2 + s][b] = zetas[64 + 4 * b + s];
    for (uint32_t s = 0; s < 8; ++s) t.z[kRow1 + s][b] = zetas[128 + 8 * b + s];
  }
  return t;
}

// Inverse, block b: distance 1 zetas_inv[8b + s], 2 zetas_inv[128 + 4b +
// s], 4 zetas_inv[192 + 2b + s], 8 zetas_inv[224 + b].
constexpr LaneRows inverse_rows() {
  LaneRows t{};
  for (uint32_t b = 0; b < 16; ++b) {
    for (uint32_t s = 0; s < 8; ++s) t.z[kRow1 + s][b] = zetas_inv[8 * b + s];
    for (uint32_t s = 0; s < 4; ++s) t.z[kRow2 + s][b] = zetas_inv[128 + 4 * b + s];
    for (uint32_t s = 0; s < 2; ++s) t.z[kRow4 + s][b] = zetas_inv[192 + 2 * b + s];
    t.z[kRow8][b] = zetas_inv[224 + b];
  }
  return t;
}

// The rows with their products by qinv modulo 2^32, and with the twiddle of
// every odd lane moved into the even lane below it, where vpmuludq reads it.
struct LaneTables {
  LaneRows z, zq, z_odd;
};
constexpr LaneTables lane_tables(const LaneRows &r) {
  LaneTables t{r, r, r};
  for (auto &row : t.zq.z)
    for (uint32_t &x : row) x *= kQinv;
  for (auto &row : t.z_odd.z)
    for (uint32_t i = 0; i < 16; i += 2) row[i] = row[i + 1];
  return t;
}

constexpr LaneTables kForward = lane_tables(forward_rows());
constexpr LaneTables kInverse = lane_tables(inverse_rows());

inline __m512i load(const uint32_t *p) { return _mm512_loadu_si512(p); }
inline void store(uint32_t *p, __m512i v) { _mm512_storeu_si512(p, v); }
inline __m512i set1(uint32_t x) { return _mm512_set1_epi32(static_cast<int32_t>(x)); }

constexpr __mmask16 kOddLanes = 0xAAAA;

// odd_into_even blends the reduced odd products (upper halves) over the
// reduced even ones moved down.
inline __m512i odd_into_even(__m512i even, __m512i odd) {
  return _mm512_mask_blend_epi32(kOddLanes, _mm512_srli_epi64(even, 32), odd);
}

// Twiddle: a twiddle per lane, its product by qinv modulo 2^32 and the odd
// lanes' twiddles moved down (for a broadcast twiddle the very same vector).
struct Twiddle {
  __m512i z, zq, z_odd;
};

inline Twiddle twiddle_bcast(uint32_t z) {
  const __m512i vz = set1(z);
  return {vz, set1(z * kQinv), vz};
}

inline Twiddle lane_twiddle(const LaneTables &t, uint32_t row) {
  return {load(t.z.z[row].data()), load(t.zq.z[row].data()), load(t.z_odd.z[row].data())};
}

// mont_mul_pre returns montgomery_reduce(w.z * b) in every lane; the factor
// t = lo(z b) qinv is lo(b zq), one vpmulld for all lanes.
inline __m512i mont_mul_pre(const Twiddle &w, __m512i b) {
  const __m512i q = set1(kQ);
  const __m512i t = _mm512_mullo_epi32(b, w.zq);
  const __m512i even = _mm512_add_epi64(_mm512_mul_epu32(b, w.z), _mm512_mul_epu32(t, q));
  const __m512i odd = _mm512_add_epi64(_mm512_mul_epu32(_mm512_srli_epi64(b, 32), w.z_odd),
                                       _mm512_mul_epu32(_mm512_srli_epi64(t, 32), q));
  return odd_into_even(even, odd);
}

// Forward butterfly: (a, b) -> (a + t, a + 2q - t), t = montgomery(z b).
inline void fwd(__m512i &a, __m512i &b, const Twiddle &w) {
  const __m512i t = mont_mul_pre(w, b);
  b = _mm512_sub_epi32(_mm512_add_epi32(a, set1(2 * kQ)), t);
  a = _mm512_add_epi32(a, t);
}

// Inverse butterfly: (a, b) -> (a + b, montgomery(z (a + 256q - b))).
inline void inv(__m512i &a, __m512i &b, const Twiddle &w) {
  const __m512i diff = _mm512_sub_epi32(_mm512_add_epi32(a, set1(256 * kQ)), b);
  a = _mm512_add_epi32(a, b);
  b = mont_mul_pre(w, diff);
}

// transpose16 transposes the 16 x 16 matrix of 32-bit words in v[0 .. 15]:
// 4 x 4 transposes inside every 128-bit lane, then the 4 x 4 transpose of
// the 128-bit lanes of each vector four apart.
inline void transpose16(__m512i v[16]) {
  __m512i t[16], u[16];
  for (int k = 0; k < 8; ++k) {
    t[2 * k] = _mm512_unpacklo_epi32(v[2 * k], v[2 * k + 1]);
    t[2 * k + 1] = _mm512_unpackhi_epi32(v[2 * k], v[2 * k + 1]);
  }
  for (int g = 0; g < 16; g += 4) {
    u[g] = _mm512_unpacklo_epi64(t[g], t[g + 2]);
    u[g + 1] = _mm512_unpackhi_epi64(t[g], t[g + 2]);
    u[g + 2] = _mm512_unpacklo_epi64(t[g + 1], t[g + 3]);
    u[g + 3] = _mm512_unpackhi_epi64(t[g + 1], t[g + 3]);
  }
  // u[4 r + c], lane l, holds column 4 l + c of rows 4 r ... 4 r + 3.
  for (int c = 0; c < 4; ++c) {
    const __m512i x0 = _mm512_shuffle_i32x4(u[c], u[4 + c], 0x44);
    const __m512i x1 = _mm512_shuffle_i32x4(u[c], u[4 + c], 0xEE);
    const __m512i x2 = _mm512_shuffle_i32x4(u[8 + c], u[12 + c], 0x44);
    const __m512i x3 = _mm512_shuffle_i32x4(u[8 + c], u[12 + c], 0xEE);
    v[c] = _mm512_shuffle_i32x4(x0, x2, 0x88);
    v[4 + c] = _mm512_shuffle_i32x4(x0, x2, 0xDD);
    v[8 + c] = _mm512_shuffle_i32x4(x1, x3, 0x88);
    v[12 + c] = _mm512_shuffle_i32x4(x1, x3, 0xDD);
  }
}

inline Twiddle fwd_twiddle(uint32_t k) { return twiddle_bcast(zetas[k]); }
inline Twiddle inv_twiddle(uint32_t k) { return twiddle_bcast(zetas_inv[k]); }

void ntt_avx512(uint32_t p[kN]) {
  __m512i v[16];
  for (int m = 0; m < 16; ++m) v[m] = load(p + 16 * m);
  for (int j = 0; j < 8; ++j) fwd(v[j], v[j + 8], fwd_twiddle(1));
  for (int j = 0; j < 16; ++j)
    if ((j & 4) == 0) fwd(v[j], v[j + 4], fwd_twiddle(2 + j / 8));
  for (int j = 0; j < 16; ++j)
    if ((j & 2) == 0) fwd(v[j], v[j + 2], fwd_twiddle(4 + j / 4));
  for (int j = 0; j < 16; j += 2) fwd(v[j], v[j + 1], fwd_twiddle(8 + j / 2));
  transpose16(v);
  for (int j = 0; j < 8; ++j) fwd(v[j], v[j + 8], lane_twiddle(kForward, kRow8));
  for (int j = 0; j < 16; ++j)
    if ((j & 4) == 0) fwd(v[j], v[j + 4], lane_twiddle(kForward, kRow4 + j / 8));
  for (int j = 0; j < 16; ++j)
    if ((j & 2) == 0) fwd(v[j], v[j + 2], lane_twiddle(kForward, kRow2 + j / 4));
  for (int j = 0; j < 16; j += 2) fwd(v[j], v[j + 1], lane_twiddle(kForward, kRow1 + j / 2));
  transpose16(v);
  for (int m = 0; m < 16; ++m) store(p + 16 * m, v[m]);
}

// The last layer carries the final factor (see kInvNttLastTwiddle), as in
// invntt_portable.
void invntt_avx512(uint32_t p[kN]) {
  __m512i v[16];
  for (int m = 0; m < 16; ++m) v[m] = load(p + 16 * m);
  transpose16(v);
  for (int j = 0; j < 16; j += 2) inv(v[j], v[j + 1], lane_twiddle(kInverse, kRow1 + j / 2));
  for (int j = 0; j < 16; ++j)
    if ((j & 2) == 0) inv(v[j], v[j + 2], lane_twiddle(kInverse, kRow2 + j / 4));
  for (int j = 0; j < 16; ++j)
    if ((j & 4) == 0) inv(v[j], v[j + 4], lane_twiddle(kInverse, kRow4 + j / 8));
  for (int j = 0; j < 8; ++j) inv(v[j], v[j + 8], lane_twiddle(kInverse, kRow8));
  transpose16(v);
  for (int j = 0; j < 16; j += 2) inv(v[j], v[j + 1], inv_twiddle(240 + j / 2));
  for (int j = 0; j < 16; ++j)
    if ((j & 2) == 0) inv(v[j], v[j + 2], inv_twiddle(248 + j / 4));
  for (int j = 0; j < 16; ++j)
    if ((j & 4) == 0) inv(v[j], v[j + 4], inv_twiddle(252 + j / 8));
  const Twiddle f = twiddle_bcast(kInvNttFactor);
  const Twiddle last = twiddle_bcast(kInvNttLastTwiddle);
  for (int j = 0; j < 8; ++j) {
    const __m512i diff = _mm512_sub_epi32(_mm512_add_epi32(v[j], set1(256 * kQ)), v[j + 8]);
    store(p + 16 * j, mont_mul_pre(f, _mm512_add_epi32(v[j], v[j + 8])));
    store(p + 16 * (j + 8), mont_mul_pre(last, diff));
  }
}

// montgomery_reduce of the 64-bit products in the even lanes (as vpmuludq
// leaves them): the results sit in the upper halves.
inline __m512i reduce_even(__m512i prod) {
  const __m512i t = _mm512_mul_epu32(prod, set1(kQinv));  // low word: a * QINV
  return _mm512_add_epi64(prod, _mm512_mul_epu32(t, set1(kQ)));
}

void pointwise_avx512(uint32_t c[kN], const uint32_t a[kN], const uint32_t b[kN]) {
  for (uint32_t j = 0; j < kN; j += 16) {
    const __m512i x = load(a + j), y = load(b + j);
    const __m512i even = reduce_even(_mm512_mul_epu32(x, y));
    const __m512i odd = reduce_even(
        _mm512_mul_epu32(_mm512_srli_epi64(x, 32), _mm512_srli_epi64(y, 32)));
    store(c + j, odd_into_even(even, odd));
  }
}

// The portable sum, as in avx2.cc: the 64-bit products of the even and of
// the odd lanes summed apart, each sum reduced once, then reduce_partial;
// each block of v is loaded once for all the rows.
template <uint32_t Count>
void pointwise_acc_of(uint32_t *w, const uint32_t *u, const uint32_t *v, uint32_t rows) {
  for (uint32_t j = 0; j < kN; j += 16) {
    __m512i b[Count], b_odd[Count];
    for (uint32_t i = 0; i < Count; ++i) {
      b[i] = load(v + i * kN + j);
      b_odd[i] = _mm512_srli_epi64(b[i], 32);
    }
    for (uint32_t r = 0; r < rows; ++r) {
      const uint32_t *row = u + r * kMaxL * kN;
      __m512i even = _mm512_setzero_si512(), odd = _mm512_setzero_si512();
      for (uint32_t i = 0; i < Count; ++i) {
        const __m512i a = load(row + i * kN + j);
        even = _mm512_add_epi64(even, _mm512_mul_epu32(a, b[i]));
        odd = _mm512_add_epi64(odd, _mm512_mul_epu32(_mm512_srli_epi64(a, 32), b_odd[i]));
      }
      const __m512i acc = odd_into_even(reduce_even(even), reduce_even(odd));
      // reduce_partial: (a AND 0x7FFFFF) + (a >> 23) * 8191, 8191 x = 2^13 x - x.
      const __m512i hi = _mm512_srli_epi32(acc, 23);
      const __m512i times = _mm512_sub_epi32(_mm512_slli_epi32(hi, 13), hi);
      store(w + r * kN + j, _mm512_add_epi32(_mm512_and_si512(acc, set1(0x7FFFFF)), times));
    }
  }
}

void pointwise_acc_rows_avx512(uint32_t *w, const uint32_t *u, const uint32_t *v, uint32_t rows,
                               uint32_t count) {
  static_assert(kMaxL == 5);
  switch (count) {
    case 1: return pointwise_acc_of<1>(w, u, v, rows);
    case 2: return pointwise_acc_of<2>(w, u, v, rows);
    case 3: return pointwise_acc_of<3>(w, u, v, rows);
    case 4: return pointwise_acc_of<4>(w, u, v, rows);
    default: return pointwise_acc_of<5>(w, u, v, rows);
  }
}

void pointwise_acc_avx512(uint32_t w[kN], const uint32_t *u, const uint32_t *v, uint32_t count) {
  pointwise_acc_rows_avx512(w, u, v, 1, count);
}

}  // namespace

const Kernels &avx512_kernels() {
  static const Kernels table = [] {
    Kernels k = kAvx2Kernels;
    k.ntt = ntt_avx512;
    k.invntt = invntt_avx512;
    k.pointwise = pointwise_avx512;
    k.pointwise_acc = pointwise_acc_avx512;
    k.pointwise_acc_rows = pointwise_acc_rows_avx512;
    return k;
  }();
  return table;
}

}  // namespace detail
}  // namespace dilithium

JVOP_AVX512_END

#endif  // JVOP_DILITHIUM_AVX2
