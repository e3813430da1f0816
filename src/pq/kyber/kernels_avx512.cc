// kernels_avx512.cc - rejection sampling on 512-bit vectors for the avx512
// path: 32 candidates a step, the accepted ones packed to the front by
// vpcompressw. Every other kernel of that path is the AVX2 one.
//
// vpcompressw needs AVX-512 VBMI2 and 16-bit compares need AVX-512BW, more
// than the avx512 path itself asks for (F and VL), so the function carries
// its own target and kyber_rej_uniform_avx512 checks the processor for it.
#include "pq/kyber/kernels.h"

#if defined(__x86_64__) && !defined(JVOP_PORTABLE)

#include <immintrin.h>

namespace {

__attribute__((target("avx2,avx512f,avx512vl,avx512bw,avx512vbmi2,popcnt"))) unsigned rej_uniform(
    int16_t *r, unsigned len, const uint8_t *buf, unsigned buflen) {
  const __m512i mask = _mm512_set1_epi16(0x1FFF);
  const __m512i bound = _mm512_set1_epi16(static_cast<int16_t>(kKyberQ));
  unsigned ctr = 0, pos = 0;
  // Whole steps while there is room for 32 words.
  while (ctr + 32 <= len && pos + 64 <= buflen) {
    const __m512i v = _mm512_and_si512(_mm512_loadu_si512(buf + pos), mask);
    const __mmask32 good = _mm512_cmplt_epu16_mask(v, bound);
    _mm512_storeu_si512(r + ctr, _mm512_maskz_compress_epi16(good, v));
    ctr += static_cast<unsigned>(_mm_popcnt_u32(good));
    pos += 64;
  }
  // Then steps that read only the candidates there are and write only the
  // words still wanted.
  while (ctr < len && pos + 2 <= buflen) {
    const unsigned left = (buflen - pos) / 2;
    const unsigned take = left < 32 ? left : 32;
    const __mmask32 in = take == 32 ? ~__mmask32{0} : (__mmask32{1} << take) - 1;
    const __m512i v = _mm512_and_si512(_mm512_maskz_loadu_epi16(in, buf + pos), mask);
    const __mmask32 good = _mm512_mask_cmplt_epu16_mask(in, v, bound);
    const unsigned n = static_cast<unsigned>(_mm_popcnt_u32(good));
    const unsigned keep = n < len - ctr ? n : len - ctr;
    const __mmask32 out = keep == 32 ? ~__mmask32{0} : (__mmask32{1} << keep) - 1;
    _mm512_mask_storeu_epi16(r + ctr, out, _mm512_maskz_compress_epi16(good, v));
    ctr += keep;
    pos += 2 * take;
  }
  return ctr;
}

}  // namespace

kyber_rej_uniform_fn kyber_rej_uniform_avx512() {
  const bool usable = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2");
  return usable ? rej_uniform : nullptr;
}

#else

kyber_rej_uniform_fn kyber_rej_uniform_avx512() { return nullptr; }

#endif
