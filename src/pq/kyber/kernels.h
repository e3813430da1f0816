// kernels.h - the hot arithmetic of the KEM behind one table per
// instruction-set path.
//
// The KEM works on signed 16-bit coefficients with Montgomery radix 2^16, so
// that sixteen of them fill a 256-bit vector. Every value is a residue modulo
// q; which representative a kernel returns is part of its contract (the
// ranges below), and every path returns the very same words as the portable
// one, so the paths are interchangeable word for word. Only the byte
// encodings (and so every byte the KEM produces) are fixed from outside; the
// representatives are ours.
#ifndef JVOP_PQ_KYBER_KERNELS_H
#define JVOP_PQ_KYBER_KERNELS_H

#include <cstdint>

#include "pq/isa.h"
#include "pq/keccak/fips202x4.h"
#include "pq/keccak/fips202x5.h"
#include "pq/keccak/fips202x8.h"
#include "pq/kyber/params.h"

// kyber_spoly holds 256 signed coefficients; coefficient j belongs to X^j or
// is output j of the transform, in the order of kyber_ntt. No alignment is
// required (the vector paths load and store unaligned): key generation's
// matrix comes from calloc.
struct kyber_spoly {
  int16_t coeffs[kKyberN];
};

struct kyber_spolyvec {
  kyber_spoly vec[kKyberMaxK];
};

using kyber_rej_uniform_fn = unsigned (*)(int16_t *r, unsigned len, const uint8_t *buf,
                                          unsigned buflen);
using kyber_cbd_fn = void (*)(int16_t r[kKyberN], const uint8_t *buf, uint32_t eta);

// kyber_kernels is one path's set of kernels. Ranges are of the signed
// values; "centred" means in [-3840, 3840], "canonical" in [0, 7680].
struct kyber_kernels {
  // ntt: in place, the evaluation at the odd powers of g in bit-reversed
  // order (as kyber_ntt, modulo q). Inputs in [-8192, 8192]; outputs centred.
  void (*ntt)(int16_t p[kKyberN]);
  // invntt: in place, the inverse of ntt times 2^16 (which undoes the 2^-16
  // of basemul_acc). Inputs centred; outputs in [-5120, 5120].
  void (*invntt)(int16_t p[kKyberN]);
  // basemul_acc: r_j = sum over i < k of a_i[j] * b_i[j] * 2^-16, centred.
  // Needs |a_i[j]| <= 8192 and |b_i[j]| <= 7680; k is 1 ... 4.
  void (*basemul_acc)(int16_t r[kKyberN], const kyber_spoly *a, const kyber_spoly *b, uint32_t k);
  // Encodings of kyber_poly_compress and friends; the encoders take any
  // 16-bit input and encode its canonical value.
  void (*compress11)(uint8_t out[kKyberPolyVecCompressedBytes], const int16_t a[kKyberN]);
  void (*decompress11)(int16_t r[kKyberN],
                       const uint8_t in[kKyberPolyVecCompressedBytes]);  // canonical
  void (*compress3)(uint8_t out[kKyberPolyCompressedBytes], const int16_t a[kKyberN]);
  void (*decompress3)(int16_t r[kKyberN],
                      const uint8_t in[kKyberPolyCompressedBytes]);  // canonical
  void (*tobytes)(uint8_t out[kKyberPolyBytes], const int16_t a[kKyberN]);
  void (*frombytes)(int16_t r[kKyberN], const uint8_t in[kKyberPolyBytes]);  // fields as they are
  void (*frommsg)(int16_t r[kKyberN], const uint8_t msg[kKyberSymBytes]);    // 0 or 3841
  void (*tomsg)(uint8_t msg[kKyberSymBytes], const int16_t a[kKyberN]);
  // rej_uniform reads buflen bytes (even) of buf as little-endian 16-bit
  // candidates, keeps the low 13 bits, and writes those below q to r in
  // order until len values are written; returns how many it wrote, n. The
  // words r[n ... len) may be overwritten, nothing at r[len] or beyond.
  // Public data only: it branches on the candidates.
  kyber_rej_uniform_fn rej_uniform;
  // cbd: the centred binomial sample a - b of kyber_cbd (without its + q)
  // from 64 * eta bytes, eta = 3, 4 or 5 (the caller's parameter set).
  kyber_cbd_fn cbd;
  // x4_load changes the four-way Keccak state between permutations, all
  // lanes in one pass (so a vector path writes whole rows, which the
  // permutation's vector loads read back without a stall): for each lane l
  // with words[l] set, its 25 words are xored into lane l, or replace it when
  // bit l of replace is set. Lanes without words stay as they are.
  void (*x4_load)(keccak_state_x4 *s, const uint64_t *const words[4], unsigned replace);
  // x8_load: the same on the eight-way state (keccak_load_x8) on a path with
  // an eight-way permutation (avx512), whose sampling then runs eight lanes;
  // null on the others, which run four.
  void (*x8_load)(keccak_state_x8 *s, const uint64_t *const words[8], unsigned replace) = nullptr;
  // x5_squeeze: the five-way squeeze (x5_path's) on the avx2 path, whose
  // sampling then runs five lanes, four of them loaded by x4_load; null on
  // the others.
  void (*x5_squeeze)(uint8_t *const out[5], uint32_t nblocks, keccak_state_x5 *s,
                     uint32_t rate) = nullptr;
};

// kyber_kernels_active is the table of this process's path (pq_isa_active()).
const kyber_kernels &kyber_kernels_active();

// kyber_kernels_for is the table of a path, or null when the path is not
// available in this build or on this processor. The avx2 path's table is
// the AVX2 one with the five-way squeeze where the processor has its form.
// The avx512 path has little arithmetic of its own: its table is the AVX2
// one with the eight-way load and, where the processor has them,
// kyber_rej_uniform_avx512 and kyber_cbd_avx512.
const kyber_kernels *kyber_kernels_for(jvop::pq_isa isa);

// kyber_kernels_portable is the plain C++ table, the reference for the
// others; kyber_kernels_avx2_table returns the AVX2 one, or null in a build
// without SIMD code (JVOP_PORTABLE, or not x86-64). Whether the processor
// can run it is kyber_kernels_for's question.
extern const kyber_kernels kyber_kernels_portable;
const kyber_kernels *kyber_kernels_avx2_table();

// kyber_rej_uniform_avx512 is rej_uniform on 512-bit vectors, or null in a
// build without SIMD code or on a processor without AVX-512BW and VBMI2.
kyber_rej_uniform_fn kyber_rej_uniform_avx512();

// kyber_cbd_avx512 is cbd on 512-bit vectors, or null in a build without
// SIMD code or on a processor without AVX-512BW and VBMI.
kyber_cbd_fn kyber_cbd_avx512();

#endif  // JVOP_PQ_KYBER_KERNELS_H
