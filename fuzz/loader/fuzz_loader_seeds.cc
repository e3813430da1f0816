// fuzz_loader_seeds.cc DIR - seeds for fuzz_loader: the documented examples
// of LD_LIBRARY_PATH (two entries with parents, /lib with its empty parent,
// entries of one character and empty ones), directories at the length limits
// (4068 / 4069 characters for a candidate, 4095 / 4096 for the directory) and
// one input of 8 KiB per text. Layout as in fuzz_loader.cc.
#include <cstdint>
#include <string>
#include <vector>

#include "../seed_writer.h"

int main(int argc, char **argv) {
  const char *out_dir = fuzz_seeds::corpus_dir(argc, argv);
  if (out_dir == nullptr) return 2;
  fuzz_seeds::Corpus corpus(out_dir);
  auto seed = [&](uint8_t flags, const std::string &env, const std::string &dir) {
    std::vector<uint8_t> b{flags, static_cast<uint8_t>(env.size() & 0xFF),
                           static_cast<uint8_t>(env.size() >> 8)};
    b.insert(b.end(), env.begin(), env.end());
    b.insert(b.end(), dir.begin(), dir.end());
    corpus.add(b);
  };
  const std::string dir = "/opt/x/lib/N";
  seed(1, "", dir);
  seed(0, "", dir);
  seed(0, "/opt/a/lib:/usr/lib64", dir);
  seed(0, "/lib", dir);
  seed(0, ".:/::a::/usr/lib:", dir);
  seed(0, "relative/dir:x/y", "");
  seed(2, "/nonexistent/a:/nonexistent/b", "/nonexistent/c");
  for (size_t n : {4068u, 4069u, 4095u, 4096u}) {
    seed(1, "", "/" + std::string(n - 1, 'd'));
    seed(0, "/" + std::string(n - 1, 'e') + ":/short", dir);
  }
  seed(0, std::string(8192, '/') + ":" + std::string(100, 'a'), std::string(8192, 'b'));
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "/p" + std::to_string(i) + "/q:";
  seed(0, many, dir);
  return corpus.ok() ? 0 : 1;
}
