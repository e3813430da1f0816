// fuzz_hkdf_seeds.cc DIR - seeds for fuzz_hkdf: the three calls with each
// digest on both libraries, at the output lengths that matter (0, one block,
// a cut block, 255 blocks and one byte more), with empty and filled salt,
// key material and info. Layout as in fuzz_hkdf.cc.
#include <cstdint>
#include <string>
#include <vector>

#include "../seed_writer.h"

int main(int argc, char **argv) {
  const char *out_dir = fuzz_seeds::corpus_dir(argc, argv);
  if (out_dir == nullptr) return 2;
  fuzz_seeds::Corpus corpus(out_dir);
  auto seed = [&](uint8_t sel, uint8_t op, uint32_t out_len, size_t salt, size_t ikm, size_t info) {
    std::vector<uint8_t> b{sel, static_cast<uint8_t>(1 | op << 2)};
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(out_len >> (8 * i)));
    uint8_t fill = 1;
    for (size_t n : {salt, ikm, info}) {
      b.push_back(static_cast<uint8_t>(n));
      b.push_back(static_cast<uint8_t>(n >> 8));
      for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(fill + i));
      fill = static_cast<uint8_t>(fill + 0x40);
    }
    corpus.add(b);
  };
  const uint32_t sizes[] = {20, 28, 32, 48, 64, 32, 64, 32, 16, 64, 16, 0};
  for (uint8_t d = 0; d < 12; ++d) {
    for (uint8_t lib : {0, 0x80}) {
      const uint32_t h = sizes[d] != 0 ? sizes[d] : 32;
      for (uint32_t len : {0u, h, h + 1, 42u, 255 * h, 255 * h + 1}) {
        seed(static_cast<uint8_t>(d | lib), 0, len, 13, 22, 10);
        seed(static_cast<uint8_t>(d | lib), 2, len, h, 0, 0);
      }
      seed(static_cast<uint8_t>(d | lib), 1, 0, 0, 22, 0);
      seed(static_cast<uint8_t>(d | lib), 1, 0, 200, 80, 0);
    }
  }
  return corpus.ok() ? 0 : 1;
}
