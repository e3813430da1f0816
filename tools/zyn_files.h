// zyn_files.h - the file formats of zyn and the readers and writers for them.
//
// Every key, ciphertext and signed message is stored as the raw bytes of the
// library's byte format, nothing added, so the files are exactly what a host
// passes to the extension table. The size of a file tells the parameter set
// apart (no two sizes coincide, within or across the two schemes):
//
//   Kyber public key     352k + 32 bytes    736 / 1088 / 1440  (k = 2 / 3 / 4)
//   Kyber secret key     768k + 96 bytes   1632 / 2400 / 3168
//   Kyber ciphertext     352k + 96 bytes    800 / 1152 / 1504
//   Dilithium public key                    896 / 1184 / 1472 / 1760  (mode 0 ... 3)
//   Dilithium secret key                   2096 / 2800 / 3504 / 3856
//   Dilithium signed message   signature field (1487 / 2044 / 2701 / 3366) + message
//
// Besides the size, the checks below catch a damaged secret key where the
// format allows it: a Kyber secret key's 13-bit fields must be below q = 7681
// and the public-key hash it carries must match its embedded public key; a
// Dilithium secret key's packed s1 and s2 coefficients must lie in [0, 2*eta].
// Public keys have no redundancy: any damage there shows as a failed
// decapsulation or verification.
//
// The parse functions are pure (bytes in, verdict out) so that fuzz targets
// can call them directly.
#ifndef JVOP_TOOLS_ZYN_FILES_H
#define JVOP_TOOLS_ZYN_FILES_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zyn {

// ---------------------------------------------------------------- formats

enum class Kind {
  kKyberPublic,
  kKyberSecret,
  kKyberCiphertext,
  kDilithiumPublic,
  kDilithiumSecret,
  kDilithiumSigned,
};

// KindName is the human name used in messages ("Kyber public key").
const char *KindName(Kind kind);

size_t KyberPublicBytes(unsigned k);
size_t KyberSecretBytes(unsigned k);
size_t KyberCiphertextBytes(unsigned k);
constexpr size_t kKyberSharedBytes = 32;

size_t DilithiumPublicBytes(unsigned mode);
size_t DilithiumSecretBytes(unsigned mode);
// DilithiumSignatureField is the signature field in front of the message of
// a signed message (to_DIL_CRYPTO_BYTES).
size_t DilithiumSignatureField(unsigned mode);
const char *DilithiumModeName(unsigned mode);

// Parsed is the verdict of a parse function: on success `param` is k (Kyber)
// or the mode (Dilithium); otherwise `problem` says what is wrong and what was
// expected, without the file name (the caller puts that in front).
struct Parsed {
  bool ok = false;
  unsigned param = 0;
  std::string problem;
};

// Sha3_256 computes SHA3-256 of data into out[32]; returns false if it cannot.
using Sha3Fn = std::function<bool(const uint8_t *data, size_t len, uint8_t out[32])>;

// want is the required parameter set, or kAny when the size decides.
constexpr unsigned kAny = ~0u;

Parsed ParseKyberPublic(const uint8_t *data, size_t len, unsigned want = kAny);
// ParseKyberSecret also checks the 13-bit fields and, when sha3 is given, the
// stored hash of the embedded public key.
Parsed ParseKyberSecret(const uint8_t *data, size_t len, unsigned want = kAny,
                        const Sha3Fn &sha3 = nullptr);
Parsed ParseKyberCiphertext(const uint8_t *data, size_t len, unsigned want = kAny);
Parsed ParseDilithiumPublic(const uint8_t *data, size_t len, unsigned want = kAny);
Parsed ParseDilithiumSecret(const uint8_t *data, size_t len, unsigned want = kAny);
// ParseDilithiumSigned checks only that a signed message of the mode is at
// least as long as its signature field; mode must be 0 ... 3.
Parsed ParseDilithiumSigned(const uint8_t *data, size_t len, unsigned mode);

// ---------------------------------------------------------------- reading

// kMaxInputBytes bounds what zyn reads into memory from one file.
constexpr size_t kMaxInputBytes = size_t{1} << 30;

// ReadFile reads the whole file ("-" is standard input). Errors name the file.
std::vector<uint8_t> ReadFile(const std::string &path, size_t max = kMaxInputBytes);

// ReadChecked reads a file and runs parse on it; on a bad verdict it throws
// an Error "<path>: <problem>". Returns the bytes and sets *param.
std::vector<uint8_t> ReadChecked(
    const std::string &path, unsigned *param,
    const std::function<Parsed(const uint8_t *, size_t)> &parse);

// ---------------------------------------------------------------- writing

// Output collects files that are written together: each is first written to
// a temporary file in its target's directory; Commit renames them into place
// only when all were written, and never replaces an existing file unless
// `force` is set. If anything fails, no target is touched and the temporary
// files are removed (the destructor removes them too). "-" is standard output
// and is written at Commit.
class Output {
 public:
  explicit Output(bool force) : force_(force) {}
  ~Output();
  Output(const Output &) = delete;
  Output &operator=(const Output &) = delete;

  // Add stages one file; mode is its permission bits (0600 for secrets; 0644
  // is narrowed by the umask as for any new file).
  void Add(const std::string &path, const uint8_t *data, size_t len, mode_t mode);
  void Add(const std::string &path, const std::vector<uint8_t> &data, mode_t mode) {
    Add(path, data.data(), data.size(), mode);
  }
  void Commit();

 private:
  struct Staged {
    std::string path, temp;
    std::vector<uint8_t> stdout_bytes;
    bool to_stdout = false;
  };
  bool force_;
  bool committed_ = false;
  std::vector<Staged> staged_;
};

constexpr mode_t kSecretMode = 0600;
constexpr mode_t kPublicMode = 0644;

// WriteFile writes one file through Output.
void WriteFile(const std::string &path, const std::vector<uint8_t> &data, mode_t mode,
               bool force);

// CheckWritable fails early, before any work, when path exists and force is
// not set (the check is repeated atomically at commit).
void CheckWritable(const std::string &path, bool force);

}  // namespace zyn

#endif  // JVOP_TOOLS_ZYN_FILES_H
