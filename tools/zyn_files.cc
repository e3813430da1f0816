// zyn_files.cc - file formats, checked readers and all-or-nothing writers.
#include "zyn_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "zyn_cli.h"

namespace zyn {
namespace {

std::string SysError(const std::string &path, const std::string &doing) {
  return path + ": " + doing + ": " + std::strerror(errno);
}

// Reads a little-endian bit stream of w-bit values, as the Kyber and
// Dilithium packings lay them out: value j is at bits w*j ... w*j + w - 1.
uint32_t BitField(const uint8_t *bytes, size_t j, unsigned w) {
  uint32_t v = 0;
  size_t bit = j * w;
  for (unsigned b = 0; b < w; ++b, ++bit)
    v |= static_cast<uint32_t>((bytes[bit / 8] >> (bit % 8)) & 1u) << b;
  return v;
}

std::string Join(const std::vector<size_t> &sizes, const char *unit_name,
                 unsigned first) {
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
  if (want != kAny) {
    if (want < first || want >= first + count) {
      p.problem = std::string("no ") + KindName(kind) + " with " + unit_name + "=" +
                  std::to_string(want);
      return p;
    }
    if (len != size_of(want)) {
      p.problem = "wrong size " + std::to_string(len) + " bytes; a " + KindName(kind) +
                  " with " + unit_name + "=" + std::to_string(want) + " has " +
                  std::to_string(size_of(want)) + " bytes";
      return p;
    }
    p.ok = true;
    p.param = want;
    return p;
  }
  for (unsigned i = 0; i < count; ++i) {
    if (len == sizes[i]) {
      p.ok = true;
      p.param = first + i;
      return p;
    }
  }
  p.problem = "wrong size " + std::to_string(len) + " bytes; expected a " +
              KindName(kind) + " of " + Join(sizes, unit_name, first) + " bytes";
  return p;
}

constexpr uint32_t kKyberQ = 7681;

unsigned DilithiumEta(unsigned mode) {
  static const unsigned kEta[4] = {7, 6, 5, 3};
  return kEta[mode];
}

size_t DilithiumEtaBytes(unsigned mode) { return DilithiumEta(mode) <= 3 ? 96 : 128; }

}  // namespace

const char *KindName(Kind kind) {
  switch (kind) {
    case Kind::kKyberPublic: return "Kyber public key";
    case Kind::kKyberSecret: return "Kyber secret key";
    case Kind::kKyberCiphertext: return "Kyber ciphertext";
    case Kind::kDilithiumPublic: return "Dilithium public key";
    case Kind::kDilithiumSecret: return "Dilithium secret key";
    case Kind::kDilithiumSigned: return "Dilithium signed message";
  }
  return "file";
}

size_t KyberPublicBytes(unsigned k) { return 352 * size_t{k} + 32; }
size_t KyberSecretBytes(unsigned k) { return 768 * size_t{k} + 96; }
size_t KyberCiphertextBytes(unsigned k) { return 352 * size_t{k} + 96; }

size_t DilithiumPublicBytes(unsigned mode) { return 32 + 288 * size_t{mode + 3}; }
size_t DilithiumSecretBytes(unsigned mode) {
  size_t k = mode + 3, l = mode + 2;
  return 32 + 32 + 48 + (l + k) * DilithiumEtaBytes(mode) + 448 * k;
}
size_t DilithiumSignatureField(unsigned mode) {
  static const size_t kBytes[4] = {1487, 2044, 2701, 3366};
  return kBytes[mode];
}
const char *DilithiumModeName(unsigned mode) {
  static const char *const kNames[4] = {"Dilithium_weak", "Dilithium_medium",
                                        "Dilithium_recommended", "Dilithium_very_high"};
  return mode < 4 ? kNames[mode] : "?";
}

Parsed ParseKyberPublic(const uint8_t *, size_t len, unsigned want) {
  return BySize(Kind::kKyberPublic, len, want, 2, 3, KyberPublicBytes, "k");
}

Parsed ParseKyberSecret(const uint8_t *data, size_t len, unsigned want,
                        const Sha3Fn &sha3) {
  Parsed p = BySize(Kind::kKyberSecret, len, want, 2, 3, KyberSecretBytes, "k");
  if (!p.ok) return p;
  const unsigned k = p.param;
  // The secret vector is stored frozen, 13 bits per coefficient: a field of
  // q or more cannot have been written by key generation.
  for (size_t j = 0; j < 256 * size_t{k}; ++j) {
    if (BitField(data, j, 13) >= kKyberQ) {
      p.ok = false;
      p.problem = "corrupted Kyber secret key (k=" + std::to_string(k) +
                  "): coefficient " + std::to_string(j) + " of the secret vector is not below " +
                  std::to_string(kKyberQ);
      return p;
    }
  }
  if (sha3) {
    uint8_t digest[32];
    const uint8_t *pk = data + 416 * size_t{k};
    if (sha3(pk, KyberPublicBytes(k), digest) &&
        std::memcmp(digest, data + 768 * size_t{k} + 32, 32) != 0) {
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
  const unsigned w = eta <= 3 ? 3 : 4;
  // s1 (l polynomials) then s2 (k polynomials), each coefficient packed as
  // eta - r with r in [-eta, eta].
  const size_t polys = (mode + 2) + (mode + 3);
  const uint8_t *s = data + 112;
  for (size_t j = 0; j < polys * 256; ++j) {
    if (BitField(s, j, w) > 2 * eta) {
      p.ok = false;
      p.problem = "corrupted Dilithium secret key (mode " + std::to_string(mode) +
                  "): a packed s1/s2 coefficient lies outside [0, " +
                  std::to_string(2 * eta) + "]";
      return p;
    }
  }
  return p;
}

Parsed ParseDilithiumSigned(const uint8_t *, size_t len, unsigned mode) {
  Parsed p;
  if (mode > 3) {
    p.problem = "no Dilithium mode " + std::to_string(mode);
    return p;
  }
  if (len < DilithiumSignatureField(mode)) {
    p.problem = "too short for a " + std::string(KindName(Kind::kDilithiumSigned)) +
                " of mode " + std::to_string(mode) + ": " + std::to_string(len) +
                " bytes, expected at least " +
                std::to_string(DilithiumSignatureField(mode)) +
                " (the signature field) followed by the message";
    return p;
  }
  p.ok = true;
  p.param = mode;
  return p;
}

std::vector<uint8_t> ReadFile(const std::string &path, size_t max) {
  const bool is_stdin = path == "-";
  const std::string name = is_stdin ? "standard input" : path;
  int fd = is_stdin ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error(SysError(path, "cannot open"));
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    if (!is_stdin) close(fd);
    throw Error(path + ": is a directory");
  }
  std::vector<uint8_t> data;
  uint8_t buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string msg = SysError(name, "read error");
      if (!is_stdin) close(fd);
      throw Error(msg);
    }
    if (n == 0) break;
    if (data.size() + static_cast<size_t>(n) > max) {
      if (!is_stdin) close(fd);
      throw Error(name + ": larger than " + std::to_string(max) + " bytes");
    }
    data.insert(data.end(), buf, buf + n);
  }
  if (!is_stdin) close(fd);
  return data;
}

std::vector<uint8_t> ReadChecked(
    const std::string &path, unsigned *param,
    const std::function<Parsed(const uint8_t *, size_t)> &parse) {
  std::vector<uint8_t> data = ReadFile(path);
  Parsed p = parse(data.data(), data.size());
  if (!p.ok) throw Error((path == "-" ? std::string("standard input") : path) + ": " + p.problem);
  if (param != nullptr) *param = p.param;
  return data;
}

Output::~Output() {
  if (committed_) return;
  for (const Staged &s : staged_)
    if (!s.temp.empty()) unlink(s.temp.c_str());
}

void CheckWritable(const std::string &path, bool force) {
  if (path == "-") return;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw Error(path + ": is a directory");
    if (!force) throw Error(path + ": already exists (use --force to overwrite)");
  }
}

void Output::Add(const std::string &path, const uint8_t *data, size_t len, mode_t mode) {
  Staged s;
  s.path = path;
  if (path == "-") {
    s.to_stdout = true;
    s.stdout_bytes.assign(data, data + len);
    staged_.push_back(std::move(s));
    return;
  }
  CheckWritable(path, force_);
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string templ = dir + "." + base + ".zyn-XXXXXX";
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());  // created with mode 0600
  if (fd < 0) throw Error(SysError(path, "cannot create a temporary file beside it"));
  s.temp = name.data();
  staged_.push_back(s);  // from here on the destructor removes the temporary file
  if (mode != kSecretMode) {
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, mode & ~mask) != 0) {
      std::string msg = SysError(path, "cannot set permissions");
      close(fd);
      throw Error(msg);
    }
  }
  size_t done = 0;
  while (done < len) {
    ssize_t n = write(fd, data + done, len - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string msg = SysError(path, "write error");
      close(fd);
      throw Error(msg);
    }
    done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    std::string msg = SysError(path, "cannot flush to disk");
    close(fd);
    throw Error(msg);
  }
  if (close(fd) != 0) throw Error(SysError(path, "write error"));
}

void Output::Commit() {
  // Check every target before renaming any, so a refusal touches nothing.
  for (const Staged &s : staged_)
    if (!s.to_stdout) CheckWritable(s.path, force_);
  std::vector<const Staged *> placed;
  auto undo = [&]() {
    // Only files this commit created are removed; with --force an old file
    // that was replaced cannot be brought back.
    for (const Staged *p : placed) unlink(p->path.c_str());
  };
  for (Staged &s : staged_) {
    if (s.to_stdout) continue;
    int rc;
    if (force_) {
      rc = rename(s.temp.c_str(), s.path.c_str());
    } else {
      // link() refuses an existing target atomically, so a file that
      // appeared since the check is not replaced either.
      rc = link(s.temp.c_str(), s.path.c_str());
      if (rc == 0) {
        unlink(s.temp.c_str());
      } else if (errno == EEXIST) {
        undo();
        throw Error(s.path + ": already exists (use --force to overwrite)");
      } else if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP ||
                 errno == EMLINK) {
        rc = rename(s.temp.c_str(), s.path.c_str());  // no hard links here
      }
    }
    if (rc != 0) {
      std::string msg = SysError(s.path, "cannot put the file in place");
      undo();
      throw Error(msg);
    }
    s.temp.clear();
    if (!force_) placed.push_back(&s);
  }
  for (const Staged &s : staged_) {
    if (!s.to_stdout) continue;
    if (!s.stdout_bytes.empty() &&
        fwrite(s.stdout_bytes.data(), 1, s.stdout_bytes.size(), stdout) !=
            s.stdout_bytes.size())
      throw Error("standard output: write error");
  }
  if (fflush(stdout) != 0) throw Error("standard output: write error");
  committed_ = true;
}

void WriteFile(const std::string &path, const std::vector<uint8_t> &data, mode_t mode,
               bool force) {
  Output out(force);
  out.Add(path, data, mode);
  out.Commit();
}

}  // namespace zyn
