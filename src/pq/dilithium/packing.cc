// packing.cc - byte formats of polynomials, keys and signatures.
#include "pq/dilithium/packing.h"

#include <bit>
#include <numeric>

#include "pq/dilithium/kernels.h"
#include <cstdio>
#include <cstring>

namespace dilithium {
namespace {

// kGroup<W> is the number of W-bit values that fill whole 64-bit words: the
// streams are written and read in words, a group at a time, with the bit
// offsets inside a group known at compile time once its loop is unrolled.
template <uint32_t W>
inline constexpr uint32_t kGroup = 64 / std::gcd(W, 64u);
static_assert(kGroup<20> * 20 == 5 * 64 && kGroup<14> * 14 == 7 * 64 && kGroup<9> * 9 == 9 * 64 &&
              kGroup<4> * 4 == 64 && kGroup<3> * 3 == 3 * 64);

// store64le writes x as 8 little-endian bytes.
inline void store64le(uint8_t *out, uint64_t x) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &x, sizeof x);
  } else {
    for (uint32_t i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(x >> (8 * i));
  }
}

// pack_bits writes value(coeff) for the 256 coefficients of a as a
// little-endian stream of W-bit values: kN * W / 8 bytes, in 64-bit words.
template <uint32_t W, typename ToValue>
void pack_bits(uint8_t *out, const poly *a, ToValue value) {
  constexpr uint32_t kMask = (1u << W) - 1;
  constexpr uint32_t kG = kGroup<W>;
  static_assert(kN % kG == 0);
  for (uint32_t g = 0; g < kN; g += kG) {
    uint64_t acc = 0;
    uint32_t bits = 0;
#pragma GCC unroll 64
    for (uint32_t i = 0; i < kG; ++i) {
      const uint64_t x = value(a->coeffs[g + i]) & kMask;
      acc |= x << bits;
      bits += W;
      if (bits >= 64) {
        store64le(out, acc);
        out += 8;
        bits -= 64;
        acc = bits == 0 ? 0 : x >> (W - bits);
      }
    }
  }
}

// load64le reads 8 little-endian bytes.
inline uint64_t load64le(const uint8_t *in) {
  uint64_t x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&x, in, sizeof x);
  } else {
    for (uint32_t i = 0; i < 8; ++i) x |= static_cast<uint64_t>(in[i]) << (8 * i);
  }
  return x;
}

// unpack_bits reads the stream that pack_bits writes, in 64-bit words with
// the same groups, and sets each coefficient of r to coeff(value).
template <uint32_t W, typename ToCoeff>
void unpack_bits(poly *r, const uint8_t *in, ToCoeff coeff) {
  constexpr uint32_t kMask = (1u << W) - 1;
  constexpr uint32_t kG = kGroup<W>;
  for (uint32_t g = 0; g < kN; g += kG) {
    uint64_t acc = 0;
    uint32_t bits = 0;  // the unread bits of the word in acc
#pragma GCC unroll 64
    for (uint32_t i = 0; i < kG; ++i) {
      uint64_t x;
      if (bits >= W) {
        x = acc;
        acc >>= W;
        bits -= W;
      } else {
        // The value continues in the next word (bits may be 0).
        const uint64_t next = load64le(in);
        in += 8;
        x = acc | (next << bits);
        acc = next >> (W - bits);
        bits += 64 - W;
      }
      r->coeffs[g + i] = coeff(static_cast<uint32_t>(x) & kMask);
    }
  }
}

constexpr uint32_t kT0Offset = 1u << (kD - 1);  // 8192

// z values are gamma1 - 1 - v for the centred value v; a negative
// difference is brought back by adding q (signed test, as a mask).
inline uint32_t z_fold(uint32_t t) {
  return t + (static_cast<uint32_t>(static_cast<int32_t>(t) >> 31) & kQ);
}

// bits_of_bytes gathers the bytes of t, each 0 or 1, into the bits of one
// byte (byte i to bit i): the product adds byte i times 2^(56 - 7i) ... into
// bit 56 + i, and nothing else reaches bits 56 ... 63.
constexpr uint64_t kGatherBits = 0x0102040810204080;
constexpr uint64_t bits_of_bytes(uint64_t t) { return (t * kGatherBits) >> 56; }
constexpr bool gathers_every_pattern() {
  for (uint32_t m = 0; m < 256; ++m) {
    uint64_t t = 0;
    for (uint32_t i = 0; i < 8; ++i) t |= static_cast<uint64_t>((m >> i) & 1) << (8 * i);
    if (bits_of_bytes(t) != m) return false;
  }
  return true;
}
static_assert(gathers_every_pattern());

// ones_of returns the mask of the 64 coefficients at a that equal x, bit b
// for a[b]: the comparisons go to bytes in a loop that vectorises, eight of
// them then to a byte of the mask.
inline uint64_t ones_of(const uint32_t *a, uint32_t x) {
  uint8_t eq[64];
  for (uint32_t b = 0; b < 64; ++b) eq[b] = a[b] == x;
  uint64_t r = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    uint64_t t = 0;
    for (uint32_t k = 0; k < 8; ++k) t |= static_cast<uint64_t>(eq[8 * i + k]) << (8 * k);
    r |= bits_of_bytes(t) << (8 * i);
  }
  return r;
}

}  // namespace

void polyt1_pack(uint8_t r[kPolyT1PackedBytes], const poly *a) {
  pack_bits<9>(r, a, [](uint32_t c) { return c; });
}

void polyt1_unpack(poly *r, const uint8_t a[kPolyT1PackedBytes]) {
  unpack_bits<9>(r, a, [](uint32_t x) { return x; });
}

void polyt0_pack(uint8_t r[kPolyT0PackedBytes], const poly *a) {
  pack_bits<14>(r, a, [](uint32_t c) { return kQ + kT0Offset - c; });
}

void polyt0_unpack(poly *r, const uint8_t a[kPolyT0PackedBytes]) {
  unpack_bits<14>(r, a, [](uint32_t x) { return kQ + kT0Offset - x; });
}

void polyeta_pack(uint8_t *r, const poly *a, uint32_t eta) {
  const auto value = [eta](uint32_t c) { return (kQ + eta - c) & 0xFF; };
  if (eta <= 3) {
    pack_bits<3>(r, a, value);
    return;
  }
  // Intended: a diagnostic, not an abort, for an eta no mode has.
  if (eta > 7) std::perror("polyeta_pack() assumes ETA <= 7\n");
  pack_bits<4>(r, a, value);
}

void polyeta_unpack(poly *r, const uint8_t *a, uint32_t eta) {
  const auto coeff = [eta](uint32_t x) { return kQ + eta - x; };
  if (eta <= 3) {
    unpack_bits<3>(r, a, coeff);
  } else {
    unpack_bits<4>(r, a, coeff);
  }
}

void polyz_pack(uint8_t r[kPolyZPackedBytes], const poly *a) {
  pack_bits<20>(r, a, [](uint32_t c) { return z_fold(kGamma1 - 1 - c); });
}

void polyz_unpack(poly *r, const uint8_t a[kPolyZPackedBytes]) {
  unpack_bits<20>(r, a, [](uint32_t x) { return z_fold(kGamma1 - 1 - x); });
}

void detail::w1_pack_portable(uint8_t r[kPolyW1PackedBytes], const uint32_t a[kN]) {
  // Pairs of coefficients read as one 64-bit word each, so that the loop
  // vectorises.
  for (uint32_t i = 0; i < kN / 2; ++i) {
    uint64_t pair;
    std::memcpy(&pair, &a[2 * i], sizeof pair);
    if constexpr (std::endian::native == std::endian::big) pair = (pair >> 32) | (pair << 32);
    r[i] = static_cast<uint8_t>(pair | (pair >> 28));
  }
}

// Every challenge of a signing attempt packs k of these.
void polyw1_pack(uint8_t r[kPolyW1PackedBytes], const poly *a) { kernels().w1_pack(r, a->coeffs); }

void pack_pk(uint8_t *pk, const uint8_t rho[kSeedBytes], const poly *t1, const Params &p) {
  std::memcpy(pk, rho, kSeedBytes);
  pk += kSeedBytes;
  for (uint32_t i = 0; i < p.k; ++i) polyt1_pack(pk + i * kPolyT1PackedBytes, &t1[i]);
}

void unpack_pk(uint8_t rho[kSeedBytes], poly *t1, const uint8_t *pk, const Params &p) {
  std::memcpy(rho, pk, kSeedBytes);
  pk += kSeedBytes;
  for (uint32_t i = 0; i < p.k; ++i) polyt1_unpack(&t1[i], pk + i * kPolyT1PackedBytes);
}

void pack_sk(uint8_t *sk, const uint8_t rho[kSeedBytes], const uint8_t key[kSeedBytes],
             const uint8_t tr[kDigestBytes], const poly *s1, const poly *s2, const poly *t0,
             const Params &p) {
  std::memcpy(sk, rho, kSeedBytes);
  sk += kSeedBytes;
  std::memcpy(sk, key, kSeedBytes);
  sk += kSeedBytes;
  std::memcpy(sk, tr, kDigestBytes);
  sk += kDigestBytes;
  for (uint32_t i = 0; i < p.l; ++i, sk += p.polyeta_packedbytes) polyeta_pack(sk, &s1[i], p.eta);
  for (uint32_t i = 0; i < p.k; ++i, sk += p.polyeta_packedbytes) polyeta_pack(sk, &s2[i], p.eta);
  for (uint32_t i = 0; i < p.k; ++i, sk += kPolyT0PackedBytes) polyt0_pack(sk, &t0[i]);
}

void unpack_sk(uint8_t rho[kSeedBytes], uint8_t key[kSeedBytes], uint8_t tr[kDigestBytes], poly *s1,
               poly *s2, poly *t0, const uint8_t *sk, const Params &p) {
  std::memcpy(rho, sk, kSeedBytes);
  sk += kSeedBytes;
  std::memcpy(key, sk, kSeedBytes);
  sk += kSeedBytes;
  std::memcpy(tr, sk, kDigestBytes);
  sk += kDigestBytes;
  for (uint32_t i = 0; i < p.l; ++i, sk += p.polyeta_packedbytes) polyeta_unpack(&s1[i], sk, p.eta);
  for (uint32_t i = 0; i < p.k; ++i, sk += p.polyeta_packedbytes) polyeta_unpack(&s2[i], sk, p.eta);
  for (uint32_t i = 0; i < p.k; ++i, sk += kPolyT0PackedBytes) polyt0_unpack(&t0[i], sk);
}

void pack_sig(uint8_t *sig, const poly *z, const poly *h, const poly *c, const Params &p) {
  for (uint32_t i = 0; i < p.l; ++i, sig += kPolyZPackedBytes) polyz_pack(sig, &z[i]);

  // Hint positions, ascending within each polynomial, then the cumulative
  // counts; unused position bytes are zero. The hints and the challenge are
  // public here (the signature holds them), so the loops run over their
  // ones alone, found from 64-bit masks; every position is kept in found,
  // which has room for every coefficient, and the first omega are written.
  uint8_t found[kMaxK * kN];
  uint8_t *counts = sig + p.omega;
  uint32_t n = 0;
  for (uint32_t i = 0; i < p.k; ++i) {
    for (uint32_t j = 0; j < kN; j += 64) {
      for (uint64_t ones = ones_of(h[i].coeffs + j, 1); ones != 0; ones &= ones - 1) {
        found[n++] = static_cast<uint8_t>(j + std::countr_zero(ones));
      }
    }
    counts[i] = static_cast<uint8_t>(n);
  }
  const uint32_t kept = n < p.omega ? n : p.omega;
  std::memcpy(sig, found, kept);
  std::memset(sig + kept, 0, p.omega - kept);
  sig = counts + p.k;

  // Challenge: one position bit per coefficient, and one sign bit per
  // non-zero coefficient in index order (set for q - 1, that is -1); past
  // the 64th non-zero coefficient there is no sign bit left.
  uint64_t signs = 0;
  uint32_t nonzero = 0;
  for (uint32_t j = 0; j < kN; j += 64) {
    const uint64_t set = ~ones_of(c->coeffs + j, 0);
    const uint64_t minus = ones_of(c->coeffs + j, kQ - 1);
    store64le(sig + j / 8, set);
    for (uint64_t rest = set; rest != 0 && nonzero < 64; rest &= rest - 1, ++nonzero) {
      signs |= ((minus >> std::countr_zero(rest)) & 1) << nonzero;
    }
  }
  sig += kN / 8;
  store64le(sig, signs);
}

int32_t unpack_sig(poly *z, poly *h, poly *c, const uint8_t *sig, const Params &p) {
  for (uint32_t i = 0; i < p.l; ++i, sig += kPolyZPackedBytes) polyz_unpack(&z[i], sig);

  const uint8_t *positions = sig;
  const uint8_t *counts = sig + p.omega;
  for (uint32_t i = 0; i < p.k; ++i) {
    if (counts[i] > p.omega) return -1;
  }
  uint32_t prev = 0;
  for (uint32_t i = 0; i < p.k; ++i) {
    std::memset(h[i].coeffs, 0, sizeof h[i].coeffs);
    const uint32_t n = counts[i];
    // A count below its predecessor selects nothing.
    for (uint32_t j = prev; j < n; ++j) h[i].coeffs[positions[j]] = 1;
    prev = n;
  }
  sig = counts + p.k;

  const uint8_t *sign_bytes = sig + kN / 8;
  uint64_t signs = 0;
  for (uint32_t i = 0; i < 8; ++i) signs |= static_cast<uint64_t>(sign_bytes[i]) << (8 * i);
  uint64_t mask = 1;
  for (uint32_t i = 0; i < kN / 8; ++i) {
    for (uint32_t b = 0; b < 8; ++b) {
      uint32_t coeff = 0;
      if ((sig[i] >> b) & 1) {
        coeff = (signs & mask) != 0 ? kQ - 1 : 1;
        mask <<= 1;
      }
      c->coeffs[8 * i + b] = coeff;
    }
  }
  return 0;
}

}  // namespace dilithium
