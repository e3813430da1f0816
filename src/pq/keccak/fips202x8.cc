// fips202x8.cc - eight SHAKE sponges in step: the form of the paths without
// an eight-way permutation (each half of the states on the path's four-way
// form), the choice of path, and the public functions.
#include "pq/keccak/fips202x8.h"

#include "common/secure_wipe.h"
#include "pq/keccak/fips202x8_paths.h"
#include "pq/keccak/keccak_internal.h"

namespace jvop::keccak {
namespace {

// split and join move states 0 ... 3 and 4 ... 7 to and from two four-way
// states.
void split(const keccak_state_x8 &x8, keccak_state_x4 h[2]) {
  // State 6, for example, is column 2 of h[1]: its lane i moves from x8.s[i][6] to h[1].s[i][2].
  for (unsigned i = 0; i < 25; ++i) {
    for (unsigned j = 0; j < 4; ++j) {
      h[0].s[i][j] = x8.s[i][j];
      h[1].s[i][j] = x8.s[i][4 + j];
    }
  }
}

void join(const keccak_state_x4 h[2], keccak_state_x8 *x8) {
  for (unsigned i = 0; i < 25; ++i) {
    for (unsigned j = 0; j < 4; ++j) {
      x8->s[i][j] = h[0].s[i][j];
      x8->s[i][4 + j] = h[1].s[i][j];
    }
  }
}

// half is the four-way form that path I runs each half on.
template <pq_isa I>
const x4_path &half() {
  static const x4_path &path = x4_path_for(I);
  return path;
}

template <pq_isa I>
void permute_halves(keccak_state_x8 *state) {
  keccak_state_x4 h[2];
  split(*state, h);
  half<I>().permute(&h[0]);
  half<I>().permute(&h[1]);
  join(h, state);
  secure_wipe(h, sizeof h);
}

template <pq_isa I>
void absorb_halves(keccak_state_x8 *state, uint32_t rate, const uint8_t *const in[8],
                   uint64_t inlen, uint8_t domain) {
  // h needs no split beforehand, since the four-way absorb sets every lane of its state.
  // Offsetting in by 4 hands the second half the inputs of states 4 to 7.
  keccak_state_x4 h[2];
  half<I>().absorb(&h[0], rate, in, inlen, domain);
  half<I>().absorb(&h[1], rate, in + 4, inlen, domain);
  join(h, state);
  secure_wipe(h, sizeof h);
}

template <pq_isa I>
void squeeze_halves(uint8_t *const out[8], uint32_t nblocks, keccak_state_x8 *state,
                    uint32_t rate) {
  // With nothing to write, returning here leaves the states as they are and saves the copying both
  // ways.
  if (!valid_rate(rate) || nblocks == 0) return;
  keccak_state_x4 h[2];
  split(*state, h);
  half<I>().squeeze(out, nblocks, &h[0], rate);
  half<I>().squeeze(out + 4, nblocks, &h[1], rate);
  // Puts the advanced halves back, so that the next squeeze continues each stream.
  join(h, state);
  secure_wipe(h, sizeof h);
}

// Feeds 25 ready-made lanes to each state with a non-null words[j]; a null entry leaves its state
// alone even when its replace bit is set. One state can thus begin a new sponge while the others
// go on.
void load_portable(keccak_state_x8 *state, const uint64_t *const words[8], unsigned replace) {
  for (unsigned j = 0; j < 8; ++j) {
    if (words[j] == nullptr) continue;
    // The mask picks overwrite or XOR without a branch in the lane loop: keep is 0 for a set bit
    // and all ones otherwise. With replace = 5, states 0 and 2 are overwritten and the others
    // XORed.
    const uint64_t keep = (replace >> j) & 1 ? 0 : ~uint64_t{0};
    for (unsigned i = 0; i < 25; ++i) state->s[i][j] = (state->s[i][j] & keep) ^ words[j][i];
  }
}

// One constant table per path. The load entry is shared, because it works on the interleaved words
// directly and needs no four-way form.
template <pq_isa I>
constexpr x8_path halves_path = {permute_halves<I>, absorb_halves<I>, squeeze_halves<I>,
                                 load_portable};

}  // namespace

// Only the avx512 path has its own eight-way functions. An avx512 request that cannot be met falls
// to the AVX2 halves if those can run, and otherwise to the portable ones.
const x8_path &x8_path_for(pq_isa isa) {
#ifdef JVOP_KECCAK_AVX2
  static constexpr x8_path kAvx512 = {keccak_f1600_x8_avx512, keccak_absorb_x8_avx512,
                                      keccak_squeeze_blocks_x8_avx512, keccak_load_x8_avx512};
  if (isa == pq_isa::avx512 && pq_isa_available(pq_isa::avx512)) return kAvx512;
  if (isa != pq_isa::portable && pq_isa_available(pq_isa::avx2)) {
    return halves_path<pq_isa::avx2>;
  }
#else
  (void)isa;
#endif
  return halves_path<pq_isa::portable>;
}

namespace {

// active is the path of this process, looked up on first use.
const x8_path &active() {
  // Fixed at the first call for the life of the process, so all the public functions below use the
  // same table.
  static const x8_path &path = x8_path_for(pq_isa_active());
  return path;
}

}  // namespace
}  // namespace jvop::keccak

using jvop::keccak::active;

void keccak_f1600_x8(keccak_state_x8 *state) { active().permute(state); }

// Any earlier contents of the state are discarded, so a state can be reused for new inputs without
// clearing it.
void shake128_absorb_x8(keccak_state_x8 *state, const uint8_t *const in[8], uint64_t inlen) {
  active().absorb(state, kShake128Rate, in, inlen, jvop::keccak::kShakeDomain);
}

void shake128_squeeze_blocks_x8(uint8_t *const out[8], uint32_t nblocks, keccak_state_x8 *state) {
  active().squeeze(out, nblocks, state, kShake128Rate);
}

void shake256_absorb_x8(keccak_state_x8 *state, const uint8_t *const in[8], uint64_t inlen) {
  active().absorb(state, kShake256Rate, in, inlen, jvop::keccak::kShakeDomain);
}

void shake256_squeeze_blocks_x8(uint8_t *const out[8], uint32_t nblocks, keccak_state_x8 *state) {
  active().squeeze(out, nblocks, state, kShake256Rate);
}

void keccak_load_x8(keccak_state_x8 *state, const uint64_t *const words[8], unsigned replace) {
  active().load(state, words, replace);
}
