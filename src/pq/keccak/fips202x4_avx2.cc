// fips202x4_avx2.cc - four Keccak states in the four 64-bit elements of
// 256-bit vectors: one pass of the rounds permutes all four. Run only where
// the process chose the AVX2 path; everything here is VEX-encoded.
#include "pq/isa.h"
#include "pq/keccak/fips202x5.h"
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

// The five-way form runs a fifth state's rounds in 64-bit integers between
// those of the four in vectors: the vector rounds keep the vector units busy
// and leave the integer ones idle, so the fifth state costs little. Its
// rounds are those of the BMI form of fips202.cc (BMI1's and-not, BMI2's
// rotate into another register), so its functions add BMI1 and BMI2 to
// AVX2; x5_path_for checks the processor has them.
struct this_source;
using bmi_ops = int_ops<false, this_source>;

#define JVOP_KECCAK_X5_TARGET __attribute__((target("avx2,bmi,bmi2")))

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

JVOP_KECCAK_X5_TARGET void keccak_f1600_x5_avx2(keccak_state_x5 *state) {
  permute_pair<avx2_ops, bmi_ops>(reinterpret_cast<__m256i *>(state->v.s), state->one.s);
}

// All five states are permuted where they lie, as in the four-way squeeze
// (see keccak_vec_sponge.h).
JVOP_KECCAK_X5_TARGET void keccak_squeeze_blocks_x5_avx2(uint8_t *const out[5], uint32_t nblocks,
                                                         keccak_state_x5 *state, uint32_t rate) {
  using rows = rows_x4<avx2_ops>;
  if (!valid_rate(rate) || nblocks == 0) return;
  const unsigned lanes = rate / 8;
  __m256i *A = reinterpret_cast<__m256i *>(state->v.s);
  uint64_t *a = state->one.s;
  for (uint64_t off = 0; nblocks > 0; --nblocks, off += rate) {
    permute_pair<avx2_ops, bmi_ops>(A, a);
    rows::store_block(A, out, off, lanes);
    std::memcpy(out[4] + off, a, 8 * lanes);
  }
}

}  // namespace jvop::keccak

JVOP_AVX2_END

#endif  // JVOP_KECCAK_AVX2
