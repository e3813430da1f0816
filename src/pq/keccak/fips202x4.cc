// fips202x4.cc - four SHAKE sponges in step: the portable form (four single
// permutations), the choice of path, and the public functions.
#include "pq/keccak/fips202x4.h"

#include "common/secure_wipe.h"
#include "pq/keccak/keccak_internal.h"

namespace jvop::keccak {
namespace {

// split and join move state j of the interleaved form to and from a single
// state.
void split(const keccak_state_x4 &x4, unsigned j, keccak_state *one) {
  // The lanes of one state lie four words apart in the interleaved form, so they are gathered one
  // by one.
  for (unsigned i = 0; i < 25; ++i) one->s[i] = x4.s[i][j];
}

void join(const keccak_state &one, unsigned j, keccak_state_x4 *x4) {
  for (unsigned i = 0; i < 25; ++i) x4->s[i][j] = one.s[i];
}

}  // namespace

// One temporary serves all four states in turn. Each split overwrites all 25 lanes, so a single
// wipe after the loop is enough.
void keccak_f1600_x4_portable(keccak_state_x4 *state) {
  keccak_state one;
  for (unsigned j = 0; j < 4; ++j) {
    split(*state, j, &one);
    keccak_f1600(&one);
    join(one, j, state);
  }
  secure_wipe(&one, sizeof one);
}

// There is no split here because keccak_absorb clears its state first, so the old contents of
// *state are dropped. With an invalid rate each single state comes back zero, and join writes
// those zeros to all four states.
void keccak_absorb_x4_portable(keccak_state_x4 *state, uint32_t rate, const uint8_t *const in[4],
                               uint64_t inlen, uint8_t domain) {
  keccak_state one;
  for (unsigned j = 0; j < 4; ++j) {
    keccak_absorb(&one, rate, in[j], inlen, domain);
    join(one, j, state);
  }
  secure_wipe(&one, sizeof one);
}

void keccak_squeeze_blocks_x4_portable(uint8_t *const out[4], uint32_t nblocks,
                                       keccak_state_x4 *state, uint32_t rate) {
  if (!valid_rate(rate)) return;
  keccak_state one;
  for (unsigned j = 0; j < 4; ++j) {
    split(*state, j, &one);
    // All blocks of one stream are written before the next stream starts; the streams are
    // independent, so the bytes are the same as in step. The join that follows stores the advanced
    // state, without which the next call would repeat these blocks.
    keccak_squeeze_blocks(out[j], nblocks, &one, rate);
    join(one, j, state);
  }
  secure_wipe(&one, sizeof one);
}

// Treats isa as the highest path wanted and steps down to what can run: a request for avx512 where
// only AVX2 is available gives kAvx2. The tables are static, so callers may keep the returned
// reference.
const x4_path &x4_path_for(pq_isa isa) {
  static constexpr x4_path kPortable = {keccak_f1600_x4_portable, keccak_absorb_x4_portable,
                                        keccak_squeeze_blocks_x4_portable};
#ifdef JVOP_KECCAK_AVX2
  static constexpr x4_path kAvx2 = {keccak_f1600_x4_avx2, keccak_absorb_x4_avx2,
                                    keccak_squeeze_blocks_x4_avx2};
  static constexpr x4_path kAvx512 = {keccak_f1600_x4_avx512, keccak_absorb_x4_avx512,
                                      keccak_squeeze_blocks_x4_avx512};
  if (isa == pq_isa::avx512 && pq_isa_available(pq_isa::avx512)) return kAvx512;
  // Testing for "not portable" rather than for avx2 is what lets an avx512 request that failed the
  // line above land here.
  if (isa != pq_isa::portable && pq_isa_available(pq_isa::avx2)) return kAvx2;
#else
  (void)isa;
#endif
  return kPortable;
}

namespace {

// active is the path of this process, looked up on first use.
const x4_path &active() {
  // The static is initialised once, even with several threads calling at the same time. A later
  // change in what pq_isa_active returns would not move the process to another path.
  static const x4_path &path = x4_path_for(pq_isa_active());
  return path;
}

void absorb(keccak_state_x4 *state, uint32_t rate, const uint8_t *in0, const uint8_t *in1,
            const uint8_t *in2, const uint8_t *in3, uint64_t inlen) {
  // Gathers the separate pointers into the array form the path functions take. The domain byte is
  // fixed here, so this helper serves SHAKE only.
  const uint8_t *const in[4] = {in0, in1, in2, in3};
  active().absorb(state, rate, in, inlen, kShakeDomain);
}

void squeeze(uint8_t *out0, uint8_t *out1, uint8_t *out2, uint8_t *out3, uint32_t nblocks,
             keccak_state_x4 *state, uint32_t rate) {
  uint8_t *const out[4] = {out0, out1, out2, out3};
  active().squeeze(out, nblocks, state, rate);
}

}  // namespace
}  // namespace jvop::keccak

using jvop::keccak::absorb;
using jvop::keccak::squeeze;

void keccak_f1600_x4(keccak_state_x4 *state) { jvop::keccak::active().permute(state); }

void shake128_absorb_x4(keccak_state_x4 *state, const uint8_t *in0, const uint8_t *in1,
                        const uint8_t *in2, const uint8_t *in3, uint64_t inlen) {
  absorb(state, kShake128Rate, in0, in1, in2, in3, inlen);
}

void shake128_squeeze_blocks_x4(uint8_t *out0, uint8_t *out1, uint8_t *out2, uint8_t *out3,
                                uint32_t nblocks, keccak_state_x4 *state) {
  squeeze(out0, out1, out2, out3, nblocks, state, kShake128Rate);
}

void shake256_absorb_x4(keccak_state_x4 *state, const uint8_t *in0, const uint8_t *in1,
                        const uint8_t *in2, const uint8_t *in3, uint64_t inlen) {
  absorb(state, kShake256Rate, in0, in1, in2, in3, inlen);
}

void shake256_squeeze_blocks_x4(uint8_t *out0, uint8_t *out1, uint8_t *out2, uint8_t *out3,
                                uint32_t nblocks, keccak_state_x4 *state) {
  squeeze(out0, out1, out2, out3, nblocks, state, kShake256Rate);
}

void shake256_x4(uint8_t *out0, uint8_t *out1, uint8_t *out2, uint8_t *out3, uint64_t outlen,
                 const uint8_t *in0, const uint8_t *in1, const uint8_t *in2, const uint8_t *in3,
                 uint64_t inlen) {
  constexpr uint32_t kRate = kShake256Rate;
  keccak_state_x4 state;
  // Wipes the state when the function is left, after the last squeeze has used it.
  jvop::wiper<keccak_state_x4> wipe_state(state);
  absorb(&state, kRate, in0, in1, in2, in3, inlen);
  uint8_t *out[4] = {out0, out1, out2, out3};
  // Block counts are 32-bit; a longer output is squeezed in several calls.
  for (uint64_t nblocks = outlen / kRate; nblocks > 0;) {
    const uint32_t n = nblocks > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(nblocks);
    squeeze(out[0], out[1], out[2], out[3], n, &state, kRate);
    // o is a reference, so the entries of out themselves advance, and the tail copy below starts
    // after the whole blocks. The count is widened before multiplying because n * 136 would wrap
    // in 32 bits from n = 31580642 on.
    for (uint8_t *&o : out) o += static_cast<uint64_t>(n) * kRate;
    nblocks -= n;
  }
  const uint64_t rest = outlen % kRate;
  if (rest != 0) {
    // The tail is squeezed into full-size local blocks so that nothing is written past outlen. For
    // outlen 32 the loop above does not run, and the first 32 bytes of one block are copied to
    // each output.
    uint8_t block[4][kRate];
    jvop::wiper<decltype(block)> wipe_block(block);
    squeeze(block[0], block[1], block[2], block[3], 1, &state, kRate);
    for (unsigned j = 0; j < 4; ++j) std::memcpy(out[j], block[j], rest);
  }
}
