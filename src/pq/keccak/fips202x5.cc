// fips202x5.cc - five Keccak states in step: the portable form (the
// portable four-way functions beside the single-state ones) and the choice
// of path.
#include "pq/keccak/fips202x5.h"

#include "pq/keccak/keccak_internal.h"

namespace jvop::keccak {

void keccak_f1600_x5_portable(keccak_state_x5 *state) {
  keccak_f1600_x4_portable(&state->v);
  keccak_f1600(&state->one);
}

void keccak_squeeze_blocks_x5_portable(uint8_t *const out[5], uint32_t nblocks,
                                       keccak_state_x5 *state, uint32_t rate) {
  if (!valid_rate(rate) || nblocks == 0) return;
  keccak_squeeze_blocks_x4_portable(out, nblocks, &state->v, rate);
  keccak_squeeze_blocks(out[4], nblocks, &state->one, rate);
}

const x5_path &x5_path_for(pq_isa isa) {
  static constexpr x5_path kPortable = {keccak_f1600_x5_portable,
                                        keccak_squeeze_blocks_x5_portable};
#ifdef JVOP_KECCAK_AVX2
  static constexpr x5_path kAvx2 = {keccak_f1600_x5_avx2, keccak_squeeze_blocks_x5_avx2};
  if (isa != pq_isa::portable && pq_isa_available(pq_isa::avx2) && __builtin_cpu_supports("bmi") &&
      __builtin_cpu_supports("bmi2")) {
    return kAvx2;
  }
#else
  (void)isa;
#endif
  return kPortable;
}

}  // namespace jvop::keccak
