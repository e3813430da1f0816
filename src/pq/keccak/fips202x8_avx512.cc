// fips202x8_avx512.cc - eight Keccak states in the eight 64-bit elements of
// 512-bit vectors: one pass of the rounds permutes all eight. The processors
// of the avx512 path run 512-bit operations at the rate of 256-bit ones, so
// this costs about what the four-way form does, for twice the states. The
// rounds and the sponge are those of the four-way forms with 512-bit element
// operations and rows. Run only where the process chose the avx512 path.
#include "pq/isa.h"
#include "pq/keccak/fips202x8_paths.h"
#include "pq/keccak/keccak_internal.h"

#ifdef JVOP_KECCAK_AVX2

// g++ 12's 512-bit intrinsics pass an undefined vector as the merge source
// of their unmasked forms, which its uninitialized-use analysis reports once
// they are inlined; nothing here reads such a value.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

// Everything defined from here on may use AVX-512F and VL; the headers
// above keep the default instruction set.
JVOP_AVX512_BEGIN

#include "pq/keccak/keccak_avx512_ops.h"
#include "pq/keccak/keccak_vec_sponge.h"

namespace jvop::keccak {
namespace {

using avx512_vec_ops = avx512_ops<512>;

// rows_x8: eight states in 512-bit vectors. Lanes move in groups of eight,
// a row per stream, through one 8 x 8 transposition; the last group of a
// rate (five lanes of 168 bytes, one of 136) is loaded and stored under a
// mask of its lanes, so no byte outside the block is read or written.
template <class Ops>
struct rows_x8 {
  using ops = Ops;
  using vec = __m512i;
  using state = keccak_state_x8;
  static constexpr unsigned kWays = 8;

  static JVOP_KECCAK_INLINE vec zero() { return _mm512_setzero_si512(); }

  // transpose makes element k of r[j] element j of r[k].
  static JVOP_KECCAK_INLINE void transpose(vec r[8]) {
    // Pairs: t[2m] = r[2m].0 r[2m+1].0 r[2m].2 r[2m+1].2 ..., t[2m+1] the
    // odd elements.
    vec t[8];
    for (unsigned m = 0; m < 4; ++m) {
      t[2 * m] = _mm512_unpacklo_epi64(r[2 * m], r[2 * m + 1]);
      t[2 * m + 1] = _mm512_unpackhi_epi64(r[2 * m], r[2 * m + 1]);
    }
    // Quads: u[e] holds element e (low half) and e + 4 (high half) of rows
    // 0 ... 3, v[e] the same of rows 4 ... 7, for e < 4.
    const vec lo = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const vec hi = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    const vec u[4] = {_mm512_permutex2var_epi64(t[0], lo, t[2]),
                      _mm512_permutex2var_epi64(t[1], lo, t[3]),
                      _mm512_permutex2var_epi64(t[0], hi, t[2]),
                      _mm512_permutex2var_epi64(t[1], hi, t[3])};
    const vec v[4] = {_mm512_permutex2var_epi64(t[4], lo, t[6]),
                      _mm512_permutex2var_epi64(t[5], lo, t[7]),
                      _mm512_permutex2var_epi64(t[4], hi, t[6]),
                      _mm512_permutex2var_epi64(t[5], hi, t[7])};
    // Halves: element e from the low halves of u[e] and v[e], e + 4 from
    // their high halves.
    for (unsigned e = 0; e < 4; ++e) {
      r[e] = _mm512_shuffle_i64x2(u[e], v[e], 0x44);
      r[e + 4] = _mm512_shuffle_i64x2(u[e], v[e], 0xEE);
    }
  }

  static JVOP_KECCAK_INLINE __mmask8 first(unsigned n) {
    return static_cast<__mmask8>(n >= 8 ? 0xFF : (1u << n) - 1);
  }

  static JVOP_KECCAK_INLINE void xor_block(vec *A, const uint8_t *const in[8], uint64_t off,
                                           unsigned lanes) {
    for (unsigned i = 0; i < lanes; i += 8) {
      const unsigned n = lanes - i < 8 ? lanes - i : 8;
      vec r[8];
      for (unsigned j = 0; j < 8; ++j)
        r[j] = _mm512_maskz_loadu_epi64(first(n), in[j] + off + 8 * i);
      transpose(r);
      for (unsigned k = 0; k < n; ++k) A[i + k] = _mm512_xor_si512(A[i + k], r[k]);
    }
  }

  static JVOP_KECCAK_INLINE void store_block(const vec *A, uint8_t *const out[8], uint64_t off,
                                             unsigned lanes) {
    for (unsigned i = 0; i < lanes; i += 8) {
      const unsigned n = lanes - i < 8 ? lanes - i : 8;
      vec r[8];
      for (unsigned k = 0; k < 8; ++k) r[k] = k < n ? A[i + k] : zero();
      transpose(r);
      for (unsigned j = 0; j < 8; ++j)
        _mm512_mask_storeu_epi64(out[j] + off + 8 * i, first(n), r[j]);
    }
  }
};

using rows = rows_x8<avx512_vec_ops>;

}  // namespace

void keccak_f1600_x8_avx512(keccak_state_x8 *state) {
  permute<avx512_vec_ops>(reinterpret_cast<__m512i *>(state->s));
}

void keccak_absorb_x8_avx512(keccak_state_x8 *state, uint32_t rate, const uint8_t *const in[8],
                             uint64_t inlen, uint8_t domain) {
  absorb<rows>(state, rate, in, inlen, domain);
}

void keccak_squeeze_blocks_x8_avx512(uint8_t *const out[8], uint32_t nblocks,
                                     keccak_state_x8 *state, uint32_t rate) {
  squeeze<rows>(out, nblocks, state, rate);
}

// The words of the eight states go through the transposition in groups of
// eight, as a block does, so every row is read and written whole; a state
// without words takes zeros, a replaced one is masked out first.
void keccak_load_x8_avx512(keccak_state_x8 *state, const uint64_t *const words[8],
                           unsigned replace) {
  static const uint64_t kNone[8] = {};
  __mmask8 keep = 0xFF;
  for (unsigned j = 0; j < 8; ++j) {
    if (words[j] != nullptr && ((replace >> j) & 1))
      keep = static_cast<__mmask8>(keep & ~(1u << j));
  }
  for (unsigned i = 0; i < 25; i += 8) {
    const unsigned n = 25 - i < 8 ? 25 - i : 8;
    __m512i r[8];
    for (unsigned j = 0; j < 8; ++j) {
      r[j] = _mm512_maskz_loadu_epi64(rows::first(n), words[j] != nullptr ? words[j] + i : kNone);
    }
    rows::transpose(r);
    for (unsigned k = 0; k < n; ++k) {
      const __m512i row = _mm512_load_si512(state->s[i + k]);
      _mm512_store_si512(state->s[i + k],
                         _mm512_xor_si512(_mm512_maskz_mov_epi64(keep, row), r[k]));
    }
  }
}

}  // namespace jvop::keccak

JVOP_AVX512_END

#endif  // JVOP_KECCAK_AVX2
