// seed_writer.h - what every fuzz seed maker (fuzz_*_seeds DIR) shares: the
// command line and writing one corpus file per seed into DIR.
#ifndef JVOP_FUZZ_SEED_WRITER_H
#define JVOP_FUZZ_SEED_WRITER_H

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <span>
#include <string>

namespace fuzz_seeds {

// corpus_dir returns the directory named on the command line, or prints the
// usage and returns nullptr when there is not exactly one argument.
inline const char *corpus_dir(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return nullptr;
  }
  return argv[1];
}

// Corpus writes files DIR/<prefix>0, DIR/<prefix>1, ... in the order the seeds
// are added. ok() stays false once any file could not be written in full.
class Corpus {
 public:
  explicit Corpus(const char *dir, const char *prefix = "seed-") : dir_(dir), prefix_(prefix) {}

  // add writes one file holding the parts one after the other; it returns
  // false when the file could not be created or written.
  bool add(std::initializer_list<std::span<const uint8_t>> parts) {
    const std::string path = dir_ + "/" + prefix_ + std::to_string(count_++);
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
      ok_ = false;
      return false;
    }
    bool written = true;
    for (std::span<const uint8_t> part : parts)
      written &= std::fwrite(part.data(), 1, part.size(), f) == part.size();
    written &= std::fclose(f) == 0;
    ok_ &= written;
    return written;
  }
  bool add(std::span<const uint8_t> bytes) { return add({bytes}); }

  bool ok() const { return ok_; }

 private:
  std::string dir_, prefix_;
  int count_ = 0;
  bool ok_ = true;
};

}  // namespace fuzz_seeds

#endif  // JVOP_FUZZ_SEED_WRITER_H
