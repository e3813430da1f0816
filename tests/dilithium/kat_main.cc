// dilithium_kat - writes the known-answer transcript of a mode to standard
// output: dilithium_kat <mode 0-3> [records, default 100].
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kat.h"

// Checks the arguments, builds the whole transcript in memory and writes it out, even when it ends
// in an error. The exit status is 2 for bad arguments, 1 for a failed operation and 0 otherwise.
int main(int argc, char **argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s <mode 0-3> [records]\n", argv[0]);
    return 2;
  }
  const unsigned long mode = std::strtoul(argv[1], nullptr, 10);
  const unsigned long count = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 100;
  // The ranges are checked at full width, before the casts to uint32_t could cut a large number
  // down to a small one.
  if (mode > 3 || count == 0 || count > 10000) {
    std::fprintf(stderr, "mode must be 0 to 3 and records 1 to 10000\n");
    return 2;
  }
  const std::string text = dilithium_test::kat_transcript(static_cast<uint32_t>(mode),
                                                          static_cast<uint32_t>(count));
  std::fwrite(text.data(), 1, text.size(), stdout);
  return text.find("\nerror") == std::string::npos ? 0 : 1;
}
