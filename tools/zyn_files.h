// zyn_files.h - the file formats of zyn and the readers and writers for them.
//
// By default every key, ciphertext and signed message is stored as the raw
// bytes of the library's byte format, nothing added, so the files are exactly
// what a host passes to the extension table (the text armor and the
// passphrase-protected secret keys are in zyn_armor.h). The size of a raw file
// tells the parameter set apart (no two sizes coincide, within or across the
// two schemes):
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
  kDilithiumSignature,  // the signature field alone (a detached signature)
};

// KindName is the human name used in messages ("Kyber public key").
const char *KindName(Kind kind);

size_t KyberPublicBytes(unsigned k);
size_t KyberSecretBytes(unsigned k);
size_t KyberCiphertextBytes(unsigned k);
constexpr size_t kKyberSharedBytes = 32;

// KyberSecretPublicOffset is where a Kyber secret key holds its public key
// (after the packed secret vector); the public key's SHA3-256 follows it.
inline size_t KyberSecretPublicOffset(unsigned k) { return 416 * size_t{k}; }

// A Dilithium secret key starts with rho (the public key's first 32 bytes),
// the key seed, and tr (SHAKE256 of the public key, 48 bytes), then s1, s2,
// t0.
constexpr size_t kDilithiumRhoBytes = 32;
constexpr size_t kDilithiumSecretTrOffset = 64;
constexpr size_t kDilithiumTrBytes = 48;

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
// ParseDilithiumSignature checks that a detached signature is exactly the
// signature field of the mode; mode must be 0 ... 3.
Parsed ParseDilithiumSignature(const uint8_t *data, size_t len, unsigned mode);
// ParseDilithiumSigned checks only that a signed message of the mode is at
// least as long as its signature field; mode must be 0 ... 3.
Parsed ParseDilithiumSigned(const uint8_t *data, size_t len, unsigned mode);

// ---------------------------------------------------------------- reading

// kMaxInputBytes bounds what ReadFile reads into memory from one file by
// default; kMaxKeyFileBytes bounds a key, ciphertext or signature file, raw
// or armored.
constexpr size_t kMaxInputBytes = size_t{1} << 30;
constexpr size_t kMaxKeyFileBytes = size_t{1} << 20;

// kMaxSignedBytes bounds a signed message, signature field included, for
// signing and verification alike, so that whatever zyn signs it also
// verifies: a message may have at most kMaxSignedBytes minus its mode's
// signature field bytes. On a 32-bit host the address space is the bound.
constexpr uint64_t kMaxSignedBytes = sizeof(size_t) >= 8 ? uint64_t{1} << 32 : uint64_t{1} << 30;

// MaxMessageBytes is the largest message that signs in the mode.
uint64_t MaxMessageBytes(unsigned mode);

// ReadFile reads the whole file ("-" is standard input). Errors name the file.
std::vector<uint8_t> ReadFile(const std::string &path, size_t max = kMaxInputBytes);

// Input is the content of a file read for signing, verifying or hashing in
// one piece, without a second copy: a regular file is mapped read-only (no
// heap at all), anything else (a pipe, a terminal) is read into anonymous
// memory that grows in place (mremap), never by copying into a doubled
// buffer. A file that shrinks while it is mapped ends zyn with an error
// naming it (SIGBUS), removing its temporary files.
class Input {
 public:
  Input() = default;
  Input(Input &&other) noexcept;
  Input &operator=(Input &&other) noexcept;
  Input(const Input &) = delete;
  Input &operator=(const Input &) = delete;
  ~Input();

  // Read fails with an Error "<name>: larger than <max> bytes" when the file
  // is larger than max.
  static Input Read(const std::string &path, uint64_t max);

  const uint8_t *data() const { return size_ == 0 ? &kEmpty : base_; }
  size_t size() const { return size_; }

 private:
  static const uint8_t kEmpty;
  uint8_t *base_ = nullptr;
  size_t size_ = 0;
  size_t mapped_ = 0;
  bool file_backed_ = false;
};

// ReadChecked reads a file and runs parse on it; on a bad verdict it throws
// an Error "<path>: <problem>". Returns the bytes and sets *param.
std::vector<uint8_t> ReadChecked(const std::string &path, unsigned *param,
                                 const std::function<Parsed(const uint8_t *, size_t)> &parse);

// ShownName is the name of a path in messages ("-" is standard input).
std::string ShownName(const std::string &path);

// ---------------------------------------------------------------- writing

// Output collects files that are written together. Each file is first
// written to a temporary file beside its target (".NAME.zyn-XXXXXX", fsync'd);
// Commit puts them in place only when all were written, under an exclusive
// lock on each target directory, so that two zyn processes writing the same
// key pair never leave one file of each. An existing file is never replaced
// unless `force` is set, and then only a regular file: a directory, socket,
// block device or anything else is refused even with `force`. A character
// device or FIFO (/dev/null, /dev/stdout on a pipe) is written into
// directly at Commit, without a temporary file or rename. "-" is standard
// output, written at Commit.
//
// If anything fails, no target is touched and the temporary files are
// removed (the destructor removes them too); on SIGINT, SIGTERM, SIGHUP,
// SIGXFSZ or SIGPIPE the temporary files are removed and zyn ends with that
// signal.
class Output {
 public:
  explicit Output(bool force) : force_(force) {}
  ~Output();
  Output(const Output &) = delete;
  Output &operator=(const Output &) = delete;

  // Add stages one file; mode is its permission bits (0600 for secrets; 0644
  // is narrowed by the umask as for any new file). Files are written at
  // once; the bytes for standard output and for devices are written at
  // Commit, so they must stay valid until then. `binary` content for
  // standard output is refused (UsageError) when that is a terminal.
  void Add(const std::string &path, const uint8_t *data, size_t len, mode_t mode,
           bool binary = true);
  void Add(const std::string &path, const std::vector<uint8_t> &data, mode_t mode,
           bool binary = true) {
    Add(path, data.data(), data.size(), mode, binary);
  }
  void Commit();

  // set_before_place_for_test runs before each file is put in place, with the
  // number of files already placed; tests use it to make a target appear in
  // the middle of a commit.
  void set_before_place_for_test(std::function<void(size_t)> hook) {
    before_place_ = std::move(hook);
  }

 private:
  enum class Target { kFile, kStdout, kStream };
  struct Staged {
    std::string path;   // as given, for messages
    std::string place;  // where the file goes (the link's target for a link)
    std::string temp;
    Target target = Target::kFile;
    const uint8_t *data = nullptr;
    size_t len = 0;
  };
  bool force_;
  bool committed_ = false;
  std::vector<Staged> staged_;
  std::function<void(size_t)> before_place_;
};

constexpr mode_t kSecretMode = 0600;
constexpr mode_t kPublicMode = 0644;

// WriteFile writes one file through Output.
void WriteFile(const std::string &path, const std::vector<uint8_t> &data, mode_t mode, bool force,
               bool binary = true);

// CheckWritable fails early, before any work, when path exists and may not
// be replaced (the check is repeated under the lock at commit). "-" and
// character devices and FIFOs are always writable.
void CheckWritable(const std::string &path, bool force);

// ReadPassphrase asks for a passphrase on the terminal (/dev/tty) without
// echo, twice when `confirm` is set (a mismatch asks again, three times at
// most). Without a terminal it fails with an Error that names `need`, the
// option to use instead. The caller wipes the result.
std::string ReadPassphrase(const std::string &prompt, bool confirm, const std::string &need);

// ReadPassphraseFile reads a passphrase from a file ("-" is standard input):
// its first line, without the line break.
std::string ReadPassphraseFile(const std::string &path);

// RefuseBinaryToTerminal throws the UsageError "refusing to write binary
// data to a terminal; use -o FILE or --armor" when path is "-" and standard
// output is a terminal.
void RefuseBinaryToTerminal(const std::string &path);

// RefuseTwoFileStdout throws a UsageError when NAME of a command that writes
// NAME and NAME.pub is "-".
void RefuseTwoFileStdout(const std::string &name, const std::string &cmd);

// RefuseStdinTwice throws a UsageError when more than one of the inputs is
// "-" (standard input can be read only once).
void RefuseStdinTwice(const std::vector<std::string> &inputs, const std::string &cmd);

}  // namespace zyn

#endif  // JVOP_TOOLS_ZYN_FILES_H
