// keccak_vec_sponge.h - the sponge of the vector paths, written once for any
// number of states side by side (lane i of state j in element j of vector
// i): four in 256-bit vectors (rows_x4, here) or eight in 512-bit ones (the
// AVX-512 source supplies its rows). Included by each vector source after
// switching its instruction set on; every function is a template of the
// source's ops type, which has internal linkage, so no definition is shared
// between sources built for different instruction sets.
#ifndef JVOP_PQ_KECCAK_KECCAK_VEC_SPONGE_H
#define JVOP_PQ_KECCAK_KECCAK_VEC_SPONGE_H

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "pq/keccak/keccak_internal.h"
#include "pq/keccak/keccak_rounds.h"

namespace jvop::keccak {

// Rows, for the absorb and squeeze below, supplies for its vector type vec
// of kWays 64-bit elements: ops (the round ops), state (the interleaved
// state type, whose 25 rows are aligned vectors), zero(), xor_block(A, in,
// off, lanes), which xors lanes 0 .. lanes-1 of block j (at in[j] + off)
// into state j, and store_block(A, out, off, lanes), which writes lanes
// 0 .. lanes-1 of state j to out[j] + off. The sponge permutes the state's
// rows where they are, as the permutation entry points do: a copy to and
// from the stack (which the compiler makes a string move) costs more than
// the transpositions of a block.

// rows_x4: four states in 256-bit vectors. Groups of four lanes are moved a
// row per stream and transposed, so that vector i holds lane i of every
// stream.
template <class Ops>
struct rows_x4 {
  using ops = Ops;
  using vec = __m256i;
  using state = keccak_state_x4;
  static constexpr unsigned kWays = 4;

  static JVOP_KECCAK_INLINE vec zero() { return _mm256_setzero_si256(); }

  static JVOP_KECCAK_INLINE void xor_block(vec *A, const uint8_t *const in[4], uint64_t off,
                                           unsigned lanes) {
    unsigned i = 0;
    for (; i + 4 <= lanes; i += 4) {
      const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in[0] + off + 8 * i));
      const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in[1] + off + 8 * i));
      const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in[2] + off + 8 * i));
      const __m256i v3 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in[3] + off + 8 * i));
      const __m256i t0 = _mm256_unpacklo_epi64(v0, v1);  // 0.0 1.0 0.2 1.2
      const __m256i t1 = _mm256_unpackhi_epi64(v0, v1);  // 0.1 1.1 0.3 1.3
      const __m256i t2 = _mm256_unpacklo_epi64(v2, v3);
      const __m256i t3 = _mm256_unpackhi_epi64(v2, v3);
      A[i] = _mm256_xor_si256(A[i], _mm256_permute2x128_si256(t0, t2, 0x20));
      A[i + 1] = _mm256_xor_si256(A[i + 1], _mm256_permute2x128_si256(t1, t3, 0x20));
      A[i + 2] = _mm256_xor_si256(A[i + 2], _mm256_permute2x128_si256(t0, t2, 0x31));
      A[i + 3] = _mm256_xor_si256(A[i + 3], _mm256_permute2x128_si256(t1, t3, 0x31));
    }
    for (; i < lanes; ++i) {
      uint64_t w[4];
      for (unsigned j = 0; j < 4; ++j) std::memcpy(&w[j], in[j] + off + 8 * i, 8);
      A[i] = _mm256_xor_si256(A[i], _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w)));
    }
  }

  static JVOP_KECCAK_INLINE void store_block(const vec *A, uint8_t *const out[4], uint64_t off,
                                             unsigned lanes) {
    unsigned i = 0;
    for (; i + 4 <= lanes; i += 4) {
      const __m256i t0 = _mm256_unpacklo_epi64(A[i], A[i + 1]);      // 0.i 0.i+1 2.i 2.i+1
      const __m256i t1 = _mm256_unpackhi_epi64(A[i], A[i + 1]);      // 1.i 1.i+1 3.i 3.i+1
      const __m256i t2 = _mm256_unpacklo_epi64(A[i + 2], A[i + 3]);  // 0.i+2 0.i+3 2.i+2 2.i+3
      const __m256i t3 = _mm256_unpackhi_epi64(A[i + 2], A[i + 3]);
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(out[0] + off + 8 * i),
                          _mm256_permute2x128_si256(t0, t2, 0x20));
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(out[1] + off + 8 * i),
                          _mm256_permute2x128_si256(t1, t3, 0x20));
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(out[2] + off + 8 * i),
                          _mm256_permute2x128_si256(t0, t2, 0x31));
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(out[3] + off + 8 * i),
                          _mm256_permute2x128_si256(t1, t3, 0x31));
    }
    for (; i < lanes; ++i) {
      uint64_t w[4];
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(w), A[i]);
      for (unsigned j = 0; j < 4; ++j) std::memcpy(out[j] + off + 8 * i, &w[j], 8);
    }
  }
};

// wipe clears n bytes at p where the compiler cannot drop the stores (the
// same contract as secure_wipe, kept here so that no inline function shared
// with the default-target sources is compiled for a vector instruction set).
template <class Rows>
void wipe(void *p, size_t n) {
  std::memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

// absorb and squeeze are the path's keccak_absorb_x4_* and
// keccak_squeeze_blocks_x4_* (see x4_path), or their eight-way forms, for
// the rows and ops of Rows.
template <class Rows>
void absorb(typename Rows::state *state, uint32_t rate, const uint8_t *const in[Rows::kWays],
            uint64_t inlen, uint8_t domain) {
  constexpr unsigned W = Rows::kWays;
  typename Rows::vec *const A = reinterpret_cast<typename Rows::vec *>(state->s);
  for (unsigned i = 0; i < 25; ++i) A[i] = Rows::zero();
  if (!valid_rate(rate)) return;
  const unsigned lanes = rate / 8;
  uint64_t off = 0;
  for (; inlen - off >= rate; off += rate) {
    Rows::xor_block(A, in, off, lanes);
    permute<typename Rows::ops>(A);
  }
  // The last, padded blocks (see keccak_absorb).
  const uint64_t rest = inlen - off;
  alignas(64) uint8_t block[W][200] = {};
  const uint8_t *last[W];
  for (unsigned j = 0; j < W; ++j) {
    last[j] = block[j];
    if (rest != 0) std::memcpy(block[j], in[j] + off, rest);
    block[j][rest] = domain;
    block[j][rate - 1] |= 0x80;
  }
  Rows::xor_block(A, last, 0, lanes);
  wipe<Rows>(block, sizeof block);
}

template <class Rows>
void squeeze(uint8_t *const out[Rows::kWays], uint32_t nblocks, typename Rows::state *state,
             uint32_t rate) {
  if (!valid_rate(rate) || nblocks == 0) return;
  const unsigned lanes = rate / 8;
  typename Rows::vec *const A = reinterpret_cast<typename Rows::vec *>(state->s);
  for (uint64_t off = 0; nblocks > 0; --nblocks, off += rate) {
    permute<typename Rows::ops>(A);
    Rows::store_block(A, out, off, lanes);
  }
}

}  // namespace jvop::keccak

#endif  // JVOP_PQ_KECCAK_KECCAK_VEC_SPONGE_H
