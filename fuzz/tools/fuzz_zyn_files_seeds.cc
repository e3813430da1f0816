// fuzz_zyn_files_seeds.cc DIR - writes one seed per reader and parameter set
// (all-zero files of the valid sizes), for fuzz_zyn_files.
#include <cstdio>
#include <string>
#include <vector>

#include "zyn_files.h"

int main(int argc, char **argv) {
  using namespace zyn;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  int count = 0;
  auto seed = [&](unsigned reader, unsigned pick, size_t len) {
    std::vector<unsigned char> bytes(len + 1, 0);
    bytes[0] = static_cast<unsigned char>(reader | pick << 3);
    std::string path = std::string(argv[1]) + "/seed-" + std::to_string(count++);
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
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
    ok &= seed(5, mode, DilithiumSignatureField(mode) + 16);
  }
  ok &= seed(6, 0, 8);
  return ok ? 0 : 1;
}
