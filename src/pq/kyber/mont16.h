// mont16.h - signed 16-bit arithmetic modulo q = 7681 with Montgomery radix
// 2^16, shared by every path of the kernels (kernels.h).
//
// Each helper is written the way a 16-bit vector lane computes it (a low and
// a high product half, arithmetic shifts), so the scalar and the vector forms
// give the same word for every input.
#ifndef JVOP_PQ_KYBER_MONT16_H
#define JVOP_PQ_KYBER_MONT16_H

#include <array>
#include <cstdint>

#include "pq/kyber/params.h"

namespace kyber16 {

inline constexpr int32_t kQ = static_cast<int32_t>(kKyberQ);
inline constexpr int32_t kHalfQ = (kQ - 1) / 2;  // 3840: centred values lie in [-3840, 3840]

// kQinv = q^-1 mod 2^16, as a signed word (-7679, since 7681 * 57857 = 1 mod 2^16).
inline constexpr int16_t kQinv = -7679;
static_assert((kQ * 57857) % 65536 == 1 && 57857 - 65536 == kQinv);

// kBarrett = round(2^26 / q): t = ((a * kBarrett) >> 16 + 2^9) >> 10 is the
// nearest integer to a / q for every 16-bit a, so a - t q is centred (the
// tests check every input).
inline constexpr int32_t kBarrett = 8737;
static_assert(kBarrett == ((int64_t{1} << 27) / kQ + 1) / 2);

inline constexpr int32_t kMont = (int32_t{1} << 16) % kQ;  // 2^16 mod q = 4088

// mulhi is the high half of the signed 32-bit product, as vpmulhw gives it.
constexpr int16_t mulhi(int16_t a, int16_t b) {
  return static_cast<int16_t>((int32_t{a} * b) >> 16);
}

// mullo is the low half, as vpmullw gives it.
constexpr int16_t mullo(int16_t a, int16_t b) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(int32_t{a} * b)));
}

// montmul returns a b 2^-16 mod q in [-3841 - |a b| / 2^16, 3841 + |a b| / 2^16]:
// with u = a b q^-1 mod 2^16, a b - u q is a multiple of 2^16, so the
// difference of the two high halves is exact.
constexpr int16_t montmul(int16_t a, int16_t b) {
  const int16_t u = mullo(mullo(a, b), kQinv);
  return static_cast<int16_t>(mulhi(a, b) - mulhi(u, static_cast<int16_t>(kQ)));
}

// montmul_pre is montmul with b_qinv = b q^-1 mod 2^16 computed beforehand
// (for constants); the same word as montmul(a, b).
constexpr int16_t montmul_pre(int16_t a, int16_t b, int16_t b_qinv) {
  const int16_t u = mullo(a, b_qinv);
  return static_cast<int16_t>(mulhi(a, b) - mulhi(u, static_cast<int16_t>(kQ)));
}

// barrett returns the centred representative of a, in [-3840, 3840].
constexpr int16_t barrett(int16_t a) {
  const int16_t t = static_cast<int16_t>((mulhi(a, kBarrett) + (1 << 9)) >> 10);
  return static_cast<int16_t>(a - mullo(t, static_cast<int16_t>(kQ)));
}

// freeze returns the canonical representative of a, in [0, q).
constexpr int16_t freeze(int16_t a) {
  const int16_t r = barrett(a);
  return static_cast<int16_t>(r + ((r >> 15) & kQ));
}

constexpr int32_t pow_mod(int32_t b, uint32_t e) {
  int64_t r = 1, x = ((b % kQ) + kQ) % kQ;
  for (; e != 0; e >>= 1) {
    if (e & 1) r = r * x % kQ;
    x = x * x % kQ;
  }
  return static_cast<int32_t>(r);
}

// centred maps a residue in [0, q) to [-3840, 3840].
constexpr int16_t centred(int32_t a) {
  a %= kQ;
  if (a < 0) a += kQ;
  return static_cast<int16_t>(a > kHalfQ ? a - kQ : a);
}

constexpr uint32_t brv8(uint32_t i) {
  uint32_t r = 0;
  for (int b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
  return r;
}

inline constexpr int32_t kGenerator = 62;  // of order 512 modulo q
static_assert(pow_mod(kGenerator, 256) == kQ - 1);
inline constexpr int32_t kGeneratorInv = pow_mod(kGenerator, kKyberQ - 2);

// A twiddle with its precomputed q^-1 multiple, for montmul_pre.
struct twiddle {
  int16_t w;
  int16_t w_qinv;
};

constexpr twiddle make_twiddle(int32_t w) {
  const int16_t c = centred(w);
  return twiddle{c, mullo(c, kQinv)};
}

// kZetas[z] = g^brv8(z) 2^16: the forward butterflies of level L (distance
// 2^L) use z = 2^(7-L) + block, block = j / 2^(L+1), as kyber_ntt does.
// kZetasInv[z] = g^-brv8(z) 2^16 undoes them; z = 1 (level 7) is folded
// with the final scaling into kInvLast*. Entry 0 is never read.
constexpr std::array<twiddle, 256> make_zetas(bool inverse) {
  std::array<twiddle, 256> t{};
  for (uint32_t z = 0; z < 256; ++z) {
    const int32_t root = pow_mod(inverse ? kGeneratorInv : kGenerator, brv8(z));
    t[z] = make_twiddle(static_cast<int32_t>(int64_t{root} * kMont % kQ));
  }
  return t;
}

inline constexpr std::array<twiddle, 256> kZetas = make_zetas(false);
inline constexpr std::array<twiddle, 256> kZetasInv = make_zetas(true);

// The last level of the inverse also multiplies by 256^-1 (the transform's
// size) and by 2^16 (to cancel basemul_acc's 2^-16): montmul by
// c 256^-1 2^32 leaves c 256^-1 2^16.
inline constexpr int32_t kScale = static_cast<int32_t>(int64_t{pow_mod(256, kKyberQ - 2)} * kMont %
                                                       kQ * kMont % kQ);
inline constexpr twiddle kInvLastLo = make_twiddle(kScale);
inline constexpr twiddle kInvLastHi = make_twiddle(
    static_cast<int32_t>(int64_t{pow_mod(kGeneratorInv, brv8(1))} * kScale % kQ));

// Spot checks: the forward table is kyber_zetas with 2^16 in place of 2^18
// (990 = 2^18 mod q there, 4088 = 2^16 mod q here).
static_assert(kMont == 4088 && kZetas[0].w == centred(kMont));
static_assert(centred(int64_t{kZetas[1].w} * pow_mod(kMont, kKyberQ - 2) % kQ) ==
              centred(pow_mod(kGenerator, 128)));

// Bounds the kernels rely on (see kernels.h): a Barrett step is centred,
// freeze is canonical at the ends of the 16-bit range.
static_assert(barrett(32767) >= -kHalfQ && barrett(32767) <= kHalfQ && barrett(-32768) >= -kHalfQ);
static_assert(freeze(-32768) >= 0 && freeze(32767) < kQ && freeze(-1) == kQ - 1);

}  // namespace kyber16

#endif  // JVOP_PQ_KYBER_MONT16_H
