// kernels.cc - the choice of kernel table, once per process.
#include "pq/kyber/kernels.h"

const kyber_kernels *kyber_kernels_for(jvop::pq_isa isa) {
  if (isa == jvop::pq_isa::portable) return &kyber_kernels_portable;
  if (!jvop::pq_isa_available(isa)) return nullptr;
  // avx512 has no kernels of its own: its processors run the AVX2 ones.
  const kyber_kernels *avx2 = kyber_kernels_avx2_table();
  return avx2 != nullptr ? avx2 : &kyber_kernels_portable;
}

const kyber_kernels &kyber_kernels_active() {
  static const kyber_kernels *const table = kyber_kernels_for(jvop::pq_isa_active());
  return *table;
}
