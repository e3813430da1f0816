// kernels_avx512.cc - rejection sampling and binomial sampling on 512-bit
// vectors for the avx512 path: 32 candidates a step, the accepted ones
// packed to the front by vpcompressw; 32 coefficients a step, their fields'
// halves picked out by vpmultishiftqb. Every other kernel of that path is the
// AVX2 one.
//
// vpcompressw needs AVX-512 VBMI2, the byte permutes and vpmultishiftqb VBMI
// and 16-bit compares AVX-512BW, more than the avx512 path itself asks for (F
// and VL), so the functions carry their own targets and
// kyber_rej_uniform_avx512 and kyber_cbd_avx512 check the processor for them.
#include "pq/kyber/kernels.h"

#if defined(__x86_64__) && !defined(JVOP_PORTABLE)

#include <immintrin.h>

#include <cstdint>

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

// Centred binomial noise for eta = 3, 4 or 5: each 64-bit word takes the eta
// bytes of four coefficients (2 eta bits each), so a vector holds 32 of them
// from 8 eta bytes. vpmultishiftqb puts the 8 bits from the start of each
// half (eta bits at bit 2 eta c, then at 2 eta c + eta) in a byte of its own,
// a 64-entry table indexed by a byte's low six bits gives the set bits of its
// low eta, and one multiply-add takes the second byte from the first.
// cbd_tables: the byte permute putting the eta bytes of word l at its
// start, the table of set bits, and the shift of each byte's half.
template <unsigned kEta>
struct cbd_tables {
  alignas(64) uint8_t gather[64];
  alignas(64) uint8_t bits[64];
  uint64_t halves;
};

template <unsigned kEta>
constexpr cbd_tables<kEta> make_cbd_tables() {
  cbd_tables<kEta> t{};
  for (unsigned i = 0; i < 64; ++i) {
    t.gather[i] = static_cast<uint8_t>(kEta * (i / 8) + i % 8);
    unsigned n = 0;
    for (unsigned b = 0; b < kEta; ++b) n += (i >> b) & 1;
    t.bits[i] = static_cast<uint8_t>(n);
  }
  for (unsigned c = 0; c < 8; ++c) {
    t.halves |= static_cast<uint64_t>(2 * kEta * (c / 2) + kEta * (c % 2)) << (8 * c);
  }
  return t;
}

template <unsigned kEta>
constexpr cbd_tables<kEta> kCbdTables = make_cbd_tables<kEta>();

template <unsigned kEta>
__attribute__((target("avx2,avx512f,avx512bw,avx512vbmi"))) void cbd_eta(int16_t r[kKyberN],
                                                                         const uint8_t *buf) {
  const cbd_tables<kEta> &t = kCbdTables<kEta>;
  const __m512i gather = _mm512_load_si512(t.gather), bits = _mm512_load_si512(t.bits);
  const __m512i pick = _mm512_set1_epi64(static_cast<long long>(t.halves));
  const __m512i less = _mm512_set1_epi16(1 - 256);  // bytes 1, -1
  constexpr __mmask64 in = (__mmask64{1} << (8 * kEta)) - 1;
  // The zero-masked forms with every lane set: the plain ones leave gcc 12
  // seeing an undefined source.
  constexpr __mmask64 all = ~__mmask64{0};
  for (unsigned g = 0; g < kKyberN / 32; ++g) {
    const __m512i bytes = _mm512_maskz_loadu_epi8(in, buf + 8 * kEta * g);
    const __m512i fields = _mm512_maskz_multishift_epi64_epi8(
        all, pick, _mm512_maskz_permutexvar_epi8(all, gather, bytes));
    _mm512_storeu_si512(r + 32 * g,
                        _mm512_maddubs_epi16(_mm512_maskz_permutexvar_epi8(all, fields, bits),
                                             less));
  }
}

__attribute__((target("avx2,avx512f,avx512bw,avx512vbmi"))) void cbd(int16_t r[kKyberN],
                                                                     const uint8_t *buf,
                                                                     uint32_t eta) {
  switch (eta) {
    case 3: cbd_eta<3>(r, buf); break;
    case 4: cbd_eta<4>(r, buf); break;
    default: cbd_eta<5>(r, buf); break;
  }
}

}  // namespace

kyber_rej_uniform_fn kyber_rej_uniform_avx512() {
  const bool usable = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2");
  return usable ? rej_uniform : nullptr;
}

kyber_cbd_fn kyber_cbd_avx512() {
  const bool usable = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
  return usable ? cbd : nullptr;
}

#else

kyber_rej_uniform_fn kyber_rej_uniform_avx512() { return nullptr; }

kyber_cbd_fn kyber_cbd_avx512() { return nullptr; }

#endif
