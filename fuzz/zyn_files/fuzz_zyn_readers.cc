// fuzz_zyn_readers.cc - zyn's checked readers on files of arbitrary content.
//
// Input: one selector byte (low three bits: the reader; next three: the
// parameter set asked for, 7 meaning "any"), then the file content. The
// content is written to an in-memory file and read back through ReadChecked,
// as zyn reads a key, ciphertext or signed message. Every verdict is checked
// against the format rules computed here independently (sizes; for Kyber
// secret keys the 13-bit fields below q and the stored SHA3-256 of the public
// key, hashed with OpenSSL; for Dilithium secret keys the packed s1/s2 values
// within [0, 2 eta]): the reader must accept exactly the files the rules
// accept. An accepted Kyber secret key then decapsulates a ciphertext, an
// accepted Dilithium secret key signs a message that its mode then opens
// under a public key taken from the input, as zyn would do with them.
#include <openssl/evp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bit_stream.h"
#include "pq/dilithium/api.h"
#include "pq/kyber/kem.h"
#include "pq/random_bridge.h"
#include "zyn_cli.h"
#include "zyn_files.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

bool sha3_256(const uint8_t *in, size_t len, uint8_t out[32]) {
  unsigned int n = 0;
  return EVP_Digest(in, len, out, &n, EVP_sha3_256(), nullptr) == 1 && n == 32;
}

unsigned field(const uint8_t *s, size_t j, unsigned w) {
  return test_common::stream_field(s, j, w);
}

// The parameter set the size gives, or -1. Sizes never coincide.
int param_by_size(int reader, size_t n) {
  for (unsigned p = 0; p < 5; ++p) {
    switch (reader) {
      case 0:
        if (p >= 2 && n == 352 * p + 32) return static_cast<int>(p);
        break;
      case 1:
        if (p >= 2 && n == 768 * p + 96) return static_cast<int>(p);
        break;
      case 2:
        if (p >= 2 && n == 352 * p + 96) return static_cast<int>(p);
        break;
      case 3:
        if (p < 4 && n == 32 + 288 * (p + 3)) return static_cast<int>(p);
        break;
      case 4: {
        if (p >= 4) break;
        const size_t e = p == 3 ? 96 : 128;
        if (n == 112 + (2 * p + 5) * e + 448 * (p + 3)) return static_cast<int>(p);
        break;
      }
      default: break;
    }
  }
  return -1;
}

bool kyber_secret_ok(const uint8_t *d, unsigned k) {
  for (size_t j = 0; j < 256 * size_t{k}; ++j)
    if (field(d, j, 13) >= 7681) return false;
  uint8_t digest[32];
  require(sha3_256(d + 416 * k, 352 * k + 32, digest));
  return std::memcmp(digest, d + 768 * k + 32, 32) == 0;
}

bool dilithium_secret_ok(const uint8_t *d, unsigned mode) {
  static const unsigned kEta[4] = {7, 6, 5, 3};
  const unsigned eta = kEta[mode], w = eta <= 3 ? 3 : 4;
  for (size_t j = 0; j < (2 * size_t{mode} + 5) * 256; ++j)
    if (field(d + 112, j, w) > 2 * eta) return false;
  return true;
}

int memory_file() {
  static const int fd = memfd_create("zyn-input", 0);
  require(fd >= 0);
  return fd;
}

}  // namespace

// None of the operations used here draws random bytes.
int32_t pq_random_bytes(uint8_t *, uint64_t) { std::abort(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace zyn;
  if (size < 1) return 0;
  const int reader = data[0] & 7;
  if (reader > 5) return 0;
  const unsigned pick = (data[0] >> 3) & 7;
  const uint8_t *d = data + 1;
  const size_t n = size - 1;

  const int fd = memory_file();
  require(ftruncate(fd, 0) == 0);
  require(pwrite(fd, d, n, 0) == static_cast<ssize_t>(n));
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  const bool kyber = reader <= 2;
  const unsigned want = (pick == 7) ? kAny : pick;
  unsigned param = 99;
  bool accepted = true;
  std::vector<uint8_t> bytes;
  try {
    bytes = ReadChecked(path, &param, [&](const uint8_t *p, size_t len) {
      switch (reader) {
        case 0: return ParseKyberPublic(p, len, want);
        case 1: return ParseKyberSecret(p, len, want, sha3_256);
        case 2: return ParseKyberCiphertext(p, len, want);
        case 3: return ParseDilithiumPublic(p, len, want);
        case 4: return ParseDilithiumSecret(p, len, want);
        default: return ParseDilithiumSigned(p, len, pick);
      }
    });
  } catch (const Error &e) {
    accepted = false;
    // The message names the file and says what is wrong.
    require(std::string(e.what()).rfind(path + ": ", 0) == 0);
  }

  // The verdict the rules give.
  bool rules_accept;
  unsigned rules_param = 99;
  if (reader == 5) {
    static const size_t kField[4] = {1487, 2044, 2701, 3366};
    rules_accept = pick < 4 && n >= kField[pick];
    rules_param = pick;
  } else {
    const int p = param_by_size(reader, n);
    rules_accept = p >= 0 && (want == kAny || want == static_cast<unsigned>(p));
    rules_param = static_cast<unsigned>(p);
    if (rules_accept && reader == 1) rules_accept = kyber_secret_ok(d, rules_param);
    if (rules_accept && reader == 4) rules_accept = dilithium_secret_ok(d, rules_param);
  }
  require(accepted == rules_accept);
  if (!accepted) return 0;
  require(param == rules_param);
  require(bytes.size() == n && (n == 0 || std::memcmp(bytes.data(), d, n) == 0));

  // Put the accepted file to use.
  if (kyber && reader == 1) {
    std::vector<uint8_t> ct(352 * param + 96, 0x3C);
    uint8_t ss1[32], ss2[32];
    const int32_t r1 = crypto_kem_dec(ss1, ct.data(), bytes.data(), param);
    const int32_t r2 = crypto_kem_dec(ss2, ct.data(), bytes.data(), param);
    require((r1 == 0 || r1 == -1) && r1 == r2 && std::memcmp(ss1, ss2, 32) == 0);
  } else if (reader == 4) {
    static const uint8_t kMessage[] = "a message for the fuzzed key";
    const uint32_t field_len = dilithium::to_DIL_CRYPTO_BYTES(static_cast<int32_t>(param));
    std::vector<uint8_t> sm(field_len + sizeof kMessage);
    uint64_t smlen = 0;
    require(dilithium::crypto_sign(sm.data(), &smlen, kMessage, sizeof kMessage, bytes.data(),
                                   param) == 0);
    require(smlen == sm.size());
    // Open it under the public key the secret key's rho belongs to: a key
    // made from rho and zero t1, so the check runs to its end.
    std::vector<uint8_t> pk(dilithium::to_DIL_CRYPTO_PUBLICKEYBYTES(static_cast<int32_t>(param)),
                            0);
    std::memcpy(pk.data(), bytes.data(), 32);
    std::vector<uint8_t> m(sm.size());
    uint64_t mlen = 0;
    const int32_t r = dilithium::crypto_sign_open(m.data(), &mlen, sm.data(), smlen, pk.data(),
                                                  param);
    require(r == 0 || r == -1);
    if (r == 0) require(mlen == sizeof kMessage && std::memcmp(m.data(), kMessage, mlen) == 0);
  } else if (reader == 5) {
    std::vector<uint8_t> pk(dilithium::to_DIL_CRYPTO_PUBLICKEYBYTES(static_cast<int32_t>(param)),
                            0x11);
    std::vector<uint8_t> m(n > 0 ? n : 1);
    uint64_t mlen = 0;
    const int32_t r = dilithium::crypto_sign_open(m.data(), &mlen, bytes.data(), n, pk.data(),
                                                  param);
    require(r == -1 && mlen == ~uint64_t{0});
  }
  return 0;
}
