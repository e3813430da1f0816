// zyn_armor.h - the text armor of zyn's files and the layout of a secret key
// protected by a passphrase. Pure functions (bytes in, verdict out), so that
// unit tests and fuzz targets call them directly; base64 and hashing are
// passed in, since zyn takes them from the library (tests from OpenSSL).
//
// Armor: the raw bytes as base64 between a BEGIN and an END line, with header
// lines before an empty line:
//
//   -----BEGIN JVOP KYBER PUBLIC KEY-----
//   Key-Id: 3f2a9c0d51e4b877
//   Parameters: k=3
//
//   <base64, 64 characters a line>
//   -----END JVOP KYBER PUBLIC KEY-----
//
// Protected secret key (all numbers big-endian):
//
//   offset  size  field
//        0     8  magic "JVOPSEC" and format version 1
//        8     1  scheme: 1 Kyber, 2 Dilithium
//        9     1  parameter set: k (2 ... 4) or mode (0 ... 3)
//       10     1  key derivation: 1 Argon2id version 0x13
//       11     1  0 (reserved)
//       12     4  Argon2 iterations t (1 ... 1024)
//       16     4  Argon2 memory in KiB (8 p ... 4194304)
//       20     4  Argon2 lanes p (1 ... 64)
//       24    16  salt
//       40    12  AES-256-GCM nonce
//       52     n  the secret key encrypted with AES-256-GCM (n = its size)
//   52 + n    16  GCM tag; the 52 header bytes are its additional data
#ifndef JVOP_TOOLS_ZYN_ARMOR_H
#define JVOP_TOOLS_ZYN_ARMOR_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "zyn_files.h"

namespace zyn {

// ---------------------------------------------------------------- armor

// Base64Encode returns the base64 text of len bytes (len a multiple of 3,
// except for the last piece), without line breaks.
using Base64Encode = std::function<std::string(const uint8_t *data, size_t len)>;
// Base64Decode decodes text of a multiple of 4 base64 characters, appending
// 3 bytes for each 4 characters (padding counts as zero bytes, which the
// caller drops); false when the decoder refuses the text.
using Base64Decode = std::function<bool(const char *text, size_t len, std::vector<uint8_t> *out)>;

// ArmorLabel is the label of a kind in BEGIN/END lines ("KYBER PUBLIC KEY").
const char *ArmorLabel(Kind kind);

using ArmorHeaders = std::vector<std::pair<std::string, std::string>>;

// Armor returns the armored text of the bytes.
std::string Armor(Kind kind, const ArmorHeaders &headers, const uint8_t *data, size_t len,
                  const Base64Encode &encode);

// LooksArmored tells armored text from raw bytes: the file starts with
// "-----BEGIN JVOP ".
bool LooksArmored(const uint8_t *data, size_t len);

struct Unarmored {
  bool ok = false;
  ArmorHeaders headers;
  std::vector<uint8_t> bytes;
  std::string problem;
  // Header returns the value of a header line, or "" when there is none.
  std::string Header(const std::string &name) const;
};

// Unarmor reads armored text that must carry the label of `kind`: exactly
// one BEGIN line, header lines "Name: value", an empty line, base64 lines,
// the matching END line, then nothing but line breaks.
Unarmored Unarmor(const uint8_t *data, size_t len, Kind kind, const Base64Decode &decode);

// KeyIdOf returns the key id of a public key: the first 8 bytes of
// SHA3-256 of the key, as hex; "" when sha3 fails.
std::string KeyIdOf(const uint8_t *pk, size_t len, const Sha3Fn &sha3);

// ---------------------------------------------------------------- protected keys

constexpr size_t kProtectedHeaderBytes = 52;
constexpr size_t kProtectedSaltBytes = 16;
constexpr size_t kProtectedNonceBytes = 12;
constexpr size_t kProtectedTagBytes = 16;

struct KdfParams {
  uint32_t iterations = 3;
  uint32_t memory_kib = 65536;
  uint32_t lanes = 1;
};

// Bounds a protected key's stored parameters must keep, so that a hostile
// file cannot make zyn work for hours or claim terabytes.
constexpr uint32_t kKdfMaxIterations = 1024;
constexpr uint32_t kKdfMaxMemoryKib = 4194304;
constexpr uint32_t kKdfMaxLanes = 64;

struct Protected {
  Kind kind = Kind::kKyberSecret;  // kKyberSecret or kDilithiumSecret
  unsigned param = 0;
  KdfParams kdf;
  const uint8_t *header = nullptr;  // the 52 header bytes, the GCM's additional data
  const uint8_t *salt = nullptr;
  const uint8_t *nonce = nullptr;
  const uint8_t *cipher = nullptr;
  size_t cipher_len = 0;
  const uint8_t *tag = nullptr;
};

// LooksProtected tells a protected key from a raw one by its magic.
bool LooksProtected(const uint8_t *data, size_t len);

// ParseProtected checks the layout: magic and version, a scheme and
// parameter set zyn knows (want as for the raw parsers), the parameters
// within bounds, and the size of header, key and tag. Pointers point into
// data.
Parsed ParseProtected(const uint8_t *data, size_t len, Kind kind, unsigned want, Protected *out);

// ProtectedHeader returns the 52 header bytes.
std::vector<uint8_t> ProtectedHeader(Kind kind, unsigned param, const KdfParams &kdf,
                                     const uint8_t salt[kProtectedSaltBytes],
                                     const uint8_t nonce[kProtectedNonceBytes]);

// SecretKeyBytes is the raw size of a secret key of the kind and parameter.
size_t SecretKeyBytes(Kind kind, unsigned param);

}  // namespace zyn

#endif  // JVOP_TOOLS_ZYN_ARMOR_H
