// fips202.cc - Keccak-f[1600] and the sponge functions of FIPS 202.
#include "pq/keccak/fips202.h"

#include <cstring>

#include "common/secure_wipe.h"
#include "pq/keccak/keccak_internal.h"
#include "pq/keccak/keccak_rounds.h"

namespace {

using jvop::keccak::kSha3Domain;
using jvop::keccak::kShakeDomain;
using jvop::keccak::load64;
using jvop::keccak::store64;
using jvop::keccak::valid_rate;

// scalar_ops: the rounds on 64-bit integers with lane complementing, which
// saves most of chi's NOTs where the processor has no and-not instruction.
struct this_source;
using scalar_ops = jvop::keccak::int_ops<true, this_source>;

// absorb_blocks xors nblocks whole blocks of lanes lanes each into the state,
// permuting after each. The state stays in the permutation's stored form
// from one block to the next (xoring data commutes with complementing).
template <class Ops>
JVOP_KECCAK_INLINE void absorb_blocks(uint64_t *s, const uint8_t *in, uint64_t nblocks,
                                      uint32_t lanes) {
  jvop::keccak::complement_lanes<Ops>(s);
  for (; nblocks > 0; --nblocks, in += 8 * lanes) {
    for (uint32_t i = 0; i < lanes; ++i) s[i] ^= load64(in + 8 * i);
    jvop::keccak::rounds<Ops>(s);
  }
  jvop::keccak::complement_lanes<Ops>(s);
}

using jvop::keccak::single_path;

constexpr single_path kPortable = {[](uint64_t *s) { jvop::keccak::permute<scalar_ops>(s); },
                                   [](uint64_t *s, const uint8_t *in, uint64_t nblocks,
                                      uint32_t lanes) {
                                     absorb_blocks<scalar_ops>(s, in, nblocks, lanes);
                                   }};

#ifdef JVOP_KECCAK_AVX2
// Processors of the AVX2 path have BMI1's and-not (and BMI2's rotate into
// another register), so lanes need no complementing there: the same rounds,
// compiled for those instructions (no vector code), are about 5 % faster.
using bmi_ops = jvop::keccak::int_ops<false, this_source>;

__attribute__((target("bmi,bmi2"))) void permute_bmi(uint64_t *s) {
  jvop::keccak::permute<bmi_ops>(s);
}

__attribute__((target("bmi,bmi2"))) void absorb_blocks_bmi(uint64_t *s, const uint8_t *in,
                                                           uint64_t nblocks, uint32_t lanes) {
  absorb_blocks<bmi_ops>(s, in, nblocks, lanes);
}

constexpr single_path kBmi = {permute_bmi, absorb_blocks_bmi};
#endif

// The avx512 path runs the BMI form as well. One state held in 512-bit
// vectors (a row of five lanes per register, chi on columns, the rows put
// back together with two-source permutes) came out slower than these rounds
// on the processors of that path: a round there is one chain of dependent
// vector instructions with two or three stages of cross-lane permutes (five
// cycles each, and about two permutes a cycle), while the scalar rounds keep
// every integer unit busy with the 25 independent lanes.

// single is the form of this process, chosen on first use.
const single_path &single() {
  static const single_path &path = jvop::keccak::single_path_for(jvop::pq_isa_active());
  return path;
}

}  // namespace

const single_path &jvop::keccak::single_path_for(jvop::pq_isa isa) {
#ifdef JVOP_KECCAK_AVX2
  if (isa != jvop::pq_isa::portable && jvop::pq_isa_available(jvop::pq_isa::avx2) &&
      __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2")) {
    return kBmi;
  }
#else
  (void)isa;
#endif
  return kPortable;
}

// keccak_f1600 is Keccak-p[1600, 24] (FIPS 202 section 3.3) on the lanes in
// place: the rounds of keccak_rounds.h on 64-bit integers.
void keccak_f1600(keccak_state *state) { single().permute(state->s); }

void keccak_absorb(keccak_state *state, uint32_t rate, const uint8_t *in, uint64_t inlen,
                   uint8_t domain) {
  for (uint64_t &lane : state->s) lane = 0;
  if (!valid_rate(rate)) return;
  const uint32_t lanes = rate / 8;
  if (inlen >= rate) {
    const uint64_t nblocks = inlen / rate;
    single().absorb_blocks(state->s, in, nblocks, lanes);
    in += nblocks * rate;
    inlen -= nblocks * rate;
  }
  // Last block: the remaining bytes, the domain byte (which carries the first
  // bit of the pad10*1 rule, FIPS 202 section 5.1 and B.2), and the final 1 bit.
  // Its whole lanes go in as they are; only the lane with the domain byte is
  // put together byte by byte (the rest of the block is zero).
  const uint32_t whole = static_cast<uint32_t>(inlen / 8), rest = static_cast<uint32_t>(inlen % 8);
  for (uint32_t i = 0; i < whole; ++i) state->s[i] ^= load64(in + 8 * i);
  uint8_t lane[8] = {0};
  if (rest != 0) std::memcpy(lane, in + 8 * whole, rest);
  lane[rest] = domain;
  if (whole == lanes - 1) {
    lane[7] |= 0x80;
  } else {
    state->s[lanes - 1] ^= uint64_t{0x80} << 56;
  }
  state->s[whole] ^= load64(lane);
  jvop::secure_wipe(lane, sizeof lane);
}

void keccak_squeeze_blocks(uint8_t *out, uint32_t nblocks, keccak_state *state, uint32_t rate) {
  if (!valid_rate(rate)) return;
  const uint32_t lanes = rate / 8;
  for (; nblocks > 0; --nblocks) {
    keccak_f1600(state);
    for (uint32_t i = 0; i < lanes; ++i) store64(out + 8 * i, state->s[i]);
    out += rate;
  }
}

void shake128_absorb(keccak_state *state, const uint8_t *in, uint64_t inlen) {
  keccak_absorb(state, kShake128Rate, in, inlen, kShakeDomain);
}

void shake128_squeeze_blocks(uint8_t *out, uint32_t nblocks, keccak_state *state) {
  keccak_squeeze_blocks(out, nblocks, state, kShake128Rate);
}

void shake256_absorb(keccak_state *state, const uint8_t *in, uint64_t inlen) {
  keccak_absorb(state, kShake256Rate, in, inlen, kShakeDomain);
}

void shake256_squeeze_blocks(uint8_t *out, uint32_t nblocks, keccak_state *state) {
  keccak_squeeze_blocks(out, nblocks, state, kShake256Rate);
}

namespace {

// shake squeezes outlen bytes after absorbing the whole input, so out may
// alias in.
void shake(uint32_t rate, uint8_t *out, uint64_t outlen, const uint8_t *in, uint64_t inlen) {
  keccak_state state;
  jvop::wiper<keccak_state> wipe_state(state);
  keccak_absorb(&state, rate, in, inlen, kShakeDomain);
  uint64_t nblocks = outlen / rate;
  // Block counts are 32-bit; a longer output is squeezed in several calls.
  while (nblocks > 0) {
    const uint32_t n = nblocks > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(nblocks);
    keccak_squeeze_blocks(out, n, &state, rate);
    out += static_cast<uint64_t>(n) * rate;
    nblocks -= n;
  }
  const uint64_t rest = outlen % rate;
  if (rest != 0) {
    uint8_t block[200];
    keccak_squeeze_blocks(block, 1, &state, rate);
    std::memcpy(out, block, rest);
    jvop::secure_wipe(block, rate);
  }
}

template <uint32_t kRate, size_t kOutLen>
void sha3(uint8_t *out, const uint8_t *in, uint64_t inlen) {
  keccak_state state;
  uint8_t block[kRate];
  keccak_absorb(&state, kRate, in, inlen, kSha3Domain);
  keccak_squeeze_blocks(block, 1, &state, kRate);
  std::memcpy(out, block, kOutLen);
  jvop::secure_wipe(&state, sizeof state);
  jvop::secure_wipe(block, sizeof block);
}

}  // namespace

void shake128(uint8_t *out, uint64_t outlen, const uint8_t *in, uint64_t inlen) {
  shake(kShake128Rate, out, outlen, in, inlen);
}

void shake256(uint8_t *out, uint64_t outlen, const uint8_t *in, uint64_t inlen) {
  shake(kShake256Rate, out, outlen, in, inlen);
}

void sha3_256(uint8_t out[32], const uint8_t *in, uint64_t inlen) {
  sha3<kSha3_256Rate, 32>(out, in, inlen);
}

void sha3_512(uint8_t out[64], const uint8_t *in, uint64_t inlen) {
  sha3<kSha3_512Rate, 64>(out, in, inlen);
}
