// fips202x4_avx2.cc - four Keccak states in the four 64-bit elements of
// 256-bit vectors: one pass of the rounds permutes all four. Run only where
// the process chose the AVX2 path; everything here is VEX-encoded.
#include "pq/isa.h"
#include "pq/keccak/keccak_internal.h"

#ifdef JVOP_KECCAK_AVX2

#include <immintrin.h>

// Everything defined from here on may use AVX2; the headers above keep the
// default instruction set, so no inline function shared with other sources
// is compiled for AVX2 here.
JVOP_AVX2_BEGIN

#include "pq/keccak/keccak_vec_sponge.h"

namespace jvop::keccak {
namespace {

struct avx2_ops {
  static constexpr bool kComplement = false;
  template <unsigned N>
  static JVOP_KECCAK_INLINE __m256i rol(__m256i x) {
    static_assert(N < 64);
    if constexpr (N == 0) {
      return x;
    } else if constexpr (N == 8) {
      // Whole-byte rotations are one byte shuffle instead of two shifts.
      return _mm256_shuffle_epi8(x, _mm256_setr_epi8(7, 0, 1, 2, 3, 4, 5, 6, 15, 8, 9, 10, 11, 12,
                                                     13, 14, 7, 0, 1, 2, 3, 4, 5, 6, 15, 8, 9, 10,
                                                     11, 12, 13, 14));
    } else if constexpr (N == 56) {
      return _mm256_shuffle_epi8(x, _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14,
                                                     15, 8, 1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12,
                                                     13, 14, 15, 8));
    } else {
      return _mm256_or_si256(_mm256_slli_epi64(x, N), _mm256_srli_epi64(x, 64 - N));
    }
  }
  static JVOP_KECCAK_INLINE __m256i andn(__m256i a, __m256i b) { return _mm256_andnot_si256(a, b); }
  static JVOP_KECCAK_INLINE __m256i xor_rc(__m256i x, uint64_t c) {
    return _mm256_xor_si256(x, _mm256_set1_epi64x(static_cast<long long>(c)));
  }
};

}  // namespace

void keccak_f1600_x4_avx2(keccak_state_x4 *state) {
  permute<avx2_ops>(reinterpret_cast<__m256i *>(state->s));
}

void keccak_absorb_x4_avx2(keccak_state_x4 *state, uint32_t rate, const uint8_t *const in[4],
                           uint64_t inlen, uint8_t domain) {
  absorb<rows_x4<avx2_ops>>(state, rate, in, inlen, domain);
}

void keccak_squeeze_blocks_x4_avx2(uint8_t *const out[4], uint32_t nblocks, keccak_state_x4 *state,
                                   uint32_t rate) {
  squeeze<rows_x4<avx2_ops>>(out, nblocks, state, rate);
}

}  // namespace jvop::keccak

JVOP_AVX2_END

#endif  // JVOP_KECCAK_AVX2
