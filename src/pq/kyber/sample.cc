// sample.cc - matrix and noise sampling over four SHAKE streams at a time.
#include "pq/kyber/sample.h"

#include <cstring>

#include "common/secure_wipe.h"
#include "pq/keccak/fips202.h"
#include "pq/keccak/fips202x4.h"

namespace {

constexpr unsigned kLanes = 4;                            // streams per four-way sponge
constexpr unsigned kSeedXY = kKyberSymBytes + 2;          // seed || x || y
constexpr unsigned kSeedNonce = kKyberSymBytes + 1;       // seed || nonce
constexpr unsigned kFirstBytes = kMatrixBlocks * kShake128Rate;

// sample_one fills one entry from a single sponge: a leftover entry costs
// less this way than a four-way pass with three idle streams.
void sample_one(int16_t *out, const uint8_t ext[kSeedXY], const kyber_kernels &kern, uint32_t first_blocks,
                uint8_t *buf) {
  keccak_state state;
  shake128_absorb(&state, ext, kSeedXY);
  shake128_squeeze_blocks(buf, first_blocks, &state);
  unsigned ctr = kern.rej_uniform(out, kKyberN, buf, first_blocks * kShake128Rate);
  while (ctr < kKyberN) {
    shake128_squeeze_blocks(buf, 1, &state);
    ctr += kern.rej_uniform(out + ctr, kKyberN - ctr, buf, kShake128Rate);
  }
}

}  // namespace

void kyber_sample_matrix_entries(int16_t *const *out, const uint8_t (*xy)[2], unsigned count,
                                 const uint8_t seed[kKyberSymBytes], const kyber_kernels &kern,
                                 uint32_t first_blocks) {
  if (first_blocks < 1 || first_blocks > kMatrixBlocks) return;
  alignas(32) uint8_t buf[kLanes][kFirstBytes];
  uint8_t ext[kLanes][kSeedXY];
  for (auto &e : ext) std::memcpy(e, seed, kKyberSymBytes);
  for (unsigned e = 0; e < count; e += kLanes) {
    const unsigned lanes = count - e < kLanes ? count - e : kLanes;
    if (lanes == 1) {
      std::memcpy(ext[0] + kKyberSymBytes, xy[e], 2);
      sample_one(out[e], ext[0], kern, first_blocks, buf[0]);
      continue;
    }
    // Idle streams (lanes < 4) repeat the last entry; their output is dropped.
    for (unsigned n = 0; n < kLanes; ++n) std::memcpy(ext[n] + kKyberSymBytes, xy[e + (n < lanes ? n : lanes - 1)], 2);
    keccak_state_x4 state;
    shake128_absorb_x4(&state, ext[0], ext[1], ext[2], ext[3], kSeedXY);
    shake128_squeeze_blocks_x4(buf[0], buf[1], buf[2], buf[3], first_blocks, &state);
    unsigned ctr[kLanes] = {0, 0, 0, 0};
    bool more = false;
    for (unsigned n = 0; n < lanes; ++n) {
      ctr[n] = kern.rej_uniform(out[e + n], kKyberN, buf[n], first_blocks * kShake128Rate);
      more |= ctr[n] < kKyberN;
    }
    while (more) {
      shake128_squeeze_blocks_x4(buf[0], buf[1], buf[2], buf[3], 1, &state);
      more = false;
      for (unsigned n = 0; n < lanes; ++n) {
        if (ctr[n] < kKyberN) ctr[n] += kern.rej_uniform(out[e + n] + ctr[n], kKyberN - ctr[n], buf[n], kShake128Rate);
        more |= ctr[n] < kKyberN;
      }
    }
  }
}

void kyber_sample_matrix(kyber_spolyvec *a, const uint8_t seed[kKyberSymBytes], bool transposed,
                         const kyber_params &p, const kyber_kernels &kern, uint32_t first_blocks) {
  int16_t *out[kKyberMaxK * kKyberMaxK];
  uint8_t xy[kKyberMaxK * kKyberMaxK][2];
  unsigned n = 0;
  for (uint32_t i = 0; i < p.k; ++i) {
    for (uint32_t j = 0; j < p.k; ++j, ++n) {
      out[n] = a[i].vec[j].coeffs;
      xy[n][0] = static_cast<uint8_t>(transposed ? i : j);
      xy[n][1] = static_cast<uint8_t>(transposed ? j : i);
    }
  }
  kyber_sample_matrix_entries(out, xy, n, seed, kern, first_blocks);
}

void kyber_sample_noise(int16_t *const *out, unsigned count, const uint8_t seed[kKyberSymBytes],
                        uint8_t first_nonce, const kyber_params &p, const kyber_kernels &kern) {
  alignas(32) uint8_t buf[kLanes][kKyberMaxNoiseBytes];
  uint8_t ext[kLanes][kSeedNonce];
  // Both determine the secret noise.
  jvop::wiper<decltype(buf)> wipe_buf(buf);
  jvop::wiper<decltype(ext)> wipe_ext(ext);
  for (auto &e : ext) std::memcpy(e, seed, kKyberSymBytes);
  for (unsigned e = 0; e < count; e += kLanes) {
    const unsigned lanes = count - e < kLanes ? count - e : kLanes;
    for (unsigned n = 0; n < kLanes; ++n) {
      ext[n][kKyberSymBytes] = static_cast<uint8_t>(first_nonce + e + (n < lanes ? n : lanes - 1));
    }
    if (lanes == 1) {
      shake256(buf[0], p.noise_bytes, ext[0], kSeedNonce);
    } else {
      shake256_x4(buf[0], buf[1], buf[2], buf[3], p.noise_bytes, ext[0], ext[1], ext[2], ext[3], kSeedNonce);
    }
    for (unsigned n = 0; n < lanes; ++n) kern.cbd(out[e + n], buf[n], p.eta);
  }
}
