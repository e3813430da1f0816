// fuzz_settings_seeds.cc DIR - seeds for fuzz_settings: the documented value
// ids (0 approved mode, 1 install path, 2 version, 8 and 11 with their minimum
// size, 52 active libraries) and a few unknown ones, at the lengths around
// each boundary, with the texts the settings look for, on every handle kind.
//
// Layout of one input: handle kind (0 none, 1 no library, 2 secondary,
// 3 primary); flags (1 set instead of get, 2 no status record, 4 null buffer
// or value, 0x20 length as 4 bytes, 0x40 id as 4 bytes); the id (1 or 4
// bytes); the length (1 byte holding length + 16, or 4 bytes, of which the low
// 16 bits count, taken as signed); the text.
#include <cstdint>
#include <string>
#include <vector>

#include "../seed_writer.h"

int main(int argc, char **argv) {
  const char *out_dir = fuzz_seeds::corpus_dir(argc, argv);
  if (out_dir == nullptr) return 2;
  fuzz_seeds::Corpus corpus(out_dir);
  auto seed = [&](uint8_t kind, uint8_t flags, int32_t id, int32_t length,
                  const std::string &text) {
    std::vector<uint8_t> b{kind, static_cast<uint8_t>(flags | 0x20 | 0x40)};
    for (int i = 0; i < 4; ++i)
      b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(id) >> (8 * i)));
    for (int i = 0; i < 4; ++i)
      b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(length) >> (8 * i)));
    b.insert(b.end(), text.begin(), text.end());
    corpus.add(b);
  };
  const int32_t ids[] = {0, 1, 2, 7, 8, 11, 52, 1000, -1};
  const int32_t lengths[] = {-1, 0, 3, 4, 8, 9, 255, 256, 4096};
  for (uint8_t kind = 0; kind < 4; ++kind) {
    for (int32_t id : ids) {
      for (int32_t length : lengths) seed(kind, 0, id, length, "");
      seed(kind, 2, id, 16, "");
      seed(kind, 4, id, 16, "");
      seed(kind, 4, id, 0, "");  // a null buffer of length 0 is never written
    }
    for (const char *text : {"on", "OFF", "Off", "yes", "", "on "}) {
      seed(kind, 1, 0, 0, text);
      seed(kind, 1, 5, 0, text);
    }
    seed(kind, 1, 52, 2, "");
    seed(kind, 1 | 4, 52, 2, "");
  }
  return corpus.ok() ? 0 : 1;
}
