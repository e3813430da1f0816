// keccak_x4_sponge.h - the four-way sponge on 256-bit vectors (four states,
// lane i of state j in element j of vector i), written once for the vector
// paths. Included by each vector source after switching its instruction set
// on; every function is a template of the source's ops type, which has
// internal linkage, so no definition is shared between sources built for
// different instruction sets.
#ifndef JVOP_PQ_KECCAK_KECCAK_X4_SPONGE_H
#define JVOP_PQ_KECCAK_KECCAK_X4_SPONGE_H

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "pq/keccak/keccak_internal.h"
#include "pq/keccak/keccak_rounds.h"

namespace jvop::keccak::x4 {

template <class Ops>
JVOP_KECCAK_INLINE void load_state(const keccak_state_x4 *state, __m256i *A) {
  for (unsigned i = 0; i < 25; ++i)
    A[i] = _mm256_load_si256(reinterpret_cast<const __m256i *>(state->s[i]));
}

template <class Ops>
JVOP_KECCAK_INLINE void store_state(const __m256i *A, keccak_state_x4 *state) {
  for (unsigned i = 0; i < 25; ++i)
    _mm256_store_si256(reinterpret_cast<__m256i *>(state->s[i]), A[i]);
}

// xor_block xors lanes 0 .. lanes-1 of block j (at in[j] + off) into state j.
// Groups of four lanes are loaded a row per stream and transposed, so that
// vector i holds lane i of every stream.
template <class Ops>
JVOP_KECCAK_INLINE void xor_block(__m256i *A, const uint8_t *const in[4], uint64_t off,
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

// store_block writes lanes 0 .. lanes-1 of state j to out[j] + off, the
// transposition of xor_block.
template <class Ops>
JVOP_KECCAK_INLINE void store_block(const __m256i *A, uint8_t *const out[4], uint64_t off,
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

// wipe clears n bytes at p where the compiler cannot drop the stores (the
// same contract as secure_wipe, kept here so that no inline function shared
// with the default-target sources is compiled for a vector instruction set).
template <class Ops>
void wipe(void *p, size_t n) {
  std::memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

// absorb and squeeze are keccak_absorb_x4_* and keccak_squeeze_blocks_x4_*
// (see x4_path) for the path of Ops.
template <class Ops>
void absorb(keccak_state_x4 *state, uint32_t rate, const uint8_t *const in[4], uint64_t inlen,
            uint8_t domain) {
  __m256i A[25];
  for (__m256i &a : A) a = _mm256_setzero_si256();
  if (!valid_rate(rate)) {
    store_state<Ops>(A, state);
    return;
  }
  const unsigned lanes = rate / 8;
  uint64_t off = 0;
  for (; inlen - off >= rate; off += rate) {
    xor_block<Ops>(A, in, off, lanes);
    permute<Ops>(A);
  }
  // The last, padded blocks (see keccak_absorb).
  const uint64_t rest = inlen - off;
  alignas(32) uint8_t block[4][200] = {};
  const uint8_t *const last[4] = {block[0], block[1], block[2], block[3]};
  for (unsigned j = 0; j < 4; ++j) {
    if (rest != 0) std::memcpy(block[j], in[j] + off, rest);
    block[j][rest] = domain;
    block[j][rate - 1] |= 0x80;
  }
  xor_block<Ops>(A, last, 0, lanes);
  store_state<Ops>(A, state);
  wipe<Ops>(block, sizeof block);
}

template <class Ops>
void squeeze(uint8_t *const out[4], uint32_t nblocks, keccak_state_x4 *state, uint32_t rate) {
  if (!valid_rate(rate) || nblocks == 0) return;
  const unsigned lanes = rate / 8;
  __m256i A[25];
  load_state<Ops>(state, A);
  for (uint64_t off = 0; nblocks > 0; --nblocks, off += rate) {
    permute<Ops>(A);
    store_block<Ops>(A, out, off, lanes);
  }
  store_state<Ops>(A, state);
}

}  // namespace jvop::keccak::x4

#endif  // JVOP_PQ_KECCAK_KECCAK_X4_SPONGE_H
