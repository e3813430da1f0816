// kernels.cc - the choice of kernel table, once per process.
#include "pq/kyber/kernels.h"

#include "pq/keccak/fips202x5.h"
#include "pq/keccak/fips202x8_paths.h"

const kyber_kernels *kyber_kernels_for(jvop::pq_isa isa) {
  if (isa == jvop::pq_isa::portable) return &kyber_kernels_portable;
  if (!jvop::pq_isa_available(isa)) return nullptr;
  // avx512 has little arithmetic of its own: its processors run the AVX2
  // one, with the eight-way Keccak state for the sampling and, where they
  // can, the 512-bit rejection and binomial sampling.
  const kyber_kernels *avx2 = kyber_kernels_avx2_table();
  if (avx2 == nullptr) return &kyber_kernels_portable;
  if (isa != jvop::pq_isa::avx512) {
    // The avx2 path runs five lanes: the fifth costs little beside the four
    // (fips202x5.h). Where the processor lacks the five-way form (no BMI),
    // four.
    static const kyber_kernels five = [avx2] {
      kyber_kernels k = *avx2;
      const jvop::keccak::x5_path &x5 = jvop::keccak::x5_path_for(jvop::pq_isa::avx2);
      if (x5.squeeze != jvop::keccak::keccak_squeeze_blocks_x5_portable) k.x5_squeeze = x5.squeeze;
      return k;
    }();
    return &five;
  }
  static const kyber_kernels avx512 = [avx2] {
    kyber_kernels k = *avx2;
    k.x8_load = jvop::keccak::x8_path_for(jvop::pq_isa::avx512).load;
    if (const kyber_rej_uniform_fn rej = kyber_rej_uniform_avx512()) k.rej_uniform = rej;
    if (const kyber_cbd_fn cbd = kyber_cbd_avx512()) k.cbd = cbd;
    return k;
  }();
  return &avx512;
}

const kyber_kernels &kyber_kernels_active() {
  static const kyber_kernels *const table = kyber_kernels_for(jvop::pq_isa_active());
  return *table;
}
