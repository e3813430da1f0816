// avx2.h - AVX2 forms of the transform and the pointwise products (x86-64).
//
// They perform exactly the operations of the portable code, eight
// coefficients at a time, so their outputs are the same words. The portable
// functions switch to them at run time when the processor has AVX2.
#ifndef JVOP_PQ_DILITHIUM_AVX2_H
#define JVOP_PQ_DILITHIUM_AVX2_H

#include <cstdint>

#include "pq/dilithium/params.h"

// Building with -DJVOP_DILITHIUM_PORTABLE leaves the AVX2 forms out.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(JVOP_DILITHIUM_PORTABLE)
#define JVOP_DILITHIUM_AVX2 1
#endif

namespace dilithium {
namespace detail {

#ifdef JVOP_DILITHIUM_AVX2
// have_avx2 reports whether the processor runs the AVX2 forms; the answer is
// looked up once.
bool have_avx2();

void ntt_avx2(uint32_t p[kN]);
void invntt_avx2(uint32_t p[kN]);
// c[i] = montgomery_reduce(a[i] * b[i]).
void pointwise_avx2(uint32_t c[kN], const uint32_t a[kN], const uint32_t b[kN]);
// w[j] = reduce_partial(sum over i < count of montgomery_reduce(u_i[j] v_i[j]))
// for polynomials spaced kN words apart.
void pointwise_acc_avx2(uint32_t w[kN], const uint32_t *u, const uint32_t *v,
                        uint32_t count);
#else
inline bool have_avx2() { return false; }
#endif

// The portable transforms, also reachable when AVX2 is present (for tests).
void ntt_portable(uint32_t p[kN]);
void invntt_portable(uint32_t p[kN]);

}  // namespace detail
}  // namespace dilithium

#endif  // JVOP_PQ_DILITHIUM_AVX2_H
