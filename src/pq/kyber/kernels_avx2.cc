// kernels_avx2.cc - the AVX2 kernels: sixteen signed 16-bit coefficients per
// 256-bit vector, products by vpmullw/vpmulhw.
//
// Every kernel computes the words of the portable one (kernels_portable.cc):
// the same butterflies with the same reductions at the same positions where
// the result depends on them, only visited in another order. The transforms
// see the polynomial as 16 rows of 16 coefficients: the levels of distance
// 16 and more pair whole rows; the levels of distance 8 ... 1 work on two
// rows at a time, which shuffles between the levels keep in two vectors of
// butterfly partners, all eight pairs a level at a time.
// The encoders shape the bit streams with multiply-adds, variable shifts and
// byte shuffles.
//
// Compiled only for x86-64 builds with SIMD; the functions carry the avx2
// target themselves, so nothing else in the build needs AVX2.
#include "pq/kyber/kernels.h"

#if defined(__x86_64__) && !defined(JVOP_PORTABLE)

#include <immintrin.h>

#include <array>
#include <cstring>

#include "pq/isa.h"
#include "pq/kyber/mont16.h"

using namespace kyber16;

namespace {

// Tables, built before the target switch below so that nothing from the
// headers is compiled for AVX2.

// Twiddles as whole vectors, so that the products take them as memory
// operands. Entry z of the row levels (distance 2^L >= 16, z = 2^(7-L) +
// block) is the same in every lane: rows[z], z = 1 ... 15. The levels of
// distance d = 2^L < 16 work on the rows 2m and 2m + 1 at once, held in two
// vectors x and y of butterfly partners: lane 8h + i of x holds coefficient
// lane_coeff(L, i) of row 2m + h, the same lane of y the coefficient d
// further; its twiddle is lanes[L][m].
struct alignas(32) lane_twiddle {
  int16_t w[16];
  int16_t w_qinv[16];
};

struct transform_twiddles {
  lane_twiddle rows[16];  // entry 0 unused
  lane_twiddle lanes[4][8];
};

// lane_coeff is the i-th coefficient of a row with bit L clear: i with a
// zero bit inserted at bit L (0 ... 7 for L = 3; 0, 1, 2, 3, 8, 9, 10, 11
// for L = 2; 0, 1, 4, 5, 8, 9, 12, 13 for L = 1; the even ones for L = 0).
constexpr unsigned lane_coeff(int level, unsigned i) {
  const unsigned low = (1u << level) - 1;
  return (i & low) | ((i & ~low) << 1);
}

constexpr lane_twiddle splat_twiddle(twiddle z) {
  lane_twiddle t{};
  for (unsigned l = 0; l < 16; ++l) {
    t.w[l] = z.w;
    t.w_qinv[l] = z.w_qinv;
  }
  return t;
}

constexpr transform_twiddles make_transform_twiddles(const std::array<twiddle, 256> &zetas) {
  transform_twiddles t{};
  for (unsigned z = 1; z < 16; ++z) t.rows[z] = splat_twiddle(zetas[z]);
  for (int level = 0; level < 4; ++level) {
    for (unsigned m = 0; m < 8; ++m) {
      for (unsigned l = 0; l < 16; ++l) {
        const unsigned coeff = 16 * (2 * m + l / 8) + lane_coeff(level, l % 8);
        const twiddle z = zetas[(128u >> level) + (coeff >> (level + 1))];
        t.lanes[level][m].w[l] = z.w;
        t.lanes[level][m].w_qinv[l] = z.w_qinv;
      }
    }
  }
  return t;
}

constexpr transform_twiddles kForward = make_transform_twiddles(kZetas);
constexpr transform_twiddles kInverse = make_transform_twiddles(kZetasInv);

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

// settle stops the compiler from seeing through v. Without it, it turns a
// product by a constant such as q or q^-1 into four shifts and adds, and a
// butterfly's lo + t, lo - t into four additions of the product's two
// halves; both cost more here than they save.
inline vec settle(vec v) {
  __asm__("" : "+x"(v));
  return v;
}

// table returns t through a register the compiler cannot see into, so that
// the products read the twiddles from the table as memory operands: knowing
// the values, it builds the splatted ones in registers instead, three
// instructions each (a move, a transfer and a broadcast) in place of none.
inline const transform_twiddles &table(const transform_twiddles &t) {
  const transform_twiddles *p = &t;
  __asm__("" : "+r"(p));
  return *p;
}

inline vec load_aligned(const int16_t *p) {
  return _mm256_load_si256(reinterpret_cast<const __m256i *>(p));
}

inline vec montmul_pre(vec a, vec w, vec w_qinv) {
  const vec u = _mm256_mullo_epi16(a, w_qinv);
  return _mm256_sub_epi16(_mm256_mulhi_epi16(a, w), _mm256_mulhi_epi16(u, splat(kQ)));
}

inline vec montmul_pre(vec a, const lane_twiddle &z) {
  return montmul_pre(a, load_aligned(z.w), load_aligned(z.w_qinv));
}

inline vec montmul(vec a, vec b) {
  const vec u = _mm256_mullo_epi16(_mm256_mullo_epi16(a, b), settle(splat(kQinv)));
  return _mm256_sub_epi16(_mm256_mulhi_epi16(a, b), _mm256_mulhi_epi16(u, splat(kQ)));
}

// barrett: vpmulhrsw by 2^5 is (t + 2^9) >> 10, the rounding of mont16.h.
inline vec barrett(vec a) {
  const vec t = _mm256_mulhrs_epi16(_mm256_mulhi_epi16(a, splat(kBarrett)), splat(1 << 5));
  return _mm256_sub_epi16(a, _mm256_mullo_epi16(t, settle(splat(kQ))));
}

inline vec freeze(vec a) {
  const vec r = barrett(a);
  return _mm256_add_epi16(r, _mm256_and_si256(_mm256_srai_epi16(r, 15), splat(kQ)));
}

inline void forward_butterfly(vec &lo, vec &hi, const lane_twiddle &z) {
  const vec t = settle(montmul_pre(hi, z));
  hi = _mm256_sub_epi16(lo, t);
  lo = _mm256_add_epi16(lo, t);
}

inline void inverse_butterfly(vec &lo, vec &hi, const lane_twiddle &z, bool reduce) {
  const vec sum = _mm256_add_epi16(lo, hi);
  hi = montmul_pre(_mm256_sub_epi16(lo, hi), z);
  lo = reduce ? barrett(sum) : sum;
}

// The layouts of a row pair (see transform_twiddles). Each step between the
// layouts of neighbouring levels is its own inverse, so the inverse
// transform walks them back with the same steps.

// rows_level3: rows a, b <-> level 3 (halves of each row apart).
inline void rows_level3(vec &a, vec &b) {
  const vec x = _mm256_permute2x128_si256(a, b, 0x20), y = _mm256_permute2x128_si256(a, b, 0x31);
  a = x;
  b = y;
}

// level3_level2: 64-bit groups exchanged.
inline void level3_level2(vec &x, vec &y) {
  const vec lo = _mm256_unpacklo_epi64(x, y), hi = _mm256_unpackhi_epi64(x, y);
  x = lo;
  y = hi;
}

// level2_level1: x takes the even 32-bit words of both, y the odd ones.
inline void level2_level1(vec &x, vec &y) {
  const vec lo = _mm256_blend_epi32(x, _mm256_slli_epi64(y, 32), 0xAA);
  const vec hi = _mm256_blend_epi32(_mm256_srli_epi64(x, 32), y, 0xAA);
  x = lo;
  y = hi;
}

// level1_level0: the same for 16-bit words.
inline void level1_level0(vec &x, vec &y) {
  const vec lo = _mm256_blend_epi16(x, _mm256_slli_epi32(y, 16), 0xAA);
  const vec hi = _mm256_blend_epi16(_mm256_srli_epi32(x, 16), y, 0xAA);
  x = lo;
  y = hi;
}

// level0_rows: level 0 (even coefficients in x, odd in y) -> rows, the
// shorter way than back through the other layouts.
inline void level0_rows(vec &x, vec &y) {
  const vec lo = _mm256_unpacklo_epi16(x, y), hi = _mm256_unpackhi_epi16(x, y);
  x = _mm256_permute2x128_si256(lo, hi, 0x20);
  y = _mm256_permute2x128_si256(lo, hi, 0x31);
}

// rows_level0 undoes level0_rows.
inline void rows_level0(vec &a, vec &b) {
  const vec ix = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 4, 5,
                                  8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
  const vec sa = _mm256_shuffle_epi8(a, ix), sb = _mm256_shuffle_epi8(b, ix);
  const vec lo = _mm256_permute2x128_si256(sa, sb, 0x20);
  const vec hi = _mm256_permute2x128_si256(sa, sb, 0x31);
  a = _mm256_unpacklo_epi64(lo, hi);
  b = _mm256_unpackhi_epi64(lo, hi);
}

inline vec load_row(const int16_t *p, unsigned r) { return load(p + 16 * r); }
inline void store_row(int16_t *p, unsigned r, vec v) { store(p + 16 * r, v); }

// Pair m is rows 2m and 2m + 1 (see transform_twiddles). The lane levels go
// through all eight pairs a level at a time: each pair alone is one long
// chain of dependent steps, and the processor only overlaps chains that
// come close together in the instruction stream. The few vectors that this
// spills cost less than the chains' latency did in groups of four pairs.
constexpr unsigned kPairs = 8;

// The forward transform loads the rows once, as the pairs, takes them
// through the row levels and then the lane levels, and stores them. The
// portable transform reduces everything after level 4; here the lower
// halves alone get a Barrett step before level 3 (the upper ones only enter
// products, below 5762 whatever their size), which bounds the values by
// 23603 before the final reduction. The output is centred, so its words are
// those of the portable transform.
void ntt(int16_t p[kKyberN]) {
  const transform_twiddles &t = table(kForward);
  vec x[kPairs], y[kPairs];
  for (unsigned m = 0; m < kPairs; ++m) {
    x[m] = load_row(p, 2 * m);
    y[m] = load_row(p, 2 * m + 1);
  }
  // Row 2m is x[m], row 2m + 1 is y[m]: level 7 pairs rows r and r + 8,
  // level 6 rows r and r + 4.
  for (unsigned m = 0; m < 4; ++m) {
    forward_butterfly(x[m], x[m + 4], t.rows[1]);
    forward_butterfly(y[m], y[m + 4], t.rows[1]);
  }
  for (unsigned h = 0; h < 2; ++h) {
    for (unsigned m = 4 * h; m < 4 * h + 2; ++m) {
      forward_butterfly(x[m], x[m + 2], t.rows[2 + h]);
      forward_butterfly(y[m], y[m + 2], t.rows[2 + h]);
    }
  }
  // Block b of four rows is x[2b], y[2b], x[2b + 1], y[2b + 1].
  for (unsigned b = 0; b < 4; ++b) {
    forward_butterfly(x[2 * b], x[2 * b + 1], t.rows[4 + b]);
    forward_butterfly(y[2 * b], y[2 * b + 1], t.rows[4 + b]);
    forward_butterfly(x[2 * b], y[2 * b], t.rows[8 + 2 * b]);
    forward_butterfly(x[2 * b + 1], y[2 * b + 1], t.rows[9 + 2 * b]);
  }
  for (unsigned m = 0; m < kPairs; ++m) {
    rows_level3(x[m], y[m]);
    x[m] = barrett(x[m]);
  }
  for (unsigned m = 0; m < kPairs; ++m) forward_butterfly(x[m], y[m], t.lanes[3][m]);
  for (unsigned m = 0; m < kPairs; ++m) level3_level2(x[m], y[m]);
  for (unsigned m = 0; m < kPairs; ++m) forward_butterfly(x[m], y[m], t.lanes[2][m]);
  for (unsigned m = 0; m < kPairs; ++m) level2_level1(x[m], y[m]);
  for (unsigned m = 0; m < kPairs; ++m) forward_butterfly(x[m], y[m], t.lanes[1][m]);
  for (unsigned m = 0; m < kPairs; ++m) level1_level0(x[m], y[m]);
  for (unsigned m = 0; m < kPairs; ++m) forward_butterfly(x[m], y[m], t.lanes[0][m]);
  for (unsigned m = 0; m < kPairs; ++m) {
    x[m] = barrett(x[m]);
    y[m] = barrett(y[m]);
    level0_rows(x[m], y[m]);
    store_row(p, 2 * m, x[m]);
    store_row(p, 2 * m + 1, y[m]);
  }
}

// The inverse walks the same way back; level 7 comes with the final
// scaling (kInvLast*). The sums of levels 1, 3 and 5 are reduced, as in
// the portable inverse, so every word is the same.
void invntt(int16_t p[kKyberN]) {
  const transform_twiddles &t = table(kInverse);
  vec x[kPairs], y[kPairs];
  for (unsigned m = 0; m < kPairs; ++m) {
    x[m] = load_row(p, 2 * m);
    y[m] = load_row(p, 2 * m + 1);
    rows_level0(x[m], y[m]);
  }
  for (unsigned m = 0; m < kPairs; ++m) inverse_butterfly(x[m], y[m], t.lanes[0][m], false);
  for (unsigned m = 0; m < kPairs; ++m) level1_level0(x[m], y[m]);
  for (unsigned m = 0; m < kPairs; ++m) inverse_butterfly(x[m], y[m], t.lanes[1][m], true);
  for (unsigned m = 0; m < kPairs; ++m) level2_level1(x[m], y[m]);
  for (unsigned m = 0; m < kPairs; ++m) inverse_butterfly(x[m], y[m], t.lanes[2][m], false);
  for (unsigned m = 0; m < kPairs; ++m) level3_level2(x[m], y[m]);
  for (unsigned m = 0; m < kPairs; ++m) inverse_butterfly(x[m], y[m], t.lanes[3][m], true);
  for (unsigned m = 0; m < kPairs; ++m) rows_level3(x[m], y[m]);
  for (unsigned b = 0; b < 4; ++b) {
    inverse_butterfly(x[2 * b], y[2 * b], t.rows[8 + 2 * b], false);
    inverse_butterfly(x[2 * b + 1], y[2 * b + 1], t.rows[9 + 2 * b], false);
    inverse_butterfly(x[2 * b], x[2 * b + 1], t.rows[4 + b], true);
    inverse_butterfly(y[2 * b], y[2 * b + 1], t.rows[4 + b], true);
  }
  for (unsigned h = 0; h < 2; ++h) {
    for (unsigned m = 4 * h; m < 4 * h + 2; ++m) {
      inverse_butterfly(x[m], x[m + 2], t.rows[2 + h], false);
      inverse_butterfly(y[m], y[m + 2], t.rows[2 + h], false);
    }
  }
  const vec lo_w = splat(kInvLastLo.w), lo_wq = settle(splat(kInvLastLo.w_qinv));
  const vec hi_w = splat(kInvLastHi.w), hi_wq = settle(splat(kInvLastHi.w_qinv));
  const auto last = [&](vec a, vec b, unsigned row) {
    store_row(p, row, montmul_pre(_mm256_add_epi16(a, b), lo_w, lo_wq));
    store_row(p, row + 8, montmul_pre(_mm256_sub_epi16(a, b), hi_w, hi_wq));
  };
  for (unsigned m = 0; m < 4; ++m) {
    last(x[m], x[m + 4], 2 * m);
    last(y[m], y[m + 4], 2 * m + 1);
  }
}

// The terms of a coefficient's sum are independent products, added when
// all are there; k is a template parameter so that they are laid out side
// by side.
template <uint32_t kK>
void basemul_acc_k(int16_t r[kKyberN], const kyber_spoly *a, const kyber_spoly *b) {
  for (unsigned j = 0; j < kKyberN; j += 16) {
    vec term[kK];
    for (uint32_t i = 0; i < kK; ++i)
      term[i] = montmul(load(a[i].coeffs + j), load(b[i].coeffs + j));
    vec acc = term[0];
    for (uint32_t i = 1; i < kK; ++i) acc = _mm256_add_epi16(acc, term[i]);
    store(r + j, barrett(acc));
  }
}

void basemul_acc(int16_t r[kKyberN], const kyber_spoly *a, const kyber_spoly *b, uint32_t k) {
  switch (k) {
    case 1: basemul_acc_k<1>(r, a, b); break;
    case 2: basemul_acc_k<2>(r, a, b); break;
    case 3: basemul_acc_k<3>(r, a, b); break;
    default: basemul_acc_k<4>(r, a, b); break;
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
  const vec rem = _mm256_sub_epi16(num, _mm256_mullo_epi16(est, settle(splat(kQ))));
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

// put_groups stores the kBits bytes at the front of each half of v (the
// rest of each half is zero) at out and out + kBits. A 16-byte store of the
// second half would reach 16 - kBits bytes too far for the last group of a
// polynomial, so that group stores the last 16 of its 2 kBits bytes
// instead: the first half's tail shifted in front of the second half.
template <unsigned kBits>
inline void put_groups(uint8_t *out, vec v, bool last) {
  const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out), lo);
  if (!last) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + kBits), hi);
    return;
  }
  const __m128i tail = _mm_or_si128(_mm_bsrli_si128(lo, 2 * kBits - 16),
                                    _mm_bslli_si128(hi, 16 - kBits));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * kBits - 16), tail);
}

// get_groups loads kBits bytes at in and in + kBits into the two halves;
// the last group reads its second half from the last 16 of its bytes, so
// nothing past them is read.
template <unsigned kBits>
inline vec get_groups(const uint8_t *in, bool last) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
  const __m128i hi = last ? _mm_bsrli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(
                                                in + 2 * kBits - 16)),
                                            16 - kBits)
                          : _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + kBits));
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

// rej_step keeps the candidates below q of the 8 words v (masked already)
// at the front of the result, the rest zero, and sets n to their number.
inline __m128i rej_step(__m128i v, unsigned &n) {
  const __m128i good = _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<int16_t>(kQ)), v);
  const unsigned m = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_packs_epi16(good, _mm_setzero_si128())));
  n = kCompact.count[m];
  return _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i *>(kCompact.idx[m])));
}

unsigned rej_uniform(int16_t *r, unsigned len, const uint8_t *buf, unsigned buflen) {
  unsigned ctr = 0, pos = 0;
  const vec mask = splat(0x1FFF);
  // Thirty-two candidates per step, both loads ahead of the four stores
  // (runs of 8 words): while there is room for 32 words.
  while (ctr + 32 <= len && pos + 64 <= buflen) {
    const vec v0 =
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(buf + pos)), mask);
    const vec v1 = _mm256_and_si256(_mm256_loadu_si256(
                                        reinterpret_cast<const __m256i *>(buf + pos + 32)),
                                    mask);
    unsigned n[4];
    const __m128i run[4] = {rej_step(_mm256_castsi256_si128(v0), n[0]),
                            rej_step(_mm256_extracti128_si256(v0, 1), n[1]),
                            rej_step(_mm256_castsi256_si128(v1), n[2]),
                            rej_step(_mm256_extracti128_si256(v1, 1), n[3])};
    for (unsigned i = 0; i < 4; ++i) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(r + ctr), run[i]);
      ctr += n[i];
    }
    pos += 64;
  }
  // Sixteen candidates per step while there is room for 16 words.
  while (ctr + 16 <= len && pos + 32 <= buflen) {
    const vec v = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(buf + pos)),
                                   mask);
    unsigned n0, n1;
    const __m128i lo = rej_step(_mm256_castsi256_si128(v), n0);
    const __m128i hi = rej_step(_mm256_extracti128_si256(v, 1), n1);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(r + ctr), lo);
    ctr += n0;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(r + ctr), hi);
    ctr += n1;
    pos += 32;
  }
  // Then eight at a time; a run that would reach len or beyond goes through
  // a scratch run, and only the words still wanted are kept.
  while (ctr < len && pos + 16 <= buflen) {
    unsigned n;
    const __m128i run = rej_step(_mm_and_si128(_mm_loadu_si128(
                                                   reinterpret_cast<const __m128i *>(buf + pos)),
                                               _mm256_castsi256_si128(mask)),
                                 n);
    pos += 16;
    if (ctr + 8 <= len) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(r + ctr), run);
      ctr += n;
      continue;
    }
    int16_t tmp[8];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(tmp), run);
    const unsigned keep = n < len - ctr ? n : len - ctr;
    std::memcpy(r + ctr, tmp, keep * sizeof tmp[0]);
    ctr += keep;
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
// it at the top. Its low eta bits go to the low byte and its high eta bits
// to the high one, the bytes' set bits are counted by a nibble table, and one
// byte less the other is a - b.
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
  static_assert(kEta == 3 || kEta == 5);
  const vec bits = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1,
                                    2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const vec low = splat((1 << kEta) - 1), high = splat(((1 << kEta) - 1) << 8);
  const vec less = splat(1 - 256);  // bytes 1, -1
  for (unsigned g = 0; g < kKyberN / 16; ++g) {
    const uint8_t *in = buf + kBytes * g;
    __m128i lo, hi;
    if (g + 1 < kKyberN / 16) {
      lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
      hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + kBytes / 2));
    } else {
      // The last step reads the last 16 of its bytes and shifts: 16-byte
      // loads from in + kBytes / 2 (and from in, for eta = 3) would read
      // past the buffer.
      const __m128i end = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + kBytes - 16));
      if constexpr (kBytes < 16) {
        lo = _mm_bsrli_si128(end, 16 - kBytes);
      } else {
        lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
      }
      hi = _mm_bsrli_si128(end, 16 - kBytes / 2);
    }
    const vec bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    const vec top = _mm256_mullo_epi16(_mm256_shuffle_epi8(bytes, ix), mu);
    const vec halves = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(top, 16 - kField), low),
                                       _mm256_and_si256(_mm256_srli_epi16(top, 8 - kEta), high));
    vec count;
    if constexpr (kEta < 4) {
      count = _mm256_shuffle_epi8(bits, halves);
    } else {
      // Five bits: the low nibble by the table, bit 4 added.
      count = _mm256_add_epi8(_mm256_shuffle_epi8(bits,
                                                  _mm256_and_si256(halves, _mm256_set1_epi8(0x0F))),
                              _mm256_and_si256(_mm256_srli_epi16(halves, 4), _mm256_set1_epi8(1)));
    }
    store(r + 16 * g, _mm256_maddubs_epi16(count, less));
  }
}

// eta = 4: coefficient i is byte i, the set bits of its low nibble less
// those of its high one, so 32 coefficients are counted at once, in bytes:
// bit pairs, then nibbles, then the difference, widened to 16 bits.
void cbd_bytes(int16_t r[kKyberN], const uint8_t *buf) {
  const vec m1 = _mm256_set1_epi8(0x55), m2 = _mm256_set1_epi8(0x33), m4 = _mm256_set1_epi8(0x0F);
  for (unsigned g = 0; g < kKyberN / 32; ++g) {
    const vec x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(buf + 32 * g));
    const vec pairs = _mm256_add_epi8(_mm256_and_si256(x, m1),
                                      _mm256_and_si256(_mm256_srli_epi16(x, 1), m1));
    const vec nibbles = _mm256_add_epi8(_mm256_and_si256(pairs, m2),
                                        _mm256_and_si256(_mm256_srli_epi16(pairs, 2), m2));
    const vec c = _mm256_sub_epi8(_mm256_and_si256(nibbles, m4),
                                  _mm256_and_si256(_mm256_srli_epi16(nibbles, 4), m4));
    store(r + 32 * g, _mm256_cvtepi8_epi16(_mm256_castsi256_si128(c)));
    store(r + 32 * g + 16, _mm256_cvtepi8_epi16(_mm256_extracti128_si256(c, 1)));
  }
}

void cbd(int16_t r[kKyberN], const uint8_t *buf, uint32_t eta) {
  switch (eta) {
    case 3: cbd_eta<3>(r, buf); break;
    case 4: cbd_bytes(r, buf); break;
    default: cbd_eta<5>(r, buf); break;
  }
}

// x4_load: rows are read and written whole; a lane without words takes
// zeros under an all-ones mask, which leaves it as it is. Words 0 ... 23
// come four of a lane at a time and are turned into four rows by a 4 x 4
// transpose of 64-bit words; word 24 alone.
void x4_load(keccak_state_x4 *s, const uint64_t *const words[4], unsigned replace) {
  static const uint64_t kNone[25] = {};
  const uint64_t *w[4];
  long long keep[4];
  for (unsigned l = 0; l < 4; ++l) {
    w[l] = words[l] != nullptr ? words[l] : kNone;
    keep[l] = words[l] != nullptr && ((replace >> l) & 1) ? 0 : -1;
  }
  const vec mask = _mm256_setr_epi64x(keep[0], keep[1], keep[2], keep[3]);
  const auto put = [&](unsigned i, vec v) {
    __m256i *row = reinterpret_cast<__m256i *>(s->s[i]);
    _mm256_store_si256(row, _mm256_xor_si256(_mm256_and_si256(_mm256_load_si256(row), mask), v));
  };
  const auto words4 = [&](unsigned l, unsigned i) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w[l] + i));
  };
  for (unsigned i = 0; i < 24; i += 4) {
    const vec a = words4(0, i), b = words4(1, i), c = words4(2, i), d = words4(3, i);
    const vec ab0 = _mm256_unpacklo_epi64(a, b), ab1 = _mm256_unpackhi_epi64(a, b);
    const vec cd0 = _mm256_unpacklo_epi64(c, d), cd1 = _mm256_unpackhi_epi64(c, d);
    put(i, _mm256_permute2x128_si256(ab0, cd0, 0x20));
    put(i + 1, _mm256_permute2x128_si256(ab1, cd1, 0x20));
    put(i + 2, _mm256_permute2x128_si256(ab0, cd0, 0x31));
    put(i + 3, _mm256_permute2x128_si256(ab1, cd1, 0x31));
  }
  put(24, _mm256_setr_epi64x(static_cast<long long>(w[0][24]), static_cast<long long>(w[1][24]),
                             static_cast<long long>(w[2][24]), static_cast<long long>(w[3][24])));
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
