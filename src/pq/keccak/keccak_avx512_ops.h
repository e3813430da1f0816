// keccak_avx512_ops.h - the element operations of the rounds with the
// AVX-512 instructions, on 256-bit vectors (AVX-512VL, four states) or
// 512-bit ones (eight states): a rotation is one vprolq, chi's a ^ (~b & c)
// and a three-lane parity sum one vpternlogq. Included by the AVX-512
// sources after switching their instruction set on; the type has internal
// linkage, so nothing compiled from it is shared with another source.
#ifndef JVOP_PQ_KECCAK_KECCAK_AVX512_OPS_H
#define JVOP_PQ_KECCAK_KECCAK_AVX512_OPS_H

#include <immintrin.h>

#include <cstdint>

#include "pq/keccak/keccak_rounds.h"

namespace jvop::keccak {
namespace {

// vpternlogq truth tables, indexed by (a << 2 | b << 1 | c) with the operand
// bits a = 0xF0, b = 0xCC, c = 0xAA.
inline constexpr int kTernXorAndn = 0xF0 ^ (~0xCC & 0xAA & 0xFF);
inline constexpr int kTernXor3 = 0xF0 ^ 0xCC ^ 0xAA;
static_assert(kTernXorAndn == 0xD2 && kTernXor3 == 0x96);

// avx512_vec<Bits>::type: the vector of Bits = 256 or 512 bits. (A vector
// type is no template argument: its attributes would be dropped.)
template <unsigned Bits>
struct avx512_vec;
template <>
struct avx512_vec<256> {
  using type = __m256i;
};
template <>
struct avx512_vec<512> {
  using type = __m512i;
};

// avx512_ops<Bits>: the ops on avx512_vec<Bits>::type.
template <unsigned Bits>
struct avx512_ops {
  using V = typename avx512_vec<Bits>::type;
  static constexpr bool kWide = Bits == 512;
  static constexpr bool kComplement = false;

  template <unsigned N>
  static JVOP_KECCAK_INLINE V rol(V x) {
    static_assert(N < 64);
    if constexpr (N == 0) {
      return x;
    } else if constexpr (kWide) {
      return _mm512_rol_epi64(x, N);
    } else {
      return _mm256_rol_epi64(x, N);
    }
  }
  static JVOP_KECCAK_INLINE V andn(V a, V b) {
    if constexpr (kWide) {
      return _mm512_andnot_si512(a, b);
    } else {
      return _mm256_andnot_si256(a, b);
    }
  }
  static JVOP_KECCAK_INLINE V xor_andn(V a, V b, V c) {
    if constexpr (kWide) {
      return _mm512_ternarylogic_epi64(a, b, c, kTernXorAndn);
    } else {
      return _mm256_ternarylogic_epi64(a, b, c, kTernXorAndn);
    }
  }
  static JVOP_KECCAK_INLINE V xor3(V a, V b, V c) {
    if constexpr (kWide) {
      return _mm512_ternarylogic_epi64(a, b, c, kTernXor3);
    } else {
      return _mm256_ternarylogic_epi64(a, b, c, kTernXor3);
    }
  }
  static JVOP_KECCAK_INLINE V xor_rc(V x, uint64_t c) {
    if constexpr (kWide) {
      return _mm512_xor_si512(x, _mm512_set1_epi64(static_cast<long long>(c)));
    } else {
      return _mm256_xor_si256(x, _mm256_set1_epi64x(static_cast<long long>(c)));
    }
  }
};

}  // namespace
}  // namespace jvop::keccak

#endif  // JVOP_PQ_KECCAK_KECCAK_AVX512_OPS_H
