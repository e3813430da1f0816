// keccak_internal.h - what the Keccak sources share: lane byte order, the
// rate rule, domain bytes, round constants, and the per-path single-state and
// four-way functions (for the dispatch and for tests that compare the paths).
#ifndef JVOP_PQ_KECCAK_KECCAK_INTERNAL_H
#define JVOP_PQ_KECCAK_KECCAK_INTERNAL_H

#include <cstdint>
#include <cstring>

#include "pq/isa.h"
#include "pq/keccak/fips202.h"
#include "pq/keccak/fips202x4.h"

// JVOP_KECCAK_AVX2: the vector forms (AVX2 and AVX-512VL) are built.
#if defined(__x86_64__) && !defined(JVOP_PORTABLE)
#define JVOP_KECCAK_AVX2 1
#endif

namespace jvop::keccak {

// load64 reads a lane: lanes travel little-endian (FIPS 202, section B.1)
// whatever the host order.
inline uint64_t load64(const uint8_t *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

// store64 writes a lane little-endian.
inline void store64(uint8_t *p, uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  std::memcpy(p, &v, 8);
}

// Domain bytes: the suffix bits of FIPS 202 section 6 followed by the first
// bit of the padding, read least significant bit first (Appendix B.2).
inline constexpr uint8_t kSha3Domain = 0x06;   // 01 || 1
inline constexpr uint8_t kShakeDomain = 0x1F;  // 1111 || 1

// valid_rate: a rate is a whole number of lanes, at least one and at most the
// 25 of the state; anything else would run past the state or never end.
constexpr bool valid_rate(uint32_t rate) { return rate != 0 && rate <= 200 && rate % 8 == 0; }

// Round constants of the iota step (FIPS 202, Algorithms 5 and 6): bit
// 2^j - 1 of constant i is rc(j + 7i), where rc is the output of the LFSR
// with feedback polynomial x^8 + x^6 + x^5 + x^4 + 1.
constexpr bool rc_bit(unsigned t) {
  unsigned r = 1;
  for (unsigned i = 0; i < t % 255; ++i) {
    r <<= 1;
    if (r & 0x100) r ^= 0x171;
  }
  return (r & 1) != 0;
}

struct round_constants {
  uint64_t v[24];
};

constexpr round_constants make_round_constants() {
  round_constants c{};
  for (unsigned i = 0; i < 24; ++i) {
    for (unsigned j = 0; j < 7; ++j) {
      if (rc_bit(j + 7 * i)) c.v[i] |= uint64_t{1} << ((1u << j) - 1);
    }
  }
  return c;
}

inline constexpr round_constants kRoundConstants = make_round_constants();
static_assert(kRoundConstants.v[0] == 0x0000000000000001ull);
static_assert(kRoundConstants.v[1] == 0x0000000000008082ull);
static_assert(kRoundConstants.v[23] == 0x8000000080008008ull);

// single_path is one implementation of the single-state permutation (on the
// 25 lanes, lane i = x + 5y) and of the block absorption: absorb_blocks xors
// nblocks whole blocks of lanes lanes each (in bytes, lanes little-endian)
// into the lanes, permuting after each.
struct single_path {
  void (*permute)(uint64_t *s);
  void (*absorb_blocks)(uint64_t *s, const uint8_t *in, uint64_t nblocks, uint32_t lanes);
};

// single_path_for is the single-state implementation of path isa when the
// process can run it, else of the best available narrower one: the portable
// rounds, or the same rounds compiled for BMI1/BMI2 on the avx2 and avx512
// paths where the processor has them (a single state gains nothing from
// vectors on the processors of the avx512 path; see fips202.cc).
const single_path &single_path_for(pq_isa isa);

// x4_path is one implementation of the four-way functions. absorb and
// squeeze take any valid rate and a domain byte (see keccak_absorb); an
// invalid rate clears the state and writes nothing. in[j] and out[j] belong
// to stream j.
struct x4_path {
  void (*permute)(keccak_state_x4 *state);
  void (*absorb)(keccak_state_x4 *state, uint32_t rate, const uint8_t *const in[4], uint64_t inlen,
                 uint8_t domain);
  void (*squeeze)(uint8_t *const out[4], uint32_t nblocks, keccak_state_x4 *state, uint32_t rate);
};

// x4_path_for is the implementation of path isa when the process can run
// it, else of the best available narrower one.
const x4_path &x4_path_for(pq_isa isa);

// The implementations themselves.
void keccak_f1600_x4_portable(keccak_state_x4 *state);
void keccak_absorb_x4_portable(keccak_state_x4 *state, uint32_t rate, const uint8_t *const in[4],
                               uint64_t inlen, uint8_t domain);
void keccak_squeeze_blocks_x4_portable(uint8_t *const out[4], uint32_t nblocks,
                                       keccak_state_x4 *state, uint32_t rate);
#ifdef JVOP_KECCAK_AVX2
void keccak_f1600_x4_avx2(keccak_state_x4 *state);
void keccak_absorb_x4_avx2(keccak_state_x4 *state, uint32_t rate, const uint8_t *const in[4],
                           uint64_t inlen, uint8_t domain);
void keccak_squeeze_blocks_x4_avx2(uint8_t *const out[4], uint32_t nblocks, keccak_state_x4 *state,
                                   uint32_t rate);
void keccak_f1600_x4_avx512(keccak_state_x4 *state);
void keccak_absorb_x4_avx512(keccak_state_x4 *state, uint32_t rate, const uint8_t *const in[4],
                             uint64_t inlen, uint8_t domain);
void keccak_squeeze_blocks_x4_avx512(uint8_t *const out[4], uint32_t nblocks,
                                     keccak_state_x4 *state, uint32_t rate);
#endif

}  // namespace jvop::keccak

#endif  // JVOP_PQ_KECCAK_KECCAK_INTERNAL_H
