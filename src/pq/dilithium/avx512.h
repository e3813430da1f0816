// avx512.h - the AVX-512 kernel table (x86-64 builds without JVOP_PORTABLE).
//
// It is the AVX2 table with the transforms and the products replaced by
// forms on 512-bit vectors, sixteen coefficients at a time, which perform
// exactly the operations of the portable kernels, so their outputs are the
// same words. kernels_for hands the table out for the avx512 path when the
// processor has it.
#ifndef JVOP_PQ_DILITHIUM_AVX512_H
#define JVOP_PQ_DILITHIUM_AVX512_H

#include "pq/dilithium/avx2.h"
#include "pq/dilithium/kernels.h"

namespace dilithium {
namespace detail {

#ifdef JVOP_DILITHIUM_AVX2
// avx512_kernels returns the table (built once, from kAvx2Kernels).
const Kernels &avx512_kernels();
#endif

}  // namespace detail
}  // namespace dilithium

#endif  // JVOP_PQ_DILITHIUM_AVX512_H
