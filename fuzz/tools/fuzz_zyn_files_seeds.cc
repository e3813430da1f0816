// fuzz_zyn_files_seeds.cc DIR - writes one seed per reader and parameter set
// (all-zero files of the valid sizes), an armored text of each kind and a
// protected key of each scheme, for fuzz_zyn_files.
#include <cstdio>
#include <string>
#include <vector>

#include "../seed_writer.h"
#include "zyn_armor.h"
#include "zyn_files.h"

// Builds each input as a selector byte followed by file content and hands it to the corpus, which
// numbers the files in the order they are added. Plain files come first, then armored texts, then
// protected keys. A failed write clears the shared result but does not stop later seeds; the exit
// status is then 1, against 2 for a wrong command line.
int main(int argc, char **argv) {
  using namespace zyn;
  const char *out_dir = fuzz_seeds::corpus_dir(argc, argv);
  if (out_dir == nullptr) return 2;
  fuzz_seeds::Corpus corpus(out_dir);
  auto seed = [&](unsigned reader, unsigned pick, size_t len) {
    std::vector<unsigned char> bytes(len + 1, 0);
    // Reader in bits 0-2, pick in bits 3-5: reader 1 with pick 7 gives 1 | 56 = 57.
    bytes[0] = static_cast<unsigned char>(reader | pick << 3);
    return corpus.add(bytes);
  };
  bool ok = true;
  for (unsigned k = 2; k <= 4; ++k) {
    ok &= seed(0, k, KyberPublicBytes(k));
    ok &= seed(1, k, KyberSecretBytes(k));
    ok &= seed(1, 7, KyberSecretBytes(k));
    ok &= seed(2, k, KyberCiphertextBytes(k));
  }
  for (unsigned mode = 0; mode <= 3; ++mode) {
    ok &= seed(3, mode, DilithiumPublicBytes(mode));
    ok &= seed(4, mode, DilithiumSecretBytes(mode));
    // The extra 16 bytes are the message carried with the signature field.
    ok &= seed(5, mode, DilithiumSignatureField(mode) + 16);
  }
  ok &= seed(6, 0, 8);
  for (unsigned kind = 0; kind < 7; ++kind) {
    const std::string label = ArmorLabel(static_cast<Kind>(kind));
    const std::string text = "-----BEGIN JVOP " + label + "-----\nKey-Id: 0011223344556677\n\n" +
                             "AAECAwQF\nBgc=\n-----END JVOP " + label + "-----\n";
    std::vector<unsigned char> bytes(1, static_cast<unsigned char>(7 | kind << 3));
    bytes.insert(bytes.end(), text.begin(), text.end());
    ok &= corpus.add(bytes);
  }
  const uint8_t salt[kProtectedSaltBytes] = {1}, nonce[kProtectedNonceBytes] = {2};
  const std::pair<Kind, unsigned> secrets[] = {{Kind::kKyberSecret, 3},
                                               {Kind::kDilithiumSecret, 2}};
  for (const auto &[kind, param] : secrets) {
    std::vector<uint8_t> f = ProtectedHeader(kind, param, KdfParams{}, salt, nonce);
    // Only the added bytes get the filler; the header stays intact, and the total must match the
    // layout's exact size.
    f.resize(f.size() + SecretKeyBytes(kind, param) + kProtectedTagBytes, 0x5a);
    // Bit 0 picks the scheme, bit 1 asks for any parameter set: Kyber gives 2, Dilithium 3.
    const unsigned pick = (kind == Kind::kDilithiumSecret ? 1 : 0) | 2;
    std::vector<unsigned char> bytes(1, static_cast<unsigned char>(7 | pick << 3));
    bytes.insert(bytes.end(), f.begin(), f.end());
    ok &= corpus.add(bytes);
  }
  return ok ? 0 : 1;
}
