// kernels_avx2.cc - the AVX2 kernels.
#include "pq/kyber/kernels.h"

const kyber_kernels *kyber_kernels_avx2_table() { return nullptr; }
