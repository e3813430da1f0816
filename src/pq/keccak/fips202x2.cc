// fips202x2.cc - two SHAKE sponges in step, each lane of the two states in
// one 128-bit vector where the host has SSE2 (and the build allows SIMD),
// else two single permutations.
#include <cstring>

#include "common/secure_wipe.h"
#include "pq/keccak/fips202.h"
#include "pq/keccak/keccak_internal.h"
#include "pq/keccak/keccak_rounds.h"

#if defined(__SSE2__) && !defined(JVOP_PORTABLE)
// Only keccak_f1600_x2 and its helpers depend on this switch. Both forms keep the layout
// s[lane][state], so absorbing and squeezing are the same code either way.
#define JVOP_KECCAK_X2_VECTOR 1
#endif

using jvop::keccak::kShakeDomain;
using jvop::keccak::load64;
using jvop::keccak::store64;
using jvop::keccak::valid_rate;

namespace {

#ifdef JVOP_KECCAK_X2_VECTOR
// The GNU vector extension keeps the code independent of the target.
typedef uint64_t Lane2 __attribute__((vector_size(16)));

// The element operations that permute is built from; each one acts on the same lane of both states
// at once.
struct x2_ops {
  static constexpr bool kComplement = false;
  template <unsigned N>
  static JVOP_KECCAK_INLINE Lane2 rol(Lane2 x) {
    // A rotation by zero needs its own branch, since the general form would shift right by 64, the
    // full element width.
    if constexpr (N == 0) {
      return x;
    } else {
      return (x << N) | (x >> (64 - N));
    }
  }
  static JVOP_KECCAK_INLINE Lane2 andn(Lane2 a, Lane2 b) { return ~a & b; }
  // The scalar c is spread over both elements, so both states get the same round constant.
  static JVOP_KECCAK_INLINE Lane2 xor_rc(Lane2 x, uint64_t c) { return x ^ c; }
};
#endif

}  // namespace

void keccak_f1600_x2(keccak_state_x2 *state) {
#ifdef JVOP_KECCAK_X2_VECTOR
  Lane2 lanes[25];
  // Copies 25 pairs, 400 bytes, so that s[i][0] and s[i][1] become the two elements of lanes[i].
  // Going through memcpy asks nothing of the state's alignment.
  std::memcpy(lanes, state->s, sizeof lanes);
  jvop::keccak::permute<x2_ops>(lanes);
  std::memcpy(state->s, lanes, sizeof lanes);
  // The local copy holds the complete permuted states, from which later output could be computed,
  // so it must not stay on the stack.
  jvop::secure_wipe(lanes, sizeof lanes);
#else
  keccak_state a, b;
  for (int i = 0; i < 25; ++i) {
    a.s[i] = state->s[i][0];
    b.s[i] = state->s[i][1];
  }
  keccak_f1600(&a);
  keccak_f1600(&b);
  for (int i = 0; i < 25; ++i) {
    state->s[i][0] = a.s[i];
    state->s[i][1] = b.s[i];
  }
  jvop::secure_wipe(&a, sizeof a);
  jvop::secure_wipe(&b, sizeof b);
#endif
}

// Both inputs share one length, so their blocks and padding fall at the same offsets and one
// permutation serves both.
void keccak_absorb_x2(keccak_state_x2 *state, uint32_t rate, const uint8_t *in0,
                      const uint8_t *in1, uint64_t inlen, uint8_t domain) {
  // Clearing comes before the rate check, so a rejected rate leaves a zero state rather than the
  // old one.
  std::memset(state->s, 0, sizeof state->s);
  if (!valid_rate(rate)) return;
  const uint32_t lanes = rate / 8;
  // An input that is an exact multiple of the rate is used up here, leaving a last block of
  // padding alone. With rate 168 and inlen 336, two blocks are permuted and the domain byte then
  // goes to offset 0.
  while (inlen >= rate) {
    for (uint32_t i = 0; i < lanes; ++i) {
      state->s[i][0] ^= load64(in0 + 8 * i);
      state->s[i][1] ^= load64(in1 + 8 * i);
    }
    keccak_f1600_x2(state);
    in0 += rate;
    in1 += rate;
    inlen -= rate;
  }
  uint8_t block[2][200] = {};
  // An empty input may come with a null pointer, which memcpy does not accept even for zero bytes.
  if (inlen != 0) {
    std::memcpy(block[0], in0, inlen);
    std::memcpy(block[1], in1, inlen);
  }
  for (auto &b : block) {
    b[inlen] = domain;
    // The OR matters when inlen is rate - 1: both padding marks then share one byte, and 0x1F
    // becomes 0x9F.
    b[rate - 1] |= 0x80;
  }
  for (uint32_t i = 0; i < lanes; ++i) {
    state->s[i][0] ^= load64(block[0] + 8 * i);
    state->s[i][1] ^= load64(block[1] + 8 * i);
  }
  jvop::secure_wipe(block, sizeof block);
}

void keccak_squeeze_blocks_x2(uint8_t *out0, uint8_t *out1, uint32_t nblocks,
                              keccak_state_x2 *state, uint32_t rate) {
  if (!valid_rate(rate)) return;
  const uint32_t lanes = rate / 8;
  for (; nblocks > 0; --nblocks) {
    // Permuting before reading completes the last block left by keccak_absorb_x2 and lets a later
    // call continue the stream.
    keccak_f1600_x2(state);
    for (uint32_t i = 0; i < lanes; ++i) {
      store64(out0 + 8 * i, state->s[i][0]);
      store64(out1 + 8 * i, state->s[i][1]);
    }
    out0 += rate;
    out1 += rate;
  }
}

void shake128_absorb_x2(keccak_state_x2 *state, const uint8_t *in0, const uint8_t *in1,
                        uint64_t inlen) {
  keccak_absorb_x2(state, kShake128Rate, in0, in1, inlen, kShakeDomain);
}

void shake128_squeeze_blocks_x2(uint8_t *out0, uint8_t *out1, uint32_t nblocks,
                                keccak_state_x2 *state) {
  keccak_squeeze_blocks_x2(out0, out1, nblocks, state, kShake128Rate);
}

void shake256_x2(uint8_t *out0, uint8_t *out1, uint64_t outlen, const uint8_t *in0,
                 const uint8_t *in1, uint64_t inlen) {
  keccak_state_x2 state;
  jvop::wiper<keccak_state_x2> wipe_state(state);
  keccak_absorb_x2(&state, kShake256Rate, in0, in1, inlen, kShakeDomain);
  uint64_t nblocks = outlen / kShake256Rate;
  while (nblocks > 0) {
    const uint32_t n = nblocks > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(nblocks);
    keccak_squeeze_blocks_x2(out0, out1, n, &state, kShake256Rate);
    out0 += static_cast<uint64_t>(n) * kShake256Rate;
    out1 += static_cast<uint64_t>(n) * kShake256Rate;
    nblocks -= n;
  }
  const uint64_t rest = outlen % kShake256Rate;
  if (rest != 0) {
    // Squeezing writes whole blocks, so a short tail goes through a local block. For outlen 300,
    // two blocks give 272 bytes and 28 are copied from a third.
    uint8_t block[2][kShake256Rate];
    jvop::wiper<decltype(block)> wipe_block(block);
    keccak_squeeze_blocks_x2(block[0], block[1], 1, &state, kShake256Rate);
    std::memcpy(out0, block[0], rest);
    std::memcpy(out1, block[1], rest);
  }
}
