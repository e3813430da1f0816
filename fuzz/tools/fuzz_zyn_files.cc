// fuzz_zyn_files.cc - zyn's format checks on arbitrary bytes.
//
// Input: one selector byte, then the file content. The low three bits pick
// the reader, the next three the parameter set asked for (or none). Every
// verdict must be consistent: accepted files have exactly the size of the
// parameter set reported, refused ones say why. Reader 6 is the hex reader;
// reader 7 reads the content as armored text of the kind the next three
// bits pick (an accepted text must armor back to text that reads the same)
// and as a protected secret key (an accepted layout must point inside the
// content and rebuild its own header).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base64_openssl.h"
#include "zyn_armor.h"
#include "zyn_cli.h"
#include "zyn_files.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

using test_common::base64_decode;
using test_common::base64_encode;

void ArmorAndProtected(const uint8_t *d, size_t n, unsigned pick) {
  using namespace zyn;
  const Kind kind = static_cast<Kind>(pick % 7);
  Unarmored u = Unarmor(d, n, kind, base64_decode);
  if (u.ok) {
    Require(u.problem.empty());
    std::string again = Armor(kind, u.headers, u.bytes.data(), u.bytes.size(), base64_encode);
    Unarmored v = Unarmor(reinterpret_cast<const uint8_t *>(again.data()), again.size(), kind,
                          base64_decode);
    Require(v.ok && v.bytes == u.bytes && v.headers == u.headers);
  } else {
    Require(!u.problem.empty() && u.bytes.empty());
  }
  const Kind secret = (pick & 1) ? Kind::kDilithiumSecret : Kind::kKyberSecret;
  Protected pr;
  Parsed p = ParseProtected(d, n, secret, (pick & 2) ? kAny : pick >> 2, &pr);
  if (!p.ok) {
    Require(!p.problem.empty());
    return;
  }
  Require(n == kProtectedHeaderBytes + SecretKeyBytes(secret, p.param) + kProtectedTagBytes);
  Require(pr.header == d && pr.tag + kProtectedTagBytes == d + n);
  Require(pr.cipher + pr.cipher_len == pr.tag);
  std::vector<uint8_t> header = ProtectedHeader(secret, p.param, pr.kdf, pr.salt, pr.nonce);
  Require(header.size() == kProtectedHeaderBytes &&
          std::memcmp(header.data(), d, kProtectedHeaderBytes) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace zyn;
  if (size < 1) return 0;
  const unsigned reader = data[0] & 7u;
  const unsigned pick = (data[0] >> 3) & 7u;
  const uint8_t *d = data + 1;
  const size_t n = size - 1;
  // A stand-in hash, so the stored-hash comparison runs as well.
  Sha3Fn sha3 = [](const uint8_t *in, size_t len, uint8_t out[32]) {
    std::memset(out, 0, 32);
    for (size_t i = 0; i < len; ++i) out[i % 32] ^= in[i];
    return true;
  };
  Parsed p;
  size_t expected = 0;
  switch (reader) {
    case 0:
      p = ParseKyberPublic(d, n, pick < 5 ? pick : kAny);
      if (p.ok) expected = KyberPublicBytes(p.param);
      break;
    case 1:
      p = ParseKyberSecret(d, n, pick < 5 ? pick : kAny, (pick & 1) ? sha3 : nullptr);
      if (p.ok) expected = KyberSecretBytes(p.param);
      break;
    case 2:
      p = ParseKyberCiphertext(d, n, pick < 5 ? pick : kAny);
      if (p.ok) expected = KyberCiphertextBytes(p.param);
      break;
    case 3:
      p = ParseDilithiumPublic(d, n, pick < 5 ? pick : kAny);
      if (p.ok) expected = DilithiumPublicBytes(p.param);
      break;
    case 4:
      p = ParseDilithiumSecret(d, n, pick < 5 ? pick : kAny);
      if (p.ok) expected = DilithiumSecretBytes(p.param);
      break;
    case 5:
      p = ParseDilithiumSigned(d, n, pick);
      if (p.ok) Require(p.param <= 3 && n >= DilithiumSignatureField(p.param));
      expected = n;
      break;
    case 7: ArmorAndProtected(d, n, pick); return 0;
    default: {
      std::string text(reinterpret_cast<const char *>(d), n);
      try {
        std::vector<uint8_t> bytes = ParseHex(text, "fuzz");
        Require(bytes.size() * 2 == n);
        Require(Hex(bytes).size() == n);
      } catch (const UsageError &) {
      }
      return 0;
    }
  }
  if (p.ok) {
    Require(expected == n);
    Require(p.problem.empty());
  } else {
    Require(!p.problem.empty());
  }
  return 0;
}
