// kernels_avx2.cc - the AVX2 kernels: sixteen signed 16-bit coefficients per
// 256-bit vector, products by vpmullw/vpmulhw.
//
// Every kernel computes the words of the portable one (kernels_portable.cc):
// the same butterflies with the same reductions at the same positions, only
// visited in another order. The transforms keep the polynomial as 16 rows of
// 16 coefficients: the levels of distance 16 and more pair whole rows, and
// after a 16 x 16 transpose the levels of distance 8 ... 1 pair whole rows
// again, with a twiddle per lane. The encoders shape the bit streams with
// multiply-adds, variable shifts and byte shuffles.
//
// Compiled only for x86-64 builds with SIMD; the functions carry the avx2
// target themselves, so nothing else in the build needs AVX2.
#include "pq/kyber/kernels.h"

#if defined(__x86_64__) && !defined(JVOP_PORTABLE)

#include <immintrin.h>

#include <array>
#include <cstring>

#include "common/secure_wipe.h"
#include "pq/isa.h"
#include "pq/kyber/mont16.h"

using namespace kyber16;

namespace {

// Tables, built before the target switch below so that nothing from the
// headers is compiled for AVX2.

// Twiddles of the levels done on the transposed rows: level L (distance
// d = 2^L < 16) pairs rows c and c + d for c with bit L clear; lane r is
// coefficient 16 r + c, in block (16 r + c) / 2d, so its twiddle is entry
// 2^(7-L) + r (16 / 2d) + c / 2d. Row group g = c / 2d; the groups of
// levels 3, 2, 1, 0 are stored one after the other (1 + 2 + 4 + 8 rows).
struct alignas(32) lane_twiddles {
  int16_t w[15][16];
  int16_t w_qinv[15][16];
};

constexpr unsigned first_group(int level) {
  return (1u << (3 - level)) - 1;
}  // 0, 1, 3, 7 for L = 3 ... 0

constexpr lane_twiddles make_lane_twiddles(const std::array<twiddle, 256> &zetas) {
  lane_twiddles t{};
  for (int level = 3; level >= 0; --level) {
    const unsigned d = 1u << level;
    for (unsigned g = 0; g < 16 / (2 * d); ++g) {
      for (unsigned r = 0; r < 16; ++r) {
        const twiddle z = zetas[(128u >> level) + r * (16 / (2 * d)) + g];
        t.w[first_group(level) + g][r] = z.w;
        t.w_qinv[first_group(level) + g][r] = z.w_qinv;
      }
    }
  }
  return t;
}

constexpr lane_twiddles kLaneZetas = make_lane_twiddles(kZetas);
constexpr lane_twiddles kLaneZetasInv = make_lane_twiddles(kZetasInv);

// Rejection sampling: entry m of kCompact is the pshufb pattern that moves
// the 16-bit words i with bit i of m set, in order, to the front; kCount[m]
// is how many there are.
struct alignas(16) compact_table {
  uint8_t idx[256][16];
  uint8_t count[256];
};

constexpr compact_table make_compact() {
  compact_table t{};
  for (unsigned m = 0; m < 256; ++m) {
    unsigned n = 0;
    for (unsigned i = 0; i < 8; ++i) {
      if (m & (1u << i)) {
        t.idx[m][2 * n] = static_cast<uint8_t>(2 * i);
        t.idx[m][2 * n + 1] = static_cast<uint8_t>(2 * i + 1);
        ++n;
      }
    }
    for (unsigned j = 2 * n; j < 16; ++j) t.idx[m][j] = 0x80;  // zero the rest
    t.count[m] = static_cast<uint8_t>(n);
  }
  return t;
}

constexpr compact_table kCompact = make_compact();

}  // namespace

JVOP_AVX2_BEGIN

namespace {

using vec = __m256i;

inline vec load(const int16_t *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
inline void store(int16_t *p, vec v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
inline vec splat(int32_t v) { return _mm256_set1_epi16(static_cast<int16_t>(v)); }

inline vec montmul_pre(vec a, vec w, vec w_qinv) {
  const vec u = _mm256_mullo_epi16(a, w_qinv);
  return _mm256_sub_epi16(_mm256_mulhi_epi16(a, w), _mm256_mulhi_epi16(u, splat(kQ)));
}

inline vec montmul(vec a, vec b) {
  const vec u = _mm256_mullo_epi16(_mm256_mullo_epi16(a, b), splat(kQinv));
  return _mm256_sub_epi16(_mm256_mulhi_epi16(a, b), _mm256_mulhi_epi16(u, splat(kQ)));
}

// barrett: vpmulhrsw by 2^5 is (t + 2^9) >> 10, the rounding of mont16.h.
inline vec barrett(vec a) {
  const vec t = _mm256_mulhrs_epi16(_mm256_mulhi_epi16(a, splat(kBarrett)), splat(1 << 5));
  return _mm256_sub_epi16(a, _mm256_mullo_epi16(t, splat(kQ)));
}

inline vec freeze(vec a) {
  const vec r = barrett(a);
  return _mm256_add_epi16(r, _mm256_and_si256(_mm256_srai_epi16(r, 15), splat(kQ)));
}

// The 16 x 16 transpose of the rows: an 8 x 8 transpose inside each 128-bit
// half of rows 0-7 and of rows 8-15, then the halves exchanged.
inline void transpose(vec r[16]) {
  for (unsigned h = 0; h < 16; h += 8) {
    vec *x = r + h;
    const vec a0 = _mm256_unpacklo_epi16(x[0], x[1]), a1 = _mm256_unpackhi_epi16(x[0], x[1]);
    const vec a2 = _mm256_unpacklo_epi16(x[2], x[3]), a3 = _mm256_unpackhi_epi16(x[2], x[3]);
    const vec a4 = _mm256_unpacklo_epi16(x[4], x[5]), a5 = _mm256_unpackhi_epi16(x[4], x[5]);
    const vec a6 = _mm256_unpacklo_epi16(x[6], x[7]), a7 = _mm256_unpackhi_epi16(x[6], x[7]);
    const vec b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
    const vec b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
    const vec b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
    const vec b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
    x[0] = _mm256_unpacklo_epi64(b0, b4);
    x[1] = _mm256_unpackhi_epi64(b0, b4);
    x[2] = _mm256_unpacklo_epi64(b1, b5);
    x[3] = _mm256_unpackhi_epi64(b1, b5);
    x[4] = _mm256_unpacklo_epi64(b2, b6);
    x[5] = _mm256_unpackhi_epi64(b2, b6);
    x[6] = _mm256_unpacklo_epi64(b3, b7);
    x[7] = _mm256_unpackhi_epi64(b3, b7);
  }
  for (unsigned i = 0; i < 8; ++i) {
    const vec lo = r[i], hi = r[i + 8];
    r[i] = _mm256_permute2x128_si256(lo, hi, 0x20);
    r[i + 8] = _mm256_permute2x128_si256(lo, hi, 0x31);
  }
}

inline void load_rows(vec r[16], const int16_t *p) {
  for (unsigned i = 0; i < 16; ++i) r[i] = load(p + 16 * i);
}

inline void store_rows(int16_t *p, const vec r[16]) {
  for (unsigned i = 0; i < 16; ++i) store(p + 16 * i, r[i]);
}

inline void forward_butterfly(vec &lo, vec &hi, vec w, vec w_qinv) {
  const vec t = montmul_pre(hi, w, w_qinv);
  hi = _mm256_sub_epi16(lo, t);
  lo = _mm256_add_epi16(lo, t);
}

inline void inverse_butterfly(vec &lo, vec &hi, vec w, vec w_qinv, bool reduce) {
  const vec sum = _mm256_add_epi16(lo, hi);
  hi = montmul_pre(_mm256_sub_epi16(lo, hi), w, w_qinv);
  lo = reduce ? barrett(sum) : sum;
}

// Row levels: distance d = 2^L >= 16 coefficients is d / 16 rows; the block
// of 2d coefficients b uses entry 2^(7-L) + b for all its lanes.
template <int kLevel>
inline void ntt_rows(vec r[16]) {
  constexpr unsigned d = (1u << kLevel) / 16;
  for (unsigned b = 0; b < 8 / d; ++b) {
    const twiddle z = kZetas[(128u >> kLevel) + b];
    const vec w = splat(z.w), wq = splat(z.w_qinv);
    for (unsigned i = 2 * d * b; i < 2 * d * b + d; ++i) forward_butterfly(r[i], r[i + d], w, wq);
  }
}

template <int kLevel>
inline void invntt_rows(vec r[16], bool reduce) {
  constexpr unsigned d = (1u << kLevel) / 16;
  for (unsigned b = 0; b < 8 / d; ++b) {
    const twiddle z = kZetasInv[(128u >> kLevel) + b];
    const vec w = splat(z.w), wq = splat(z.w_qinv);
    for (unsigned i = 2 * d * b; i < 2 * d * b + d; ++i) {
      inverse_butterfly(r[i], r[i + d], w, wq, reduce);
    }
  }
}

// Lane levels on the transposed rows (see lane_twiddles).
template <int kLevel>
inline void ntt_lanes(vec r[16]) {
  constexpr unsigned d = 1u << kLevel;
  for (unsigned g = 0; g < 16 / (2 * d); ++g) {
    const vec w = load(kLaneZetas.w[first_group(kLevel) + g]);
    const vec wq = load(kLaneZetas.w_qinv[first_group(kLevel) + g]);
    for (unsigned c = 2 * d * g; c < 2 * d * g + d; ++c) forward_butterfly(r[c], r[c + d], w, wq);
  }
}

template <int kLevel>
inline void invntt_lanes(vec r[16], bool reduce) {
  constexpr unsigned d = 1u << kLevel;
  for (unsigned g = 0; g < 16 / (2 * d); ++g) {
    const vec w = load(kLaneZetasInv.w[first_group(kLevel) + g]);
    const vec wq = load(kLaneZetasInv.w_qinv[first_group(kLevel) + g]);
    for (unsigned c = 2 * d * g; c < 2 * d * g + d; ++c) {
      inverse_butterfly(r[c], r[c + d], w, wq, reduce);
    }
  }
}

inline void reduce_rows(vec r[16]) {
  for (unsigned i = 0; i < 16; ++i) r[i] = barrett(r[i]);
}

void ntt(int16_t p[kKyberN]) {
  vec r[16];
  load_rows(r, p);
  ntt_rows<7>(r);
  ntt_rows<6>(r);
  ntt_rows<5>(r);
  ntt_rows<4>(r);
  reduce_rows(r);  // after level 4, as the portable transform
  transpose(r);
  ntt_lanes<3>(r);
  ntt_lanes<2>(r);
  ntt_lanes<1>(r);
  ntt_lanes<0>(r);
  reduce_rows(r);
  transpose(r);
  store_rows(p, r);
}

void invntt(int16_t p[kKyberN]) {
  vec r[16];
  load_rows(r, p);
  transpose(r);
  // The sums of levels 1, 3 and 5 are reduced, as in the portable inverse.
  invntt_lanes<0>(r, false);
  invntt_lanes<1>(r, true);
  invntt_lanes<2>(r, false);
  invntt_lanes<3>(r, true);
  transpose(r);
  invntt_rows<4>(r, false);
  invntt_rows<5>(r, true);
  invntt_rows<6>(r, false);
  const vec lo_w = splat(kInvLastLo.w), lo_wq = splat(kInvLastLo.w_qinv);
  const vec hi_w = splat(kInvLastHi.w), hi_wq = splat(kInvLastHi.w_qinv);
  for (unsigned i = 0; i < 8; ++i) {
    const vec a = r[i], b = r[i + 8];
    r[i] = montmul_pre(_mm256_add_epi16(a, b), lo_w, lo_wq);
    r[i + 8] = montmul_pre(_mm256_sub_epi16(a, b), hi_w, hi_wq);
  }
  store_rows(p, r);
}

void basemul_acc(int16_t r[kKyberN], const kyber_spoly *a, const kyber_spoly *b, uint32_t k) {
  for (unsigned j = 0; j < kKyberN; j += 16) {
    vec acc = montmul(load(a[0].coeffs + j), load(b[0].coeffs + j));
    for (uint32_t i = 1; i < k; ++i) {
      acc = _mm256_add_epi16(acc, montmul(load(a[i].coeffs + j), load(b[i].coeffs + j)));
    }
    store(r + j, barrett(acc));
  }
}

// ---- Encodings -------------------------------------------------------------

// round_div returns round(2^kBits x / q) mod 2^kBits for canonical x: the
// estimate floor(x 8 m / 2^16) with m = floor(2^(kBits + 13) / q) is at most
// half below 2^kBits x / q (m's error times 8 x stays under 1/2; the tests
// check every x), so the quotient of 2^kBits x + 3840 by q is the estimate
// or one more, which the remainder (computed modulo 2^16, exact as it lies
// in [0, 2q)) decides.
template <unsigned kBits>
inline vec round_div(vec x) {
  constexpr int32_t m = (int32_t{1} << (kBits + 13)) / kQ;  // 2184 for 11 bits, 8 for 3
  const vec x8 = _mm256_slli_epi16(x, 3);
  const vec est = _mm256_mulhi_epu16(x8, splat(m));
  const vec num = _mm256_add_epi16(_mm256_slli_epi16(x, kBits), splat(kHalfQ));
  const vec rem = _mm256_sub_epi16(num, _mm256_mullo_epi16(est, splat(kQ)));
  const vec more = _mm256_cmpgt_epi16(rem, splat(kQ - 1));
  return _mm256_and_si256(_mm256_sub_epi16(est, more), splat((1 << kBits) - 1));
}

// pack_fields joins the 16 fields (kBits < 16 wide) of v into the bit
// stream: pairs into 32-bit lanes by a multiply-add, pairs of those into
// 64-bit lanes by shifting the even one up and both down; the second 64-bit
// lane of each half is left 4 bits further up (4 kBits mod 8 = 4 for the odd
// widths 11 and 13), ready to be or-ed into the stream's middle byte.
template <unsigned kBits>
inline vec pack_fields(vec v) {
  constexpr int32_t kUp = 32 - 2 * kBits;  // room above a 2 kBits field in 32 bits
  const vec pairs = _mm256_madd_epi16(v, _mm256_set1_epi32((1 << (16 + kBits)) | 1));
  const vec shifted = _mm256_sllv_epi32(pairs, _mm256_setr_epi32(kUp, 0, kUp, 0, kUp, 0, kUp, 0));
  return _mm256_srlv_epi64(shifted, _mm256_setr_epi64x(kUp, kUp - 4, kUp, kUp - 4));
}

// stream_bytes gathers the kBits bytes of each 128-bit half of pack_fields'
// result to its front: the low 64-bit lane's bytes, and the high lane's
// bytes from the middle byte on.
template <unsigned kBits>
inline vec stream_bytes(vec q) {
  constexpr unsigned kMid = kBits / 2;  // byte shared by the two 64-bit lanes
  alignas(16) uint8_t a[16], b[16];
  for (unsigned i = 0; i < 16; ++i) {
    a[i] = i <= kMid ? static_cast<uint8_t>(i) : 0x80;
    b[i] = (i >= kMid && i < kBits) ? static_cast<uint8_t>(8 + i - kMid) : 0x80;
  }
  const vec sa = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(a)));
  const vec sb = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(b)));
  return _mm256_or_si256(_mm256_shuffle_epi8(q, sa), _mm256_shuffle_epi8(q, sb));
}

// put_groups stores the kBits bytes at the front of each half of v at out
// and out + kBits; 16-byte stores reach 16 - kBits bytes further, so the
// last group of a polynomial goes through a scratch buffer.
template <unsigned kBits>
inline void put_groups(uint8_t *out, vec v, bool last) {
  const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
  if (!last) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + kBits), hi);
    return;
  }
  uint8_t tmp[kBits + 16];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(tmp), lo);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(tmp + kBits), hi);
  std::memcpy(out, tmp, 2 * kBits);
  jvop::secure_wipe(tmp, sizeof tmp);
}

// get_groups loads kBits bytes at in and in + kBits into the two halves.
template <unsigned kBits>
inline vec get_groups(const uint8_t *in, bool last) {
  if (!last) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + kBits));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  }
  uint8_t tmp[kBits + 16] = {0};
  std::memcpy(tmp, in, 2 * kBits);
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(tmp));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(tmp + kBits));
  jvop::secure_wipe(tmp, sizeof tmp);
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// unpack_fields reads the 8 fields of kBits bits of each half's front bytes
// (kBits = 11 or 13): field i of a half starts at bit kBits i, so a 32-bit
// lane from its first byte on holds it after a shift by kBits i mod 8.
template <unsigned kBits>
inline vec unpack_fields(vec bytes) {
  alignas(16) uint8_t idx[2][16];
  alignas(32) int32_t shift[2][8];
  for (unsigned half = 0; half < 2; ++half) {
    for (unsigned j = 0; j < 4; ++j) {
      const unsigned bit = kBits * (4 * half + j);
      for (unsigned b = 0; b < 4; ++b) idx[half][4 * j + b] = static_cast<uint8_t>(bit / 8 + b);
      shift[half][j] = shift[half][j + 4] = static_cast<int32_t>(bit % 8);
    }
  }
  const vec mask = _mm256_set1_epi32((1 << kBits) - 1);
  vec f[2];
  for (unsigned half = 0; half < 2; ++half) {
    const vec ix = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i *>(idx[half])));
    const vec sh = _mm256_load_si256(reinterpret_cast<const __m256i *>(shift[half]));
    f[half] = _mm256_and_si256(_mm256_srlv_epi32(_mm256_shuffle_epi8(bytes, ix), sh), mask);
  }
  return _mm256_packus_epi32(f[0], f[1]);  // fields 0-3 and 4-7 of each half, in order
}

void compress11(uint8_t out[kKyberPolyVecCompressedBytes], const int16_t a[kKyberN]) {
  for (unsigned g = 0; g < kKyberN / 16; ++g) {
    const vec v = round_div<11>(freeze(load(a + 16 * g)));
    put_groups<11>(out + 22 * g, stream_bytes<11>(pack_fields<11>(v)), g == kKyberN / 16 - 1);
  }
}

void decompress11(int16_t r[kKyberN], const uint8_t in[kKyberPolyVecCompressedBytes]) {
  for (unsigned g = 0; g < kKyberN / 16; ++g) {
    const vec t = unpack_fields<11>(get_groups<11>(in + 22 * g, g == kKyberN / 16 - 1));
    // vpmulhrsw(16 t, q) = (16 t q + 2^14) >> 15 = (t q + 2^10) >> 11.
    store(r + 16 * g, _mm256_mulhrs_epi16(_mm256_slli_epi16(t, 4), splat(kQ)));
  }
}

void tobytes(uint8_t out[kKyberPolyBytes], const int16_t a[kKyberN]) {
  for (unsigned g = 0; g < kKyberN / 16; ++g) {
    const vec v = freeze(load(a + 16 * g));
    put_groups<13>(out + 26 * g, stream_bytes<13>(pack_fields<13>(v)), g == kKyberN / 16 - 1);
  }
}

void frombytes(int16_t r[kKyberN], const uint8_t in[kKyberPolyBytes]) {
  for (unsigned g = 0; g < kKyberN / 16; ++g) {
    store(r + 16 * g, unpack_fields<13>(get_groups<13>(in + 26 * g, g == kKyberN / 16 - 1)));
  }
}

// 3 bits: 16 fields are 6 bytes, 3 per half. Pairs join in 32-bit lanes
// (6 bits), those in 64-bit lanes (12 bits) and the two 64-bit lanes of a
// half in its low 24 bits.
void compress3(uint8_t out[kKyberPolyCompressedBytes], const int16_t a[kKyberN]) {
  for (unsigned g = 0; g < kKyberN / 16; ++g) {
    const vec v = round_div<3>(freeze(load(a + 16 * g)));
    const vec pairs = _mm256_madd_epi16(v, _mm256_set1_epi32((1 << (16 + 3)) | 1));
    const vec quads = _mm256_srli_epi64(_mm256_sllv_epi32(pairs, _mm256_setr_epi32(26, 0, 26, 0, 26,
                                                                                   0, 26, 0)),
                                        26);
    const vec octs = _mm256_sllv_epi64(quads, _mm256_setr_epi64x(0, 12, 0, 12));
    const vec joined = _mm256_or_si256(octs, _mm256_shuffle_epi32(octs, 0x4E));
    const uint64_t lo = static_cast<uint32_t>(_mm256_cvtsi256_si32(joined)) & 0xFFFFFF;
    const uint64_t hi = static_cast<uint32_t>(_mm256_extract_epi32(joined, 4)) & 0xFFFFFF;
    const uint64_t bits = lo | (hi << 24);
    std::memcpy(out + 6 * g, &bits, 6);  // x86-64 is little-endian
  }
}

// 3 bits back: field i of a half starts at bit 3 i, inside the 16-bit window
// from byte 3 i / 8; multiplying by 2^(7 - 3 i mod 8) puts it at bits 7-9.
void decompress3(int16_t r[kKyberN], const uint8_t in[kKyberPolyCompressedBytes]) {
  alignas(16) uint8_t idx[16];
  alignas(16) int16_t mul[8];
  for (unsigned i = 0; i < 8; ++i) {
    idx[2 * i] = static_cast<uint8_t>(3 * i / 8);
    idx[2 * i + 1] = static_cast<uint8_t>(3 * i / 8 + 1);
    mul[i] = static_cast<int16_t>(1 << (7 - 3 * i % 8));
  }
  const vec ix = _mm256_add_epi8(_mm256_broadcastsi128_si256(
                                     _mm_load_si128(reinterpret_cast<const __m128i *>(idx))),
                                 _mm256_setr_epi64x(0, 0, 0x0303030303030303, 0x0303030303030303));
  const vec mu = _mm256_broadcastsi128_si256(
      _mm_load_si128(reinterpret_cast<const __m128i *>(mul)));
  for (unsigned g = 0; g < kKyberN / 16; ++g) {
    uint64_t bits = 0;
    std::memcpy(&bits, in + 6 * g, 6);
    const vec bytes = _mm256_set1_epi64x(static_cast<long long>(bits));
    const vec t = _mm256_and_si256(
        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_shuffle_epi8(bytes, ix), mu), 7), splat(7));
    // vpmulhrsw(2^12 t, q) = (2^12 t q + 2^14) >> 15 = (t q + 4) >> 3.
    store(r + 16 * g, _mm256_mulhrs_epi16(_mm256_slli_epi16(t, 12), splat(kQ)));
  }
}

void frommsg(int16_t r[kKyberN], const uint8_t msg[kKyberSymBytes]) {
  const vec bit = _mm256_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192,
                                    16384, static_cast<int16_t>(-32768));
  for (unsigned g = 0; g < kKyberN / 16; ++g) {
    const vec m = _mm256_set1_epi16(static_cast<int16_t>(msg[2 * g] | (msg[2 * g + 1] << 8)));
    const vec set = _mm256_cmpeq_epi16(_mm256_and_si256(m, bit), bit);
    store(r + 16 * g, _mm256_and_si256(set, splat((kQ + 1) / 2)));
  }
}

// A bit is 1 when the canonical value is nearer (q + 1) / 2 than 0, that is
// in [1921, 5760].
void tomsg(uint8_t msg[kKyberSymBytes], const int16_t a[kKyberN]) {
  for (unsigned g = 0; g < kKyberN / 32; ++g) {
    vec m[2];
    for (unsigned h = 0; h < 2; ++h) {
      const vec x = freeze(load(a + 32 * g + 16 * h));
      m[h] = _mm256_and_si256(_mm256_cmpgt_epi16(x, splat(1920)),
                              _mm256_cmpgt_epi16(splat(5761), x));
    }
    const vec bytes = _mm256_permute4x64_epi64(_mm256_packs_epi16(m[0], m[1]), 0xD8);
    const uint32_t bits = static_cast<uint32_t>(_mm256_movemask_epi8(bytes));
    std::memcpy(msg + 4 * g, &bits, 4);
  }
}

// ---- Sampling --------------------------------------------------------------

unsigned rej_uniform(int16_t *r, unsigned len, const uint8_t *buf, unsigned buflen) {
  unsigned ctr = 0, pos = 0;
  const vec mask = splat(0x1FFF), bound = splat(kQ);
  // Each step stores two runs of 8 words, so it needs 16 words of room.
  while (ctr + 16 <= len && pos + 32 <= buflen) {
    const vec v = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(buf + pos)),
                                   mask);
    const vec good = _mm256_cmpgt_epi16(bound, v);
    const uint32_t bits = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_packs_epi16(good, _mm256_setzero_si256())));
    const unsigned m0 = bits & 0xFF, m1 = (bits >> 16) & 0xFF;
    const __m128i lo = _mm_shuffle_epi8(_mm256_castsi256_si128(v),
                                        _mm_load_si128(
                                            reinterpret_cast<const __m128i *>(kCompact.idx[m0])));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(r + ctr), lo);
    ctr += kCompact.count[m0];
    const __m128i hi = _mm_shuffle_epi8(_mm256_extracti128_si256(v, 1),
                                        _mm_load_si128(
                                            reinterpret_cast<const __m128i *>(kCompact.idx[m1])));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(r + ctr), hi);
    ctr += kCompact.count[m1];
    pos += 32;
  }
  for (; ctr < len && pos + 2 <= buflen; pos += 2) {
    const int16_t val = static_cast<int16_t>((buf[pos] | (buf[pos + 1] << 8)) & 0x1FFF);
    r[ctr] = val;
    ctr += val < kQ;
  }
  return ctr;
}

// Centred binomial noise, 16 coefficients per step from 4 eta bytes (2 eta
// per half). Field i of a half (2 eta bits at bit 2 eta i) lies in the 16-bit
// window from byte 2 eta i / 8; multiplying by 2^(16 - 2 eta - shift) puts
// it at the top, a logical shift brings it down. The set bits of its two
// halves are counted by adding the field shifted by 0 ... eta - 1 under a
// mask with one bit in each half.
template <unsigned kEta>
void cbd_eta(int16_t r[kKyberN], const uint8_t *buf) {
  constexpr unsigned kField = 2 * kEta;
  constexpr unsigned kBytes = 4 * kEta;  // per 16 coefficients
  alignas(16) uint8_t idx[16];
  alignas(16) int16_t mul[8];
  for (unsigned i = 0; i < 8; ++i) {
    const unsigned bit = kField * i;
    idx[2 * i] = static_cast<uint8_t>(bit / 8);
    idx[2 * i + 1] = static_cast<uint8_t>(bit / 8 + 1);
    mul[i] = static_cast<int16_t>(1 << (16 - kField - bit % 8));
  }
  const vec ix = _mm256_broadcastsi128_si256(
      _mm_load_si128(reinterpret_cast<const __m128i *>(idx)));
  const vec mu = _mm256_broadcastsi128_si256(
      _mm_load_si128(reinterpret_cast<const __m128i *>(mul)));
  const vec ones = splat(1 | (1 << kEta));
  for (unsigned g = 0; g < kKyberN / 16; ++g) {
    const uint8_t *in = buf + kBytes * g;
    vec bytes;
    if (g + 1 < kKyberN / 16) {
      const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
      const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + kBytes / 2));
      bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    } else {
      // The last step would read past the buffer.
      uint8_t tmp[kBytes / 2 + 16] = {0};
      std::memcpy(tmp, in, kBytes);
      const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(tmp));
      const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(tmp + kBytes / 2));
      bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
      jvop::secure_wipe(tmp, sizeof tmp);
    }
    const vec field = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_shuffle_epi8(bytes, ix), mu),
                                        16 - kField);
    vec count = _mm256_and_si256(field, ones);
    for (unsigned t = 1; t < kEta; ++t) {
      count = _mm256_add_epi16(count,
                               _mm256_and_si256(_mm256_srli_epi16(field, static_cast<int>(t)),
                                                ones));
    }
    const vec a = _mm256_and_si256(count, splat((1 << kEta) - 1));
    const vec b = _mm256_srli_epi16(count, kEta);
    store(r + 16 * g, _mm256_sub_epi16(a, b));
  }
}

void cbd(int16_t r[kKyberN], const uint8_t *buf, uint32_t eta) {
  switch (eta) {
    case 3: cbd_eta<3>(r, buf); break;
    case 4: cbd_eta<4>(r, buf); break;
    default: cbd_eta<5>(r, buf); break;
  }
}

// x4_load: rows are read and written whole; a lane without words takes
// zeros under an all-ones mask, which leaves it as it is.
void x4_load(keccak_state_x4 *s, const uint64_t *const words[4], unsigned replace) {
  static const uint64_t kNone[25] = {};
  const uint64_t *w[4];
  long long keep[4];
  for (unsigned l = 0; l < 4; ++l) {
    w[l] = words[l] != nullptr ? words[l] : kNone;
    keep[l] = words[l] != nullptr && ((replace >> l) & 1) ? 0 : -1;
  }
  const vec mask = _mm256_setr_epi64x(keep[0], keep[1], keep[2], keep[3]);
  for (unsigned i = 0; i < 25; ++i) {
    __m256i *row = reinterpret_cast<__m256i *>(s->s[i]);
    const vec v = _mm256_setr_epi64x(static_cast<long long>(w[0][i]),
                                     static_cast<long long>(w[1][i]),
                                     static_cast<long long>(w[2][i]),
                                     static_cast<long long>(w[3][i]));
    _mm256_store_si256(row, _mm256_xor_si256(_mm256_and_si256(_mm256_load_si256(row), mask), v));
  }
}

}  // namespace

JVOP_AVX2_END

namespace {

const kyber_kernels kAvx2 = {
    ntt,     invntt,    basemul_acc, compress11, decompress11, compress3, decompress3,
    tobytes, frombytes, frommsg,     tomsg,      rej_uniform,  cbd,       x4_load,
};

}  // namespace

const kyber_kernels *kyber_kernels_avx2_table() { return &kAvx2; }

#else

const kyber_kernels *kyber_kernels_avx2_table() { return nullptr; }

#endif
