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

#include "pq/keccak/keccak_avx512_ops.h"
#include "pq/keccak/keccak_vec_sponge.h"

namespace jvop::keccak {
namespace {

using avx512_vec_ops = avx512_ops<256>;

}  // namespace

void keccak_f1600_x4_avx512(keccak_state_x4 *state) {
  permute<avx512_vec_ops>(reinterpret_cast<__m256i *>(state->s));
}

void keccak_absorb_x4_avx512(keccak_state_x4 *state, uint32_t rate, const uint8_t *const in[4],
                             uint64_t inlen, uint8_t domain) {
  absorb<rows_x4<avx512_vec_ops>>(state, rate, in, inlen, domain);
}

void keccak_squeeze_blocks_x4_avx512(uint8_t *const out[4], uint32_t nblocks,
                                     keccak_state_x4 *state, uint32_t rate) {
  squeeze<rows_x4<avx512_vec_ops>>(out, nblocks, state, rate);
}

}  // namespace jvop::keccak

JVOP_AVX512_END

#endif  // JVOP_KECCAK_AVX2
