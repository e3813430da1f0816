// params.cc - the four parameter modes and their accessors.
#include "pq/dilithium/params.h"

namespace dilithium {
namespace {

// Builds the table of the four parameter modes at compile time and answers queries from it. Each
// row gives eta, beta, omega and the signed size; dimensions and packed sizes are derived from
// these and the mode number, then checked against literals by static_asserts, so an inconsistent
// edit stops the build. At run time an accessor goes through lookup to params_for and turns a null
// result into 0.
constexpr Params make_params(const char *name, uint32_t mode, uint32_t eta, uint32_t beta,
                             uint32_t omega, uint32_t crypto_bytes) {
  const uint32_t k = mode + 3;
  const uint32_t l = mode + 2;
  // The packed value eta - r runs over 0 ... 2 * eta, so eta = 3 needs 3 bits (up to 6) and eta =
  // 5 needs 4 (up to 10). polyeta_pack chooses its width by the same test; the two must agree.
  const uint32_t eta_bits = eta <= 3 ? 3 : 4;
  const uint32_t eta_packed = kN * eta_bits / 8;
  // The initialisers are positional and nearly all uint32_t, so they must follow the field order
  // of Params; a swap would still compile.
  return Params{
      name,
      mode,
      k,
      l,
      eta,
      eta_bits,
      eta_packed,
      beta,
      omega,
      kSeedBytes + kPolyT1PackedBytes * k,
      2 * kSeedBytes + kDigestBytes + (l + k) * eta_packed + kPolyT0PackedBytes * k,
      kPolyZPackedBytes * l + omega + k + 32 + 8,
      crypto_bytes,
  };
}

// Mode 0 carries 100 bytes between its 1387-byte packed signature and the
// message of a signed message; modes 1 to 3 have none.
constexpr Params kModes[4] = {
    make_params("Dilithium_weak", 0, 7, 375, 64, 1487),
    make_params("Dilithium_medium", 1, 6, 325, 80, 2044),
    make_params("Dilithium_recommended", 2, 5, 275, 96, 2701),
    make_params("Dilithium_very_high", 3, 3, 175, 120, 3366),
};

constexpr bool sizes_are(const Params &p, uint32_t eta_packed, uint32_t pk, uint32_t sk,
                         uint32_t sig) {
  return p.polyeta_packedbytes == eta_packed && p.pk_bytes == pk && p.sk_bytes == sk &&
         p.sig_bytes == sig;
}
// Mode 0 has k = 3 and l = 2: pk = 32 + 3 * 288 = 896, sig = 2 * 640 + 64 + 3 + 40 = 1387.
static_assert(sizes_are(kModes[0], 128, 896, 2096, 1387));
static_assert(sizes_are(kModes[1], 128, 1184, 2800, 2044));
static_assert(sizes_are(kModes[2], 128, 1472, 3504, 2701));
static_assert(sizes_are(kModes[3], 96, 1760, 3856, 3366));
static_assert(kModes[0].crypto_bytes == kModes[0].sig_bytes + 100);
static_assert(kModes[1].crypto_bytes == kModes[1].sig_bytes &&
              kModes[2].crypto_bytes == kModes[2].sig_bytes &&
              kModes[3].crypto_bytes == kModes[3].sig_bytes);
static_assert(kModes[3].k == kMaxK && kModes[3].l == kMaxL);
static_assert(kModes[0].pk_bytes == kFailClearPublicKeyBytes &&
              kModes[0].sk_bytes == kFailClearSecretKeyBytes &&
              kModes[0].crypto_bytes == kFailClearSignedBytes);

// The cast turns a negative mode into a large value, -1 into 4294967295, so the single test mode <
// 4 rejects both ends.
const Params *lookup(int32_t mode) { return params_for(static_cast<uint32_t>(mode)); }

}  // namespace

const Params *params_for(uint32_t mode) { return mode < 4 ? &kModes[mode] : nullptr; }

uint32_t to_DIL_CRYPTO_PUBLICKEYBYTES(int32_t mode) {
  const Params *p = lookup(mode);
  return p ? p->pk_bytes : 0;
}

uint32_t to_DIL_CRYPTO_SECRETKEYBYTES(int32_t mode) {
  const Params *p = lookup(mode);
  return p ? p->sk_bytes : 0;
}

uint32_t to_DIL_CRYPTO_BYTES(int32_t mode) {
  const Params *p = lookup(mode);
  return p ? p->crypto_bytes : 0;
}

uint32_t to_BETA(int32_t mode) {
  const Params *p = lookup(mode);
  return p ? p->beta : 0;
}

uint32_t to_OMEGA(int32_t mode) {
  const Params *p = lookup(mode);
  return p ? p->omega : 0;
}

uint32_t to_ETA(int32_t mode) {
  const Params *p = lookup(mode);
  return p ? p->eta : 0;
}

uint32_t to_ETA_BITS(int32_t mode) {
  const Params *p = lookup(mode);
  return p ? p->eta_bits : 0;
}

uint32_t to_POLYETA_PACKEDBYTES(int32_t mode) {
  const Params *p = lookup(mode);
  return p ? p->polyeta_packedbytes : 0;
}

}  // namespace dilithium
