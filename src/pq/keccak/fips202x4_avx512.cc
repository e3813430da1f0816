// fips202x4_avx512.cc - the four-way permutation on 256-bit vectors with the
// AVX-512VL instructions: a rotation is one vprolq instead of two shifts and
// an or, chi's a ^ (~b & c) and three-lane parity sums are one vpternlogq,
// and 32 vector registers hold the two state halves of a round with little
// spilling. The same rounds and sponge as the AVX2 form; only the element
// operations differ. Run only where the process chose the avx512 path.
#include "pq/isa.h"
#include "pq/keccak/keccak_internal.h"

#ifdef JVOP_KECCAK_AVX2

#include <immintrin.h>

// Everything defined from here on may use AVX-512F and VL on 256-bit
// vectors; the headers above keep the default instruction set.
JVOP_AVX512_BEGIN

#include "pq/keccak/keccak_vec_sponge.h"

namespace jvop::keccak {
namespace {

struct avx512_ops {
  static constexpr bool kComplement = false;
  template <unsigned N>
  static JVOP_KECCAK_INLINE __m256i rol(__m256i x) {
    static_assert(N < 64);
    if constexpr (N == 0) {
      return x;
    } else {
      return _mm256_rol_epi64(x, N);
    }
  }
  static JVOP_KECCAK_INLINE __m256i andn(__m256i a, __m256i b) { return _mm256_andnot_si256(a, b); }
  // Truth tables of vpternlogq, indexed by (a << 2 | b << 1 | c) with the
  // operand bits a = 0xF0, b = 0xCC, c = 0xAA.
  static constexpr int kXorAndn = 0xF0 ^ (~0xCC & 0xAA & 0xFF);  // 0xD2
  static constexpr int kXor3 = 0xF0 ^ 0xCC ^ 0xAA;               // 0x96
  static JVOP_KECCAK_INLINE __m256i xor_andn(__m256i a, __m256i b, __m256i c) {
    return _mm256_ternarylogic_epi64(a, b, c, kXorAndn);
  }
  static JVOP_KECCAK_INLINE __m256i xor3(__m256i a, __m256i b, __m256i c) {
    return _mm256_ternarylogic_epi64(a, b, c, kXor3);
  }
  static JVOP_KECCAK_INLINE __m256i xor_rc(__m256i x, uint64_t c) {
    return _mm256_xor_si256(x, _mm256_set1_epi64x(static_cast<long long>(c)));
  }
};
static_assert(avx512_ops::kXorAndn == 0xD2 && avx512_ops::kXor3 == 0x96);

}  // namespace

void keccak_f1600_x4_avx512(keccak_state_x4 *state) {
  permute<avx512_ops>(reinterpret_cast<__m256i *>(state->s));
}

void keccak_absorb_x4_avx512(keccak_state_x4 *state, uint32_t rate, const uint8_t *const in[4],
                             uint64_t inlen, uint8_t domain) {
  absorb<rows_x4<avx512_ops>>(state, rate, in, inlen, domain);
}

void keccak_squeeze_blocks_x4_avx512(uint8_t *const out[4], uint32_t nblocks,
                                     keccak_state_x4 *state, uint32_t rate) {
  squeeze<rows_x4<avx512_ops>>(out, nblocks, state, rate);
}

}  // namespace jvop::keccak

JVOP_AVX512_END

#endif  // JVOP_KECCAK_AVX2
