// params.h - parameters of the first-round Kyber KEM (q = 7681).
//
// One build serves the three parameter sets; the module rank k (2, 3 or 4) is
// chosen per call and looked up once at each entry point.
#ifndef JVOP_PQ_KYBER_PARAMS_H
#define JVOP_PQ_KYBER_PARAMS_H

#include <cstddef>
#include <cstdint>

inline constexpr unsigned kKyberN = 256;
inline constexpr uint32_t kKyberQ = 7681;
inline constexpr unsigned kKyberMaxK = 4;
inline constexpr size_t kKyberSymBytes = 32;  // seeds, messages, shared secrets

// Per-polynomial encodings.
inline constexpr size_t kKyberPolyCompressedBytes = 96;      // 3 bits per coefficient
inline constexpr size_t kKyberPolyVecCompressedBytes = 352;  // 11 bits, per polynomial
inline constexpr size_t kKyberPolyBytes = 416;               // 13 bits per coefficient

// kyber_params describes one parameter set; every size follows from k.
struct kyber_params {
  uint32_t k;
  uint32_t eta;        // centred binomial noise parameter, 7 - k
  size_t noise_bytes;  // SHAKE256 bytes per noise polynomial, 64 eta (2 eta bits per coefficient)
  size_t polyvec_compressed;  // 352k
  size_t polyvec_bytes;       // 416k
  size_t public_key;          // 352k + 32
  size_t secret_key;          // 768k + 96
  size_t ciphertext;          // 352k + 96
};

constexpr kyber_params kyber_make_params(uint32_t k) {
  return kyber_params{k,
                      7 - k,
                      kKyberN * 2 * (7 - k) / 8,
                      kKyberPolyVecCompressedBytes * k,
                      kKyberPolyBytes * k,
                      kKyberPolyVecCompressedBytes * k + kKyberSymBytes,
                      (kKyberPolyBytes + kKyberPolyVecCompressedBytes) * k + 3 * kKyberSymBytes,
                      kKyberPolyVecCompressedBytes * k + kKyberPolyCompressedBytes};
}

inline constexpr kyber_params kKyberParams[3] = {kyber_make_params(2), kyber_make_params(3),
                                                 kyber_make_params(4)};

static_assert(kKyberParams[0].public_key == 736 && kKyberParams[0].secret_key == 1632 &&
              kKyberParams[0].ciphertext == 800 && kKyberParams[0].eta == 5);
static_assert(kKyberParams[1].public_key == 1088 && kKyberParams[1].secret_key == 2400 &&
              kKyberParams[1].ciphertext == 1152 && kKyberParams[1].eta == 4);
static_assert(kKyberParams[2].public_key == 1440 && kKyberParams[2].secret_key == 3168 &&
              kKyberParams[2].ciphertext == 1504 && kKyberParams[2].eta == 3);

inline constexpr size_t kKyberMaxCiphertext = kKyberParams[2].ciphertext;
inline constexpr size_t kKyberMaxNoiseBytes = kKyberParams[0].noise_bytes;  // 320, k = 2
static_assert(kKyberParams[0].noise_bytes == 64 * 5 && kKyberParams[2].noise_bytes == 64 * 3);

// kyber_params_for returns the parameter set of rank k, or null when k is not
// 2, 3 or 4: the one place where a rank is checked. Everything below the
// entry points takes a kyber_params.
inline const kyber_params *kyber_params_for(uint32_t k) {
  return (k >= 2 && k <= kKyberMaxK) ? &kKyberParams[k - 2] : nullptr;
}

#endif  // JVOP_PQ_KYBER_PARAMS_H
