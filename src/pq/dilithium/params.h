// params.h - constants and the run-time parameter modes of the Dilithium code.
#ifndef JVOP_PQ_DILITHIUM_PARAMS_H
#define JVOP_PQ_DILITHIUM_PARAMS_H

#include <cstdint>

#include "pq/dilithium/api.h"

namespace dilithium {

inline constexpr uint32_t kN = 256;                 // coefficients per polynomial
inline constexpr uint32_t kQ = 8380417;             // 2^23 - 2^13 + 1
inline constexpr uint32_t kD = 14;                  // bits dropped from t by power2round
inline constexpr uint32_t kGamma1 = (kQ - 1) / 16;  // bound of the mask y
inline constexpr uint32_t kGamma2 = kGamma1 / 2;    // half the decompose step
inline constexpr uint32_t kAlpha = 2 * kGamma2;     // the decompose step
inline constexpr uint32_t kChallengeWeight = 60;    // +-1 entries of c
inline constexpr uint32_t kSeedBytes = 32;          // rho, rho', key
inline constexpr uint32_t kDigestBytes = 48;        // tr, mu
static_assert(kQ == (1u << 23) - (1u << 13) + 1);
static_assert(kGamma1 == 523776 && kGamma2 == 261888);
static_assert(kAlpha == (1u << 19) - (1u << 9));  // 2^19 = 2^9 (mod alpha)
static_assert(16 * kAlpha == kQ - 1);             // high parts 0 ... 15

// Vector storage always has room for the largest mode: l <= 5, k <= 6. The
// matrix A is k rows of kMaxL polynomials.
inline constexpr uint32_t kMaxL = 5;
inline constexpr uint32_t kMaxK = 6;

// Packed sizes of one polynomial.
inline constexpr uint32_t kPolyT1PackedBytes = kN * 9 / 8;   // 288
inline constexpr uint32_t kPolyT0PackedBytes = kN * 14 / 8;  // 448
inline constexpr uint32_t kPolyZPackedBytes = kN * 20 / 8;   // 640
inline constexpr uint32_t kPolyW1PackedBytes = kN * 4 / 8;   // 128

// Params is everything that depends on the mode, looked up once at each
// entry point.
struct Params {
  const char *name;
  uint32_t mode;
  uint32_t k;  // rows of A, length of the k-vectors (mode + 3)
  uint32_t l;  // columns of A, length of the l-vectors (mode + 2)
  uint32_t eta;
  uint32_t eta_bits;
  uint32_t polyeta_packedbytes;
  uint32_t beta;
  uint32_t omega;
  uint32_t pk_bytes;
  uint32_t sk_bytes;
  uint32_t sig_bytes;     // the packed signature
  uint32_t crypto_bytes;  // the signature field of a signed message
};

// params_for returns the parameters of mode 0 ... 3, or nullptr for any other
// value.
const Params *params_for(uint32_t mode);

// Internal accessors, 0 for any mode outside 0 ... 3.
uint32_t to_ETA(int32_t mode);                  // 7, 6, 5, 3
uint32_t to_ETA_BITS(int32_t mode);             // 4, 4, 4, 3
uint32_t to_POLYETA_PACKEDBYTES(int32_t mode);  // 128, 128, 128, 96

// The output sizes that the failure paths of key generation and signing
// clear whatever the mode: those of mode 0.
inline constexpr uint32_t kFailClearPublicKeyBytes = 896;
inline constexpr uint32_t kFailClearSecretKeyBytes = 2096;
inline constexpr uint32_t kFailClearSignedBytes = 1487;

}  // namespace dilithium

#endif  // JVOP_PQ_DILITHIUM_PARAMS_H
