// fuzz_zyn_files.cc - zyn's format checks on arbitrary bytes.
//
// Input: one selector byte, then the file content. The low three bits pick
// the reader, the next three the parameter set asked for (or none). Every
// verdict must be consistent: accepted files have exactly the size of the
// parameter set reported, refused ones say why.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zyn_cli.h"
#include "zyn_files.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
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
