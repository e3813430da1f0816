// avx2.h - the AVX2 kernel table (x86-64 builds without JVOP_PORTABLE).
//
// Its kernels perform exactly the operations of the portable ones, eight
// coefficients at a time, so their outputs are the same words. kernels_for
// hands the table out when the processor has AVX2.
#ifndef JVOP_PQ_DILITHIUM_AVX2_H
#define JVOP_PQ_DILITHIUM_AVX2_H

#include "pq/dilithium/kernels.h"

#if defined(__x86_64__) && !defined(JVOP_PORTABLE)
#define JVOP_DILITHIUM_AVX2 1
#endif

namespace dilithium {
namespace detail {

#ifdef JVOP_DILITHIUM_AVX2
extern const Kernels kAvx2Kernels;
#endif

}  // namespace detail
}  // namespace dilithium

#endif  // JVOP_PQ_DILITHIUM_AVX2_H
