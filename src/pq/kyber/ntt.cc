// ntt.cc - forward and inverse transform and their constant tables.
#include "pq/kyber/ntt.h"

#include <cstddef>

#include "pq/kyber/params.h"
#include "pq/kyber/reduce.h"

namespace {

constexpr uint32_t kGenerator = 62;  // smallest element of order 512 mod q
constexpr uint32_t kMont = (1u << kKyberMontBits) % kKyberQ;  // 2^18 mod q = 990
constexpr uint32_t kFourQ = 4 * kKyberQ;                      // 30724

constexpr uint32_t pow_mod(uint32_t b, uint32_t e) {
  uint32_t r = 1;
  b %= kKyberQ;
  while (e != 0) {
    if (e & 1) r = r * b % kKyberQ;
    b = b * b % kKyberQ;
    e >>= 1;
  }
  return r;
}

constexpr uint32_t inverse(uint32_t a) { return pow_mod(a, kKyberQ - 2); }  // q is prime

constexpr uint32_t brv8(uint32_t i) {
  uint32_t r = 0;
  for (int b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
  return r;
}

static_assert(pow_mod(kGenerator, 256) == kKyberQ - 1);  // order exactly 512

template <size_t kN>
using Table = std::array<uint16_t, kN>;

constexpr Table<256> make_zetas() {
  Table<256> t{};
  for (uint32_t i = 0; i < 256; ++i) t[i] = static_cast<uint16_t>(pow_mod(kGenerator, brv8(i)) * kMont % kKyberQ);
  return t;
}

constexpr Table<128> make_omegas_inv() {
  Table<128> t{};
  const uint32_t ginv = inverse(kGenerator);
  for (uint32_t j = 0; j < 128; ++j) t[j] = static_cast<uint16_t>(pow_mod(ginv, 2 * brv8(2 * j)) * kMont % kKyberQ);
  return t;
}

constexpr Table<256> make_psis_inv() {
  Table<256> t{};
  const uint32_t ginv = inverse(kGenerator);
  const uint32_t ninv = inverse(256);
  for (uint32_t i = 0; i < 256; ++i) t[i] = static_cast<uint16_t>(pow_mod(ginv, i) * ninv % kKyberQ * kMont % kKyberQ);
  return t;
}

template <size_t kN>
constexpr bool starts_with(const Table<kN> &t, const uint16_t (&first)[8], uint16_t last) {
  for (unsigned i = 0; i < 8; ++i) {
    if (t[i] != first[i]) return false;
  }
  return t[kN - 1] == last;
}

}  // namespace

constexpr Table<256> kyber_zetas = make_zetas();
constexpr Table<128> kyber_omegas_inv = make_omegas_inv();
constexpr Table<256> kyber_psis_inv = make_psis_inv();

// Spot checks of the generated tables against their published first and
// last entries.
static_assert(starts_with(kyber_zetas, {990, 7427, 2634, 6819, 578, 3281, 2143, 1095}, 2214));
static_assert(starts_with(kyber_omegas_inv, {990, 254, 862, 5047, 6586, 5538, 4400, 7103}, 4216));
static_assert(starts_with(kyber_psis_inv, {1024, 4972, 5779, 6907, 4943, 4168, 315, 5580}, 5641));


void kyber_ntt(uint16_t p[256]) {
  unsigned z = 1;
  for (int level = 7; level >= 0; --level) {
    const unsigned d = 1u << level;
    const bool odd = (level & 1) != 0;
    for (unsigned s = 0; s < kKyberN; s += 2 * d) {
      const uint32_t zeta = kyber_zetas[z++];
      for (unsigned j = s; j < s + d; ++j) {
        const uint32_t t = kyber_montgomery_reduce(zeta * p[j + d]);
        p[j + d] = kyber_barrett_reduce(static_cast<uint16_t>(p[j] + kFourQ - t));
        // Odd levels leave the sum unreduced: it stays below 2^16 for one level.
        p[j] = odd ? static_cast<uint16_t>(p[j] + t) : kyber_barrett_reduce(static_cast<uint16_t>(p[j] + t));
      }
    }
  }
}

void kyber_invntt(uint16_t a[256]) {
  for (unsigned level = 0; level < 8; ++level) {
    const unsigned d = 1u << level;
    const bool odd = (level & 1) != 0;
    for (unsigned start = 0; start < d; ++start) {
      unsigned w = 0;
      for (unsigned j = start; j < 255; j += 2 * d) {
        const uint32_t omega = kyber_omegas_inv[w++];
        const uint32_t t0 = a[j];
        const uint32_t t1 = a[j + d];
        a[j] = odd ? kyber_barrett_reduce(static_cast<uint16_t>(t0 + t1)) : static_cast<uint16_t>(t0 + t1);
        a[j + d] = kyber_montgomery_reduce(omega * (t0 + kFourQ - t1));
      }
    }
  }
  for (unsigned j = 0; j < kKyberN; ++j) a[j] = kyber_montgomery_reduce(uint32_t{a[j]} * kyber_psis_inv[j]);
}
