// zyn_files.cc - file formats, checked readers and all-or-nothing writers.
#include "zyn_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "zyn_cli.h"

namespace zyn {
namespace {

// Validates the files zyn reads and puts the files it writes in place together. The Parse
// functions recognise keys, ciphertexts and signatures by size, and secret keys also by content;
// ReadFile, Input and ReadPassphrase bring data in. Output stages each regular file as a temporary
// one beside its target, and Commit moves them into place under directory locks before it writes
// to streams. Fixed global tables list the live temporary files, the mapped inputs and the
// terminal with its echo off, so that signal handlers can clean up. Temporary files are registered
// and forgotten with the clean-up signals blocked.
std::string SysError(const std::string &path, const std::string &doing) {
  // Reads errno, so build the message straight after the failing call; a close or unlink in
  // between could change the value.
  return path + ": " + doing + ": " + std::strerror(errno);
}

// Reads a little-endian bit stream of w-bit values, as the Kyber and
// Dilithium packings lay them out: value j is at bits w*j ... w*j + w - 1.
uint32_t BitField(const uint8_t *bytes, size_t j, unsigned w) {
  // Goes bit by bit, so a value may straddle bytes: with w = 13, value 1 covers bits 13 ... 25,
  // from bit 5 of byte 1 to bit 1 of byte 3. The caller must make sure the buffer reaches that
  // far.
  uint32_t v = 0;
  size_t bit = j * w;
  for (unsigned b = 0; b < w; ++b, ++bit) {
    v |= static_cast<uint32_t>((bytes[bit / 8] >> (bit % 8)) & 1u) << b;
  }
  return v;
}

// Lists sizes for an error message, for example "736 (k=2), 1088 (k=3) or 1440 (k=4)" for Kyber
// public keys.
std::string Join(const std::vector<size_t> &sizes, const char *unit_name, unsigned first) {
  std::string s;
  for (size_t i = 0; i < sizes.size(); ++i) {
    if (i != 0) s += i + 1 == sizes.size() ? " or " : ", ";
    s += std::to_string(sizes[i]) + " (" + unit_name + "=" + std::to_string(first + i) + ")";
  }
  return s;
}

// BySize finds the parameter set whose size is len among params first ...
// first + count - 1, honouring want.
Parsed BySize(Kind kind, size_t len, unsigned want, unsigned first, unsigned count,
              size_t (*size_of)(unsigned), const char *unit_name) {
  Parsed p;
  std::vector<size_t> sizes;
  for (unsigned i = 0; i < count; ++i) sizes.push_back(size_of(first + i));
  // A wanted parameter is binding: a file of another set's size is refused, not accepted under
  // that set.
  if (want != kAny) {
    // Must come before size_of(want), which for some kinds indexes a table without a check.
    if (want < first || want >= first + count) {
      p.problem = std::string("no ") + KindName(kind) + " with " + unit_name + "=" +
                  std::to_string(want);
      return p;
    }
    if (len != size_of(want)) {
      p.problem = "wrong size " + std::to_string(len) + " bytes; a " + KindName(kind) + " with " +
                  unit_name + "=" + std::to_string(want) + " has " + std::to_string(size_of(want)) +
                  " bytes";
      return p;
    }
    p.ok = true;
    p.param = want;
    return p;
  }
  // The size alone names the set, which works because the sizes within a kind differ; Dilithium
  // secret keys have 2096, 2800, 3504 and 3856 bytes for modes 0 ... 3.
  for (unsigned i = 0; i < count; ++i) {
    if (len == sizes[i]) {
      p.ok = true;
      p.param = first + i;
      return p;
    }
  }
  p.problem = "wrong size " + std::to_string(len) + " bytes; expected a " + KindName(kind) +
              " of " + Join(sizes, unit_name, first) + " bytes";
  return p;
}

// 13 bits can hold 0 ... 8191, so the values 7681 ... 8191 betray a damaged coefficient.
constexpr uint32_t kKyberQ = 7681;

// Indexes the table unchecked; mode must be 0 ... 3.
unsigned DilithiumEta(unsigned mode) {
  static const unsigned kEta[4] = {7, 6, 5, 3};
  return kEta[mode];
}

// Bytes of one packed polynomial of 256 coefficients. Values 0 ... 2 * eta fit 3 bits for eta = 3
// (256 * 3 / 8 = 96) and need 4 bits for eta 5, 6 and 7 (128).
size_t DilithiumEtaBytes(unsigned mode) { return DilithiumEta(mode) <= 3 ? 96 : 128; }

}  // namespace

// There is no default label, so a compiler can warn about a Kind without a case; such a value
// falls through to "file".
const char *KindName(Kind kind) {
  switch (kind) {
    case Kind::kKyberPublic: return "Kyber public key";
    case Kind::kKyberSecret: return "Kyber secret key";
    case Kind::kKyberCiphertext: return "Kyber ciphertext";
    case Kind::kDilithiumPublic: return "Dilithium public key";
    case Kind::kDilithiumSecret: return "Dilithium secret key";
    case Kind::kDilithiumSigned: return "Dilithium signed message";
    case Kind::kDilithiumSignature: return "Dilithium signature";
  }
  return "file";
}

size_t KyberPublicBytes(unsigned k) { return 352 * size_t{k} + 32; }
// 416 * k bytes are the secret vector (256 coefficients of 13 bits are 416 bytes) and 352 * k + 32
// the embedded public key. Of the 64 bytes left, 32 are the hash of that public key.
size_t KyberSecretBytes(unsigned k) { return 768 * size_t{k} + 96; }
size_t KyberCiphertextBytes(unsigned k) { return 352 * size_t{k} + 96; }

size_t DilithiumPublicBytes(unsigned mode) { return 32 + 288 * size_t{mode + 3}; }
// Mode 2 has k = 5 and l = 4: 112 + 9 * 128 + 448 * 5 = 3504 bytes. The mode must be 0 ... 3, as
// DilithiumEtaBytes looks it up in a table.
size_t DilithiumSecretBytes(unsigned mode) {
  size_t k = mode + 3, l = mode + 2;
  return 32 + 32 + 48 + (l + k) * DilithiumEtaBytes(mode) + 448 * k;
}
// No range check here; the signature parsers refuse a mode above 3 before they call it.
size_t DilithiumSignatureField(unsigned mode) {
  static const size_t kBytes[4] = {1487, 2044, 2701, 3366};
  return kBytes[mode];
}
const char *DilithiumModeName(unsigned mode) {
  static const char *const kNames[4] = {"Dilithium_weak", "Dilithium_medium",
                                        "Dilithium_recommended", "Dilithium_very_high"};
  return mode < 4 ? kNames[mode] : "?";
}

// Only the size is checked, for k = 2 ... 4; the bytes themselves are not looked at.
Parsed ParseKyberPublic(const uint8_t *, size_t len, unsigned want) {
  return BySize(Kind::kKyberPublic, len, want, 2, 3, KyberPublicBytes, "k");
}

// Checks the size, then the range of the coefficients, then the stored hash. The size comes first
// because it yields k and guarantees that the later reads stay inside data.
Parsed ParseKyberSecret(const uint8_t *data, size_t len, unsigned want, const Sha3Fn &sha3) {
  Parsed p = BySize(Kind::kKyberSecret, len, want, 2, 3, KyberSecretBytes, "k");
  if (!p.ok) return p;
  const unsigned k = p.param;
  // The secret vector is stored frozen, 13 bits per coefficient: a field of
  // q or more cannot have been written by key generation.
  for (size_t j = 0; j < 256 * size_t{k}; ++j) {
    if (BitField(data, j, 13) >= kKyberQ) {
      p.ok = false;
      p.problem = "corrupted Kyber secret key (k=" + std::to_string(k) + "): coefficient " +
                  std::to_string(j) + " of the secret vector is not below " +
                  std::to_string(kKyberQ);
      return p;
    }
  }
  // Without a sha3 function, or when it returns false, the hash comparison is skipped and the key
  // passes on the earlier checks.
  if (sha3) {
    uint8_t digest[32];
    const uint8_t *pk = data + KyberSecretPublicOffset(k);
    // The stored hash lies directly behind the embedded public key.
    if (sha3(pk, KyberPublicBytes(k), digest) &&
        std::memcmp(digest, data + KyberSecretPublicOffset(k) + KyberPublicBytes(k), 32) != 0) {
      p.ok = false;
      p.problem = "corrupted Kyber secret key (k=" + std::to_string(k) +
                  "): the stored SHA3-256 of its public key does not match";
      return p;
    }
  }
  return p;
}

Parsed ParseKyberCiphertext(const uint8_t *, size_t len, unsigned want) {
  return BySize(Kind::kKyberCiphertext, len, want, 2, 3, KyberCiphertextBytes, "k");
}

Parsed ParseDilithiumPublic(const uint8_t *, size_t len, unsigned want) {
  return BySize(Kind::kDilithiumPublic, len, want, 0, 4, DilithiumPublicBytes, "mode");
}

Parsed ParseDilithiumSecret(const uint8_t *data, size_t len, unsigned want) {
  Parsed p = BySize(Kind::kDilithiumSecret, len, want, 0, 4, DilithiumSecretBytes, "mode");
  if (!p.ok) return p;
  const unsigned mode = p.param;
  const unsigned eta = DilithiumEta(mode);
  // Bits per coefficient, matching DilithiumEtaBytes. For eta = 7 the valid values are 0 ... 14,
  // so only 15 is refused; for eta = 5 it is 11 ... 15.
  const unsigned w = eta <= 3 ? 3 : 4;
  // s1 (l polynomials) then s2 (k polynomials), each coefficient packed as
  // eta - r with r in [-eta, eta].
  const size_t polys = (mode + 2) + (mode + 3);
  // The size check above covers this whole area: in mode 3 it is 11 polynomials of 96 bytes, 1056
  // in all.
  const uint8_t *s = data + kDilithiumSecretTrOffset + kDilithiumTrBytes;
  for (size_t j = 0; j < polys * 256; ++j) {
    if (BitField(s, j, w) > 2 * eta) {
      p.ok = false;
      p.problem = "corrupted Dilithium secret key (mode " + std::to_string(mode) +
                  "): a packed s1/s2 coefficient lies outside [0, " + std::to_string(2 * eta) + "]";
      return p;
    }
  }
  return p;
}

// Unlike the key parsers it does not search for the mode by size; the caller has to name it.
Parsed ParseDilithiumSignature(const uint8_t *, size_t len, unsigned mode) {
  Parsed p;
  if (mode > 3) {
    p.problem = "no Dilithium mode " + std::to_string(mode);
    return p;
  }
  if (len != DilithiumSignatureField(mode)) {
    p.problem = "wrong size " + std::to_string(len) + " bytes; a " +
                std::string(KindName(Kind::kDilithiumSignature)) + " of mode " +
                std::to_string(mode) + " has " + std::to_string(DilithiumSignatureField(mode)) +
                " bytes";
    return p;
  }
  p.ok = true;
  p.param = mode;
  return p;
}

Parsed ParseDilithiumSigned(const uint8_t *, size_t len, unsigned mode) {
  Parsed p;
  if (mode > 3) {
    p.problem = "no Dilithium mode " + std::to_string(mode);
    return p;
  }
  // Only a lower bound, since a message of any length follows the field. A length equal to the
  // field passes as an empty message.
  if (len < DilithiumSignatureField(mode)) {
    p.problem = "too short for a " + std::string(KindName(Kind::kDilithiumSigned)) + " of mode " +
                std::to_string(mode) + ": " + std::to_string(len) + " bytes, expected at least " +
                std::to_string(DilithiumSignatureField(mode)) +
                " (the signature field) followed by the message";
    return p;
  }
  p.ok = true;
  p.param = mode;
  return p;
}

namespace {

// ------------------------------------------------ fatal signals and clean-up
//
// The handlers only touch this fixed storage, so that they stay
// async-signal-safe: the paths of the live temporary files, and the mapped
// inputs with their names for the SIGBUS message.

constexpr int kMaxTemps = 16;
// Includes the closing NUL, so the longest path that can be registered has 4095 characters.
constexpr size_t kPathMax = 4096;
char g_temp_paths[kMaxTemps][kPathMax];
// A slot's flag is set after its path has been written, so a handler never reads a half-copied
// path.
volatile sig_atomic_t g_temp_used[kMaxTemps];

constexpr int kMaxMapped = 4;
// The name is a plain array, because the SIGBUS handler has to read it without touching objects
// that allocate.
struct MappedRange {
  const uint8_t *base;
  size_t len;
  char name[kPathMax];
};
MappedRange g_mapped[kMaxMapped];
volatile sig_atomic_t g_mapped_used[kMaxMapped];

// The same list is handled, masked during a handler and held back by SignalBlock. SIGBUS is not in
// it; OnBusError deals with it separately.
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ, SIGPIPE};

// The terminal whose echo a passphrase prompt turned off, to turn it on
// again when a signal ends zyn in the middle of the prompt.
volatile sig_atomic_t g_tty_fd = -1;
// Meaningful only while g_tty_fd is not negative; ReadPassphrase fills it before it sets the
// descriptor.
struct termios g_tty_saved;

// Runs inside signal handlers, so it sticks to unlink and tcsetattr, which POSIX allows there. The
// flags stay set, as the process ends right after.
void RemoveTemps() {
  for (int i = 0; i < kMaxTemps; ++i) {
    if (g_temp_used[i]) unlink(g_temp_paths[i]);
  }
  // TCSAFLUSH also drops input that was typed but not read, so half a passphrase does not reach
  // the shell afterwards.
  if (g_tty_fd >= 0) tcsetattr(g_tty_fd, TCSAFLUSH, &g_tty_saved);
}

// Ends the process with sig as if the handler had not been there.
[[noreturn]] void DieOf(int sig) {
  // Inside its own handler sig is blocked, so the raised signal stays pending until it is
  // unblocked below. The parent then sees a death by signal. _exit is a fallback, with 130 for
  // SIGINT (128 + 2).
  signal(sig, SIG_DFL);
  raise(sig);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  _exit(128 + sig);
}

extern "C" void OnFatalSignal(int sig) {
  RemoveTemps();
  DieOf(sig);
}

// Uses write because stdio is not async-signal-safe. A failure is ignored, as there is nowhere
// left to report it.
void PutErr(const char *text) {
  ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
  (void)ignored;
}

// Touching a mapped page beyond the end of a file that was cut short raises SIGBUS. If the address
// lies in a registered range, the file is named and zyn exits with a failure status; otherwise it
// dies of the signal.
extern "C" void OnBusError(int sig, siginfo_t *info, void *) {
  const uint8_t *addr = static_cast<const uint8_t *>(info->si_addr);
  for (int i = 0; i < kMaxMapped; ++i) {
    if (!g_mapped_used[i] || addr < g_mapped[i].base ||
        addr >= g_mapped[i].base + g_mapped[i].len) {
      continue;
    }
    PutErr("zyn: ");
    PutErr(g_mapped[i].name);
    PutErr(": the file shrank while it was read\n");
    RemoveTemps();
    // _exit rather than exit, since destructors, exit handlers and stdio flushing must not run
    // inside a signal handler.
    _exit(kExitFailure);
  }
  RemoveTemps();
  DieOf(sig);
}

void InstallSignalHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnFatalSignal;
  sigemptyset(&sa.sa_mask);
  // Masks the other clean-up signals during a handler, so a second one cannot interrupt the
  // removal.
  for (int sig : kCleanupSignals) sigaddset(&sa.sa_mask, sig);
  for (int sig : kCleanupSignals) {
    struct sigaction old;
    // A signal the caller ignores (nohup, a shell ignoring SIGPIPE) stays
    // ignored; the write error it turns into is reported as such.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
  struct sigaction bus;
  std::memset(&bus, 0, sizeof bus);
  bus.sa_sigaction = OnBusError;
  // Needed for the handler to receive siginfo_t, and with it the fault address.
  bus.sa_flags = SA_SIGINFO;
  sigemptyset(&bus.sa_mask);
  sigaction(SIGBUS, &bus, nullptr);
}

// SignalBlock holds the clean-up signals back while temporary files are
// created or put in place, so that a signal never finds a file half
// registered or a key pair half placed.
class SignalBlock {
 public:
  SignalBlock() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kCleanupSignals) sigaddset(&set, sig);
    // Keeps the previous mask, so in nested blocks the inner one restores a mask in which the
    // signals are still blocked.
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalBlock() { Release(); }
  void Release() {
    // After an early Release the destructor must not restore the old mask again, as it may have
    // changed since.
    if (released_) return;
    released_ = true;
    sigprocmask(SIG_SETMASK, &saved_, nullptr);
  }

 private:
  sigset_t saved_;
  bool released_ = false;
};

// Registers a temporary file's path; call with the signals blocked.
int RegisterTemp(const std::string &path) {
  // Returns -1 for a path that does not fit or when all 16 slots are taken; the caller must then
  // remove the file itself.
  if (path.size() >= kPathMax) return -1;
  for (int i = 0; i < kMaxTemps; ++i) {
    if (g_temp_used[i]) continue;
    std::memcpy(g_temp_paths[i], path.c_str(), path.size() + 1);
    g_temp_used[i] = 1;
    return i;
  }
  return -1;
}

void ForgetTemp(const std::string &path) {
  for (int i = 0; i < kMaxTemps; ++i) {
    if (g_temp_used[i] && path == g_temp_paths[i]) g_temp_used[i] = 0;
  }
}

// With all four slots in use the range is not recorded; a SIGBUS in it then ends in DieOf without
// naming the file. An overlong name is cut, which affects only the message.
void RegisterMapped(const uint8_t *base, size_t len, const std::string &name) {
  for (int i = 0; i < kMaxMapped; ++i) {
    if (g_mapped_used[i]) continue;
    g_mapped[i].base = base;
    g_mapped[i].len = len;
    std::snprintf(g_mapped[i].name, kPathMax, "%s", name.c_str());
    g_mapped_used[i] = 1;
    return;
  }
}

// Call before munmap: the address may be used again by another mapping, which would then be taken
// for this file.
void ForgetMapped(const uint8_t *base) {
  for (int i = 0; i < kMaxMapped; ++i) {
    if (g_mapped_used[i] && g_mapped[i].base == base) g_mapped_used[i] = 0;
  }
}

// ------------------------------------------------ what a target is

enum class Found { kAbsent, kRegular, kStream };

// Inspect says what is at path, following a symbolic link (*resolved is then
// the link's final target), and refuses what zyn never writes.
Found Inspect(const std::string &path, std::string *resolved) {
  *resolved = path;
  struct stat st;
  // lstat looks at the link itself; stat would follow it and hide that path is a link.
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Found::kAbsent;
    throw Error(SysError(path, "cannot inspect"));
  }
  if (S_ISLNK(st.st_mode)) {
    if (stat(path.c_str(), &st) != 0) {
      throw Error(path + ": is a symbolic link to nothing (not written through)");
    }
    // The final target is needed because renaming onto path would replace the link instead of the
    // file it points to.
    char *real = realpath(path.c_str(), nullptr);
    if (real == nullptr) throw Error(SysError(path, "cannot resolve"));
    *resolved = real;
    std::free(real);
  }
  if (S_ISDIR(st.st_mode)) throw Error(path + ": is a directory");
  // Streams are written to directly, as there is nothing to replace. Block devices and sockets
  // reach the throw at the end.
  if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return Found::kStream;
  if (S_ISREG(st.st_mode)) return Found::kRegular;
  throw Error(path + ": is not a regular file (not replaced, even with --force)");
}

std::string AlreadyExists(const std::string &path) {
  return path + ": already exists (use --force to overwrite)";
}

// Gives "." for "key", "/" for "/key" and "/x" for "/x/key".
std::string DirOf(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// write may take only part of the data: if 60 of 100 bytes go out, the next round sends the other
// 40. An interrupted call is repeated.
void WriteAll(int fd, const uint8_t *data, size_t len, const std::string &name) {
  size_t done = 0;
  while (done < len) {
    ssize_t n = write(fd, data + done, len - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error(SysError(name, "write error"));
    }
    done += static_cast<size_t>(n);
  }
}

// DirLocks holds an exclusive lock on each directory a commit puts files in;
// zyn processes committing into the same directory take turns.
class DirLocks {
 public:
  explicit DirLocks(std::vector<std::string> dirs) {
    // Sorting makes processes that name the same directories lock them in the same order, so they
    // do not wait for each other in a circle. A repeated entry must go, because a second flock
    // through another open of the directory would wait for the first.
    std::sort(dirs.begin(), dirs.end());
    dirs.erase(std::unique(dirs.begin(), dirs.end()), dirs.end());
    for (const std::string &d : dirs) {
      int fd = open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) continue;  // the placing below reports the real problem
      // Where the file system has no locks, the atomic link() still keeps
      // an existing file from being replaced without --force.
      while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
      // Kept even if the lock failed, because Sync needs the descriptor too.
      fds_.push_back(fd);
    }
  }
  ~DirLocks() {
    // Closing the descriptors also releases the locks.
    for (int fd : fds_) close(fd);
  }
  // Sync makes the renames durable.
  void Sync() {
    for (int fd : fds_) fsync(fd);
  }
  DirLocks(const DirLocks &) = delete;
  DirLocks &operator=(const DirLocks &) = delete;

 private:
  std::vector<int> fds_;
};

}  // namespace

// What is left for the message once the signature field is counted, so the signed result stays
// within kMaxSignedBytes. The mode must be 0 ... 3.
uint64_t MaxMessageBytes(unsigned mode) { return kMaxSignedBytes - DilithiumSignatureField(mode); }

std::string ShownName(const std::string &path) {
  return path == "-" ? std::string("standard input") : path;
}

// Reads a whole file, or standard input for "-", and throws when it exceeds max. The size is
// checked up front for regular files and again while reading, since pipes have no size and files
// can grow.
std::vector<uint8_t> ReadFile(const std::string &path, size_t max) {
  const bool is_stdin = path == "-";
  const std::string name = ShownName(path);
  int fd = is_stdin ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error(SysError(path, "cannot open"));
  std::vector<uint8_t> data;
  // Closes the descriptor before throwing, but leaves standard input open. The message is built
  // before the call, so close cannot disturb its errno.
  auto fail = [&](const std::string &msg) {
    if (!is_stdin) close(fd);
    throw Error(msg);
  };
  struct stat st;
  if (fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) fail(path + ": is a directory");
    if (S_ISREG(st.st_mode)) {
      if (static_cast<uint64_t>(st.st_size) > max) {
        fail(name + ": larger than " + std::to_string(max) + " bytes");
      }
      data.reserve(static_cast<size_t>(st.st_size));
    }
  }
  uint8_t buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(SysError(name, "read error"));
    }
    if (n == 0) break;
    // Tested before the insert, so data never holds more than max bytes.
    if (data.size() + static_cast<size_t>(n) > max) {
      fail(name + ": larger than " + std::to_string(max) + " bytes");
    }
    data.insert(data.end(), buf, buf + n);
  }
  if (!is_stdin) close(fd);
  return data;
}

const uint8_t Input::kEmpty = 0;

// Relies on the members' initial values, because the assignment first runs the destructor body on
// this new object.
Input::Input(Input &&other) noexcept { *this = std::move(other); }

Input &Input::operator=(Input &&other) noexcept {
  if (this != &other) {
    // Lets go of the mapping held so far. The entry in g_mapped is keyed by address, so it remains
    // valid for the new owner of other's mapping.
    this->~Input();
    base_ = other.base_;
    size_ = other.size_;
    mapped_ = other.mapped_;
    file_backed_ = other.file_backed_;
    // A null base makes the destructor of other do nothing, so the mapping is released once.
    other.base_ = nullptr;
    other.size_ = other.mapped_ = 0;
  }
  return *this;
}

Input::~Input() {
  if (base_ == nullptr) return;
  if (file_backed_) ForgetMapped(base_);
  // Unmaps mapped_ bytes, not size_: the buffer of a pipe is usually larger than its content.
  munmap(base_, mapped_);
  base_ = nullptr;
}

// Maps a regular file, and collects anything else in growing anonymous memory. The handlers are
// installed first, because a mapped file can raise SIGBUS as soon as it is read.
Input Input::Read(const std::string &path, uint64_t max) {
  InstallSignalHandlers();
  const bool is_stdin = path == "-";
  const std::string name = ShownName(path);
  int fd = is_stdin ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error(SysError(path, "cannot open"));
  // Closes the descriptor on every way out, including the throws; a mapping outlives its
  // descriptor. Standard input is not closed.
  struct Closer {
    int fd;
    bool own;
    ~Closer() {
      if (own) close(fd);
    }
  } closer{fd, !is_stdin};
  const std::string too_large = name + ": larger than " + std::to_string(max) + " bytes";
  Input in;
  struct stat st;
  if (fstat(fd, &st) != 0) throw Error(SysError(name, "cannot inspect"));
  if (S_ISDIR(st.st_mode)) throw Error(path + ": is a directory");
  // Standard input may be a file that was partly read already. Its offset is then not 0, and the
  // read loop below returns just the remainder.
  if (S_ISREG(st.st_mode) && lseek(fd, 0, SEEK_CUR) == 0) {
    if (static_cast<uint64_t>(st.st_size) > max) throw Error(too_large);
    // mmap refuses a length of 0, so an empty file gives an Input without a mapping.
    if (st.st_size == 0) return in;
    const size_t len = static_cast<size_t>(st.st_size);
    void *p = mmap(nullptr, len, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) throw Error(SysError(name, "cannot map"));
    madvise(p, len, MADV_SEQUENTIAL);
    in.base_ = static_cast<uint8_t *>(p);
    in.size_ = in.mapped_ = len;
    in.file_backed_ = true;
    RegisterMapped(in.base_, len, name);
    return in;
  }
  // A pipe or terminal: anonymous memory that mremap grows in place or moves
  // by its page tables, so the bytes are never copied.
  size_t cap = size_t{1} << 20;
  void *p = mmap(nullptr, cap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw Error(name + ": out of memory");
  // From here on in owns the memory, so the throws below release it.
  in.base_ = static_cast<uint8_t *>(p);
  in.mapped_ = cap;
  for (;;) {
    // Doubles from 1 MiB to 2, 4 and so on. Growing before the read matters: a read of 0 bytes
    // would return 0 and look like the end of input. The base may move, so keep no pointer across
    // this step.
    if (in.size_ == in.mapped_) {
      const size_t grown = in.mapped_ * 2;
      void *q = mremap(in.base_, in.mapped_, grown, MREMAP_MAYMOVE);
      if (q == MAP_FAILED) throw Error(name + ": out of memory");
      in.base_ = static_cast<uint8_t *>(q);
      in.mapped_ = grown;
    }
    ssize_t n = read(fd, in.base_ + in.size_, in.mapped_ - in.size_);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error(SysError(name, "read error"));
    }
    if (n == 0) break;
    in.size_ += static_cast<size_t>(n);
    if (in.size_ > max) throw Error(too_large);
  }
  return in;
}

// Sets *param only when parse accepts the data; a refusal is thrown with the name of the file in
// front.
std::vector<uint8_t> ReadChecked(const std::string &path, unsigned *param,
                                 const std::function<Parsed(const uint8_t *, size_t)> &parse) {
  std::vector<uint8_t> data = ReadFile(path);
  Parsed p = parse(data.data(), data.size());
  if (!p.ok) throw Error(ShownName(path) + ": " + p.problem);
  if (param != nullptr) *param = p.param;
  return data;
}

// An early form of the check that Output repeats in Add and Commit. Devices and FIFOs pass;
// directories and whatever else Inspect refuses throw even with force.
void CheckWritable(const std::string &path, bool force) {
  if (path == "-") return;
  std::string resolved;
  if (Inspect(path, &resolved) == Found::kRegular && !force) throw Error(AlreadyExists(path));
}

// Talks to /dev/tty, so it works while standard input carries data. With confirm, the passphrase
// must be typed twice alike, within three attempts.
std::string ReadPassphrase(const std::string &prompt, bool confirm, const std::string &need) {
  InstallSignalHandlers();
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw Error("no terminal to ask for the passphrase; use " + need);
  struct termios saved;
  const bool echo_off = tcgetattr(fd, &saved) == 0;
  auto ask = [&](const std::string &text) {
    std::string line;
    // Echo goes off before the prompt appears: whoever answers once the
    // prompt is visible is neither echoed nor flushed away.
    if (echo_off) {
      struct termios quiet = saved;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      // Still echoes the newline, so the cursor moves on although the typed text stays hidden.
      quiet.c_lflag |= ECHONL;
      {
        // With the signals held back, a handler finds either no terminal to restore or a complete
        // g_tty_saved.
        SignalBlock block;
        g_tty_saved = saved;
        g_tty_fd = fd;
        tcsetattr(fd, TCSAFLUSH, &quiet);
      }
    }
    ssize_t ignored = write(fd, text.data(), text.size());
    (void)ignored;
    char c;
    bool ended = false;
    for (;;) {
      ssize_t n = read(fd, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (c == '\n') {
        ended = true;
        break;
      }
      line.push_back(c);
    }
    if (echo_off) {
      SignalBlock block;
      // TCSANOW keeps input that has already arrived, where TCSAFLUSH would discard it.
      tcsetattr(fd, TCSANOW, &saved);
      g_tty_fd = -1;
    }
    c = 0;
    // End of input before a newline counts as no answer, even after some characters. The
    // descriptor is closed here, so the catch below only wipes and must not close it again.
    if (!ended) {
      Wipe(line);
      close(fd);
      throw Error("no passphrase given");
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  };
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string first = ask(prompt + ": ");
    if (!confirm) {
      close(fd);
      return first;
    }
    std::string second;
    try {
      second = ask("Repeat the passphrase: ");
    } catch (...) {
      Wipe(first);
      throw;
    }
    const bool same = first == second;
    Wipe(second);
    if (same) {
      close(fd);
      return first;
    }
    Wipe(first);
    const char kAgain[] = "The passphrases differ; again.\n";
    ssize_t ignored = write(fd, kAgain, sizeof kAgain - 1);
    (void)ignored;
  }
  close(fd);
  throw Error("the passphrases differ");
}

// Takes the first line only, without its line end: "abc\r\nxyz" gives "abc". The file may have at
// most 65536 bytes.
std::string ReadPassphraseFile(const std::string &path) {
  std::vector<uint8_t> bytes = ReadFile(path, 1 << 16);
  Wiped<std::vector<uint8_t>> wipe(bytes);
  size_t end = 0;
  while (end < bytes.size() && bytes[end] != '\n') ++end;
  size_t len = end;
  if (len > 0 && bytes[len - 1] == '\r') --len;
  return std::string(bytes.begin(), bytes.begin() + static_cast<long>(len));
}

void RefuseBinaryToTerminal(const std::string &path) {
  bool terminal = path == "-" && IsTerminal(STDOUT_FILENO);
  struct stat st;
  if (!terminal && !path.empty() && path != "-" && stat(path.c_str(), &st) == 0 &&
      S_ISCHR(st.st_mode)) {
    // A device named as the output (-o /dev/tty, -o /dev/stdout on a
    // terminal) is a terminal when it says so.
    int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // If the device cannot be opened, it is not treated as a terminal; the later write reports the
    // problem.
    if (fd >= 0) {
      terminal = IsTerminal(fd);
      close(fd);
    }
  }
  if (terminal) {
    throw UsageError("refusing to write binary data to a terminal; use -o FILE or --armor");
  }
}

void RefuseTwoFileStdout(const std::string &name, const std::string &cmd) {
  if (name == "-") {
    throw UsageError(cmd + ": -o NAME names two files, NAME and NAME.pub; '-' cannot be both");
  }
}

void RefuseStdinTwice(const std::vector<std::string> &inputs, const std::string &cmd) {
  // The first read would consume the whole stream and leave nothing for the second.
  if (std::count(inputs.begin(), inputs.end(), std::string("-")) > 1) {
    throw UsageError(cmd + ": standard input ('-') can be read only once");
  }
}

// Removes what was staged but not placed. Entries with an empty temp are streams, or files that
// Commit has already moved.
Output::~Output() {
  if (committed_) return;
  SignalBlock block;
  for (const Staged &s : staged_) {
    if (s.temp.empty()) continue;
    unlink(s.temp.c_str());
    ForgetTemp(s.temp);
  }
}

// Regular files are written to a temporary file here, but data for standard output and streams is
// kept only as a pointer, so it must stay alive until Commit has returned.
void Output::Add(const std::string &path, const uint8_t *data, size_t len, mode_t mode,
                 bool binary) {
  Staged s;
  s.path = path;
  s.data = data;
  s.len = len;
  if (path == "-") {
    if (binary) RefuseBinaryToTerminal(path);
    s.target = Target::kStdout;
    staged_.push_back(s);
    return;
  }
  const Found found = Inspect(path, &s.place);
  if (found == Found::kStream) {
    if (binary) RefuseBinaryToTerminal(path);
    s.target = Target::kStream;
    staged_.push_back(s);
    return;
  }
  if (found == Found::kRegular && !force_) throw Error(AlreadyExists(path));
  InstallSignalHandlers();
  // The temporary file goes into the target's own directory, since rename and link do not cross
  // file systems: "/x/key" is staged as "/x/.key.zyn-" plus six random characters.
  const std::string dir = DirOf(s.place);
  std::string base = s.place.substr(
      s.place.rfind('/') == std::string::npos ? 0 : s.place.rfind('/') + 1);
  std::string templ = dir + "/." + base + ".zyn-XXXXXX";
  // mkstemp writes the chosen name into its argument, so it needs a writable, NUL-terminated copy.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  int fd;
  {
    SignalBlock block;
    // mkstemp creates the file with mode 0600, the mode of secrets.
    fd = mkstemp(buf.data());
    if (fd < 0) throw Error(SysError(path, "cannot create a temporary file"));
    s.temp = buf.data();
    // The file is not in staged_ yet, so the destructor would miss it and it has to be removed
    // here.
    if (RegisterTemp(s.temp) < 0) {
      close(fd);
      unlink(s.temp.c_str());
      throw Error(path + ": too many files at once");
    }
    staged_.push_back(s);  // from here on the destructor removes the temporary file
  }
  try {
    if (mode != kSecretMode) {
      // The mask can only be read by setting it, so it is put back at once. fchmod ignores the
      // mask, hence the explicit & ~mask: 0666 under 022 becomes 0644.
      mode_t mask = umask(0);
      umask(mask);
      if (fchmod(fd, mode & ~mask) != 0) throw Error(SysError(path, "cannot set permissions"));
    }
    WriteAll(fd, data, len, path);
    // EINVAL and EROFS mean that this kind of file cannot be synced, which is no reason to fail.
    if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
      throw Error(SysError(path, "cannot flush to disk"));
    }
  } catch (...) {
    close(fd);
    throw;
  }
  // Some file systems report a failed write only at close.
  if (close(fd) != 0) throw Error(SysError(path, "write error"));
}

// Locks the directories, checks all targets, places the files, syncs the directories and writes
// the streams last. A refused or failed file thus stops the commit before anything is sent to a
// stream.
void Output::Commit() {
  std::vector<std::string> dirs;
  for (const Staged &s : staged_) {
    if (s.target == Target::kFile) dirs.push_back(DirOf(s.place));
  }
  // Optional, so that blocking can begin after the locks are held and end before the streams are
  // written.
  std::optional<SignalBlock> block;
  {
    // A signal while zyn waits for another writer's lock still removes the
    // temporary files; from the lock on, the placing runs to its end.
    DirLocks locks(dirs);
    block.emplace();
    // Check every target again under the lock, before renaming any, so a
    // refusal touches nothing.
    for (const Staged &s : staged_) {
      if (s.target != Target::kFile) continue;
      std::string resolved;
      Found found = Inspect(s.place, &resolved);
      if (found == Found::kStream) {
        throw Error(s.path + ": became a device or FIFO while zyn worked (not replaced)");
      }
      if (found == Found::kRegular && !force_) throw Error(AlreadyExists(s.path));
    }
    std::vector<const Staged *> placed;
    auto undo = [&]() {
      // Only files this commit created are removed; with --force an old file
      // that was replaced cannot be brought back.
      for (const Staged *p : placed) unlink(p->place.c_str());
    };
    size_t count = 0;
    for (Staged &s : staged_) {
      if (s.target != Target::kFile) continue;
      if (before_place_) before_place_(count);
      int rc;
      if (force_) {
        // rename replaces an existing target in one step; readers see either the old file or the
        // complete new one.
        rc = rename(s.temp.c_str(), s.place.c_str());
      } else {
        // link() refuses an existing target atomically, so a file that
        // appeared since the check (made by another program) is not
        // replaced either.
        rc = link(s.temp.c_str(), s.place.c_str());
        if (rc == 0) {
          unlink(s.temp.c_str());
        } else if (errno == EEXIST) {
          undo();
          throw Error(AlreadyExists(s.path));
        } else if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EMLINK) {
          rc = rename(s.temp.c_str(), s.place.c_str());  // no hard links here
        }
      }
      if (rc != 0) {
        // The message is built before undo, because unlink may change errno.
        std::string msg = SysError(s.path, "cannot put the file in place");
        undo();
        throw Error(msg);
      }
      // The temporary name is gone now. Clearing both records keeps the destructor and the
      // handlers from unlinking a name that may since belong to another file.
      ForgetTemp(s.temp);
      s.temp.clear();
      ++count;
      if (!force_) placed.push_back(&s);
    }
    locks.Sync();
  }
  // Set before the streams are written: if one of them fails, the files already placed stay.
  committed_ = true;
  // Writing into a FIFO may wait for its reader: the signals are let through
  // again first (no temporary file is left to remove).
  block.reset();
  for (const Staged &s : staged_) {
    if (s.target == Target::kStdout) {
      if (s.len != 0 && fwrite(s.data, 1, s.len, stdout) != s.len) throw Error(kStdoutWriteError);
      if (fflush(stdout) != 0) throw Error(kStdoutWriteError);
    } else if (s.target == Target::kStream) {
      int fd = open(s.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) throw Error(SysError(s.path, "cannot open"));
      try {
        WriteAll(fd, s.data, s.len, s.path);
      } catch (...) {
        close(fd);
        throw;
      }
      if (close(fd) != 0) throw Error(SysError(s.path, "write error"));
    }
  }
}

// Writes a single file in one go. If Add or Commit throws, the destructor of out removes the
// temporary file.
void WriteFile(const std::string &path, const std::vector<uint8_t> &data, mode_t mode, bool force,
               bool binary) {
  Output out(force);
  out.Add(path, data, mode, binary);
  out.Commit();
}

}  // namespace zyn
