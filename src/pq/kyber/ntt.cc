// ntt.cc - forward and inverse transform and their constant tables.
#include "pq/kyber/ntt.h"

#include <cstddef>

#include "pq/kyber/params.h"
#include "pq/kyber/reduce.h"

namespace {

constexpr uint32_t kGenerator = 62;                           // smallest element of order 512 mod q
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
  for (uint32_t i = 0; i < 256; ++i) {
    t[i] = static_cast<uint16_t>(pow_mod(kGenerator, brv8(i)) * kMont % kKyberQ);
  }
  return t;
}

constexpr Table<128> make_omegas_inv() {
  Table<128> t{};
  const uint32_t ginv = inverse(kGenerator);
  for (uint32_t j = 0; j < 128; ++j) {
    t[j] = static_cast<uint16_t>(pow_mod(ginv, 2 * brv8(2 * j)) * kMont % kKyberQ);
  }
  return t;
}

constexpr Table<256> make_psis_inv() {
  Table<256> t{};
  const uint32_t ginv = inverse(kGenerator);
  const uint32_t ninv = inverse(256);
  for (uint32_t i = 0; i < 256; ++i) {
    t[i] = static_cast<uint16_t>(pow_mod(ginv, i) * ninv % kKyberQ * kMont % kKyberQ);
  }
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

namespace {

// The butterflies of both transforms, exactly as the level loops define
// them; kOdd selects the lazy (unreduced) variant of odd levels.
template <bool kOdd>
void forward_butterfly(uint16_t &lo, uint16_t &hi, uint16_t zeta) {
  // Both factors are 16-bit values: a widening multiply, which vectorises.
  const uint32_t t = kyber_montgomery_reduce(uint32_t{zeta} * hi);
  const uint32_t x = lo;
  hi = kyber_barrett_reduce(static_cast<uint16_t>(x + kFourQ - t));
  // Odd levels leave the sum unreduced: it stays below 2^16 for one level.
  lo = kOdd ? static_cast<uint16_t>(x + t) : kyber_barrett_reduce(static_cast<uint16_t>(x + t));
}

template <bool kOdd>
void inverse_butterfly(uint16_t &lo, uint16_t &hi, uint16_t omega) {
  const uint32_t t0 = lo;
  const uint32_t t1 = hi;
  lo = kOdd ? kyber_barrett_reduce(static_cast<uint16_t>(t0 + t1)) : static_cast<uint16_t>(t0 + t1);
  // The difference stays below 2^16, so the product is again 16 x 16 bits.
  const uint16_t diff = static_cast<uint16_t>(t0 + kFourQ - t1);
  hi = kyber_montgomery_reduce(uint32_t{omega} * diff);
}

// Levels 7 ... 3 (d >= 8): block s of 2d coefficients pairs p[s + j] with
// p[s + d + j] under one twiddle, so the inner loop runs over d contiguous
// coefficients and vectorises. Level L uses zetas[2^(7-L) + block].
template <int kLevel>
void ntt_wide_level(uint16_t *p) {
  constexpr unsigned d = 1u << kLevel;
  constexpr unsigned first = kKyberN / (2 * d);
  for (unsigned block = 0; block < kKyberN / (2 * d); ++block) {
    const uint16_t zeta = kyber_zetas[first + block];
    uint16_t *lo = p + 2 * d * block;
    for (unsigned j = 0; j < d; ++j) forward_butterfly<kLevel & 1>(lo[j], lo[j + d], zeta);
  }
}

// Levels 0 ... 7 of the inverse: butterfly w of the level pairs a[j] with
// a[j + d] for j = start + 2d*w (start < d) under omegas_inv[w].
template <int kLevel>
void invntt_wide_level(uint16_t *a) {
  constexpr unsigned d = 1u << kLevel;
  for (unsigned w = 0; w < kKyberN / (2 * d); ++w) {
    const uint16_t omega = kyber_omegas_inv[w];
    uint16_t *lo = a + 2 * d * w;
    for (unsigned start = 0; start < d; ++start) {
      inverse_butterfly<kLevel & 1>(lo[start], lo[start + d], omega);
    }
  }
}

// Levels 2, 1 and 0 (d = 4, 2, 1) pair coefficients inside each block of 8.
// They run on the transposed 32 x 8 view, row c holding coefficient c of
// every block b (t[c][b] = p[8b + c]), so each butterfly row is again a
// contiguous, vectorisable loop over the 32 blocks. The butterflies and
// their twiddles are the same as in the level loops, only visited in
// another order (butterflies of one level are independent).
using Rows = uint16_t[8][32];

void transpose_in(Rows &t, const uint16_t *p) {
  for (unsigned b = 0; b < 32; ++b) {
    for (unsigned c = 0; c < 8; ++c) t[c][b] = p[8 * b + c];
  }
}

void transpose_out(uint16_t *p, const Rows &t) {
  for (unsigned b = 0; b < 32; ++b) {
    for (unsigned c = 0; c < 8; ++c) p[8 * b + c] = t[c][b];
  }
}

// Twiddles of the narrow levels, one row per butterfly row, indexed by block:
//   forward d = 4: zetas[32 + b]; d = 2: zetas[64 + 2b + h]; d = 1: zetas[128 + 4b + g]
//   inverse d = 1: omegas_inv[4b + g]; d = 2: omegas_inv[2b + h]; d = 4: omegas_inv[b]
struct NarrowTwiddles {
  uint16_t fwd4[32], fwd2[2][32], fwd1[4][32];
  uint16_t inv1[4][32], inv2[2][32], inv4[32];
};

constexpr NarrowTwiddles make_narrow_twiddles() {
  NarrowTwiddles t{};
  for (unsigned b = 0; b < 32; ++b) {
    t.fwd4[b] = kyber_zetas[32 + b];
    t.inv4[b] = kyber_omegas_inv[b];
    for (unsigned h = 0; h < 2; ++h) {
      t.fwd2[h][b] = kyber_zetas[64 + 2 * b + h];
      t.inv2[h][b] = kyber_omegas_inv[2 * b + h];
    }
    for (unsigned g = 0; g < 4; ++g) {
      t.fwd1[g][b] = kyber_zetas[128 + 4 * b + g];
      t.inv1[g][b] = kyber_omegas_inv[4 * b + g];
    }
  }
  return t;
}

constexpr NarrowTwiddles kNarrow = make_narrow_twiddles();

template <bool kOdd>
void forward_row(uint16_t *lo, uint16_t *hi, const uint16_t *zeta) {
  for (unsigned b = 0; b < 32; ++b) forward_butterfly<kOdd>(lo[b], hi[b], zeta[b]);
}

template <bool kOdd>
void inverse_row(uint16_t *lo, uint16_t *hi, const uint16_t *omega) {
  for (unsigned b = 0; b < 32; ++b) inverse_butterfly<kOdd>(lo[b], hi[b], omega[b]);
}

void ntt_narrow_levels(uint16_t *p) {
  Rows t;
  transpose_in(t, p);
  for (unsigned c = 0; c < 4; ++c) forward_row<false>(t[c], t[c + 4], kNarrow.fwd4);  // level 2
  for (unsigned h = 0; h < 2; ++h) {                                                  // level 1
    for (unsigned c = 0; c < 2; ++c) {
      forward_row<true>(t[4 * h + c], t[4 * h + c + 2], kNarrow.fwd2[h]);
    }
  }
  for (unsigned g = 0; g < 4; ++g) {
    forward_row<false>(t[2 * g], t[2 * g + 1], kNarrow.fwd1[g]);  // level 0
  }
  transpose_out(p, t);
}

void invntt_narrow_levels(uint16_t *a) {
  Rows t;
  transpose_in(t, a);
  for (unsigned g = 0; g < 4; ++g) {
    inverse_row<false>(t[2 * g], t[2 * g + 1], kNarrow.inv1[g]);  // level 0
  }
  for (unsigned h = 0; h < 2; ++h) {  // level 1
    for (unsigned c = 0; c < 2; ++c) {
      inverse_row<true>(t[4 * h + c], t[4 * h + c + 2], kNarrow.inv2[h]);
    }
  }
  for (unsigned c = 0; c < 4; ++c) inverse_row<false>(t[c], t[c + 4], kNarrow.inv4);  // level 2
  transpose_out(a, t);
}

}  // namespace

void kyber_ntt(uint16_t p[256]) {
  // Table entries 1 ... 255 in order: level 7 uses entry 1, level 0 the
  // entries 128 ... 255.
  ntt_wide_level<7>(p);
  ntt_wide_level<6>(p);
  ntt_wide_level<5>(p);
  ntt_wide_level<4>(p);
  ntt_wide_level<3>(p);
  ntt_narrow_levels(p);
}

void kyber_invntt(uint16_t a[256]) {
  invntt_narrow_levels(a);
  invntt_wide_level<3>(a);
  invntt_wide_level<4>(a);
  invntt_wide_level<5>(a);
  invntt_wide_level<6>(a);
  invntt_wide_level<7>(a);
  for (unsigned j = 0; j < kKyberN; ++j) {
    a[j] = kyber_montgomery_reduce(uint32_t{a[j]} * kyber_psis_inv[j]);
  }
}
