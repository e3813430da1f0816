// zyn_cmd_hash.cc - zyn digest, zyn hmac, zyn hkdf.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "zyn_cli.h"
#include "zyn_cmds.h"
#include "zyn_files.h"
#include "zyn_lib.h"

namespace zyn {
namespace {

// Name for a checksum line in the manner of sha256sum: a name holding a
// backslash or a newline is escaped and the line marked with a leading "\".
std::string ChecksumLine(const std::string &hex, const std::string &name) {
  // An ordinary name takes the short way out: hex, two blanks, name. A name made of a, a newline
  // and b becomes a\nb, with the newline spelled as two characters, and the line gets its leading
  // backslash, so one file always stays on one line.
  if (name.find_first_of("\\\n") == std::string::npos) return hex + "  " + name;
  std::string escaped;
  for (char c : name) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return "\\" + hex + "  " + escaped;
}

// Streams a file through a digest or HMAC context. Feed gets each chunk and
// returns false on a library failure.
template <typename FeedFn>
void StreamFile(const std::string &path, FeedFn feed) {
  const bool is_stdin = path == "-";
  // The name "-" selects the descriptor the process already has, which this function does not own;
  // hence each close below is guarded by is_stdin.
  int fd = is_stdin ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error(path + ": " + std::strerror(errno));
  struct stat st;
  // The size is known only for a regular file. A pipe or terminal gives 0, which stays below the
  // progress threshold and so does not ask for a percentage, whose division needs a total above 0.
  const uint64_t total = fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
                             ? static_cast<uint64_t>(st.st_size)
                             : 0;
  Progress progress(total >= kLongWorkBytes, ShownName(path) + ": 0%");
  uint64_t done = 0, shown = 0;
  std::vector<uint8_t> buf(1 << 16);
  for (;;) {
    // Updates once per 64 MiB read, not per chunk. A file of 256 MiB read in full chunks shows
    // 25%, 50%, 75% and 100%, the last just before the read that finds the end.
    if (progress.shown() && done - shown >= (uint64_t{64} << 20)) {
      shown = done;
      progress.Update(ShownName(path) + ": " + std::to_string(done * 100 / total) + "%");
    }
    ssize_t n = read(fd, buf.data(), buf.size());
    // A signal can interrupt the read before any data arrives; that is no error, and the same read
    // is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The message is built before close, because close may overwrite errno.
      std::string msg = path + ": " + std::strerror(errno);
      if (!is_stdin) close(fd);
      throw Error(msg);
    }
    if (n == 0) break;
    done += static_cast<uint64_t>(n);
    if (!feed(buf.data(), static_cast<size_t>(n))) {
      if (!is_stdin) close(fd);
      throw Error(path + ": the core library's update call failed");
    }
  }
  if (!is_stdin) close(fd);
}

// Uses a fresh context per file, so a failure in one file leaves nothing behind for the next. The
// digest md has to come from the same session as the handle.
std::string FileDigest(Session &s, const EVP_MD *md, const std::string &path) {
  ZYN_HANDLE *h = s.get();
  EVP_MD_CTX *ctx = ZYN_EVP_MD_CTX_new(h);
  if (ctx == nullptr) throw Error("cannot create a digest context");
  uint8_t out[64];
  unsigned int n = 0;
  try {
    if (ZYN_EVP_DigestInit(h, ctx, md) != 1) throw Error("digest initialisation failed");
    StreamFile(path, [&](const uint8_t *d, size_t len) {
      return ZYN_EVP_DigestUpdate(h, ctx, d, len) == 1;
    });
    // The 64 bytes of out hold the largest digest in common use, SHA-512. The length check keeps
    // Hex from reading past the buffer if a larger length is reported.
    if (ZYN_EVP_DigestFinal(h, ctx, out, &n) != 1 || n > sizeof out) {
      throw Error("digest finalisation failed");
    }
  } catch (...) {
    // The context is a C object without a destructor, so it is released here for each exception,
    // including a read error from StreamFile, which then goes on to PerFile.
    ZYN_EVP_MD_CTX_free(h, ctx);
    throw;
  }
  ZYN_EVP_MD_CTX_free(h, ctx);
  return Hex(out, n);
}

std::string FileHmac(Session &s, const EVP_MD *md, const std::vector<uint8_t> &key,
                     const std::string &path) {
  ZYN_HANDLE *h = s.get();
  HMAC_CTX *ctx = ZYN_HMAC_CTX_new(h);
  if (ctx == nullptr) throw Error("cannot create an HMAC context");
  // An empty vector may return a null data pointer, and OpenSSL's HMAC initialisation takes a null
  // key to mean that the previous key is kept. Pointing at a real byte with length 0 states an
  // empty key instead.
  static const uint8_t kNoKey = 0;
  uint8_t out[64];
  unsigned int n = 0;
  try {
    if (ZYN_HMAC_Init(h, ctx, key.empty() ? &kNoKey : key.data(), static_cast<int>(key.size()),
                      md) != 1) {
      throw Error("HMAC initialisation failed");
    }
    StreamFile(path,
               [&](const uint8_t *d, size_t len) { return ZYN_HMAC_Update(h, ctx, d, len) == 1; });
    if (ZYN_HMAC_Final(h, ctx, out, &n) != 1 || n > sizeof out) {
      throw Error("HMAC finalisation failed");
    }
  } catch (...) {
    ZYN_HMAC_CTX_free(h, ctx);
    throw;
  }
  ZYN_HMAC_CTX_free(h, ctx);
  return Hex(out, n);
}

// Runs one line per file; a failing file is reported and the others still
// processed, as sha256sum does. Returns the exit status.
template <typename LineFn>
int PerFile(const std::vector<std::string> &files, LineFn line) {
  // No file argument means standard input, and its line then carries the name "-".
  std::vector<std::string> names = files.empty() ? std::vector<std::string>{"-"} : files;
  int status = 0;
  for (const std::string &name : names) {
    try {
      // The digest is complete before anything is printed, so a file that fails halfway leaves no
      // partial line on standard output.
      std::string hex = line(name);
      std::printf("%s\n", ChecksumLine(hex, name).c_str());
    } catch (const UsageError &) {
      // A usage error concerns the whole command, not one file, so it leaves the loop; this
      // handler must stay ahead of the one for Error.
      throw;
    } catch (const Error &e) {
      // Pushes out the finished lines first, so that the message appears after them when both
      // streams go to the same place. The failure status then remains, even if later files
      // succeed.
      std::fflush(stdout);
      std::fprintf(stderr, "zyn: %s\n", e.what());
      status = kExitFailure;
    }
  }
  if (std::fflush(stdout) != 0) throw Error(kStdoutWriteError);
  return status;
}

// Gives the key bytes from whichever of the two options is present. Both together are refused, so
// neither silently wins. With neither, a required key is a usage error and an optional one comes
// back as an empty vector.
std::vector<uint8_t> KeyFrom(const Args &a, const std::string &cmd, const char *hex_opt,
                             const char *file_opt, bool required) {
  if (a.has(hex_opt) && a.has(file_opt)) {
    throw UsageError(cmd + ": give " + hex_opt + " or " + file_opt + ", not both");
  }
  if (a.has(hex_opt)) return ParseHex(*a.value(hex_opt), cmd + " " + hex_opt);
  if (a.has(file_opt)) return ReadFile(*a.value(file_opt));
  if (required) {
    throw UsageError(cmd + ": " + hex_opt + " HEX or " + file_opt + " FILE is required (see 'zyn " +
                     cmd + " --help')");
  }
  return {};
}

}  // namespace

int CmdDigest(int argc, char **argv, int first) {
  Args a = Args::Parse("digest", {{{"-a", "--algorithm"}, true}}, argc, argv, first);
  if (a.help()) {
    std::printf(
        "usage: zyn digest [-a ALG] [FILE...]\n"
        "\n"
        "Prints the digest of each FILE (standard input when none, or for '-')\n"
        "as sha256sum does: lower-case hex, two blanks, the file name. On a\n"
        "terminal, files of 256 MiB and more show a progress line on stderr.\n"
        "\n"
        "  -a, --algorithm ALG   digest name of the core library: sha256 (default),\n"
        "                        sha224, sha384, sha512, sha1, sha3-224, sha3-256,\n"
        "                        sha3-384, sha3-512, ...\n");
    return 0;
  }
  // One session and one digest object serve all files. An unknown algorithm name is met here,
  // before PerFile, so it ends the command once and is not repeated for each file.
  AttachedSession s;
  const EVP_MD *md = s.Digest(a.value("-a").value_or("sha256"));
  return PerFile(a.positional(), [&](const std::string &f) { return FileDigest(s, md, f); });
}

int CmdHmac(int argc, char **argv, int first) {
  Args a = Args::Parse(
      "hmac", {{{"-a", "--algorithm"}, true}, {{"-k", "--key"}, true}, {{"--key-file"}, true}},
      argc, argv, first);
  if (a.help()) {
    std::printf(
        "usage: zyn hmac [-a ALG] (-k HEX | --key-file FILE) [FILE...]\n"
        "\n"
        "Prints the HMAC of each FILE (standard input when none) in the format\n"
        "of zyn digest (with its progress line for large files on a terminal).\n"
        "\n"
        "  -a, --algorithm ALG   digest name, sha256 by default\n"
        "  -k, --key HEX         the key as hex text\n"
        "      --key-file FILE   the key as the raw bytes of FILE\n");
    return 0;
  }
  std::vector<uint8_t> key = KeyFrom(a, "hmac", "-k", "--key-file", true);
  // Declared after key on purpose: locals are destroyed in reverse order, so the guard ends while
  // the vector still exists, also when an exception leaves the function.
  Wiped<std::vector<uint8_t>> wipe_key(key);
  AttachedSession s;
  const EVP_MD *md = s.Digest(a.value("-a").value_or("sha256"));
  return PerFile(a.positional(), [&](const std::string &f) { return FileHmac(s, md, key, f); });
}

int CmdHkdf(int argc, char **argv, int first) {
  Args a = Args::Parse("hkdf",
                       {{{"-a", "--algorithm"}, true},
                        {{"--ikm"}, true},
                        {{"--ikm-file"}, true},
                        {{"--salt"}, true},
                        {{"--info"}, true},
                        {{"-l", "--length"}, true},
                        {{"-o", "--out"}, true},
                        {{"-f", "--force"}, false}},
                       argc, argv, first);
  if (a.help()) {
    std::printf(
        "usage: zyn hkdf [-a ALG] (--ikm HEX | --ikm-file FILE) [--salt HEX]\n"
        "                [--info HEX] -l LENGTH [-o FILE [-f]]\n"
        "\n"
        "Derives LENGTH bytes with HKDF (RFC 5869, extract then expand) and prints\n"
        "them as hex, or writes the raw bytes to FILE (mode 0600).\n"
        "\n"
        "  -a, --algorithm ALG   digest name, sha256 by default\n"
        "      --ikm HEX         input key material as hex text\n"
        "      --ikm-file FILE   input key material as the raw bytes of FILE\n"
        "      --salt HEX        salt (empty by default)\n"
        "      --info HEX        context information (empty by default)\n"
        "  -l, --length N        output length, 1 ... 255 times the digest size\n"
        "                        (8160 for sha256, 16320 for sha512)\n"
        "  -o, --out FILE        write raw bytes to FILE instead of hex to stdout\n"
        "                        ('-' is stdout, refused on a terminal)\n"
        "  -f, --force           replace FILE if it exists\n");
    return 0;
  }
  if (!a.positional().empty()) {
    throw UsageError("hkdf: unexpected argument '" + a.positional().front() + "'");
  }
  std::vector<uint8_t> ikm = KeyFrom(a, "hkdf", "--ikm", "--ikm-file", true);
  Wiped<std::vector<uint8_t>> wipe_ikm(ikm);
  std::vector<uint8_t> salt, info;
  if (a.has("--salt")) salt = ParseHex(*a.value("--salt"), "hkdf --salt");
  if (a.has("--info")) info = ParseHex(*a.value("--info"), "hkdf --info");
  // Checked ahead of the session, while the value is read only after it, because its upper limit
  // depends on the digest size. The dereference of a.number below relies on this check.
  if (!a.has("-l")) throw UsageError("hkdf: -l LENGTH is required (see 'zyn hkdf --help')");
  const bool force = a.has("-f");
  // The destination is tested before the library is attached and the bytes are derived, so a
  // terminal or an existing file without -f is refused early.
  if (a.has("-o")) {
    RefuseBinaryToTerminal(*a.value("-o"));
    CheckWritable(*a.value("-o"), force);
  }

  AttachedSession s;
  const EVP_MD *md = s.Digest(a.value("-a").value_or("sha256"));
  int size = ZYN_EVP_MD_size(s.get(), md);
  if (size <= 0) throw Error("hkdf: the core library gives no size for this digest");
  // HKDF's expand step makes at most 255 blocks of the digest's size.
  const uint64_t len = *a.number("-l", 1, 255 * static_cast<uint64_t>(size));
  std::vector<uint8_t> out(len);
  Wiped<std::vector<uint8_t>> wipe_out(out);
  static const uint8_t kEmpty = 0;
  // Salt and info may be empty, and an empty vector may have a null data pointer; this hands
  // ZYN_HKDF a valid address in each case, with the length of 0 passed beside it.
  auto ptr = [](const std::vector<uint8_t> &v) { return v.empty() ? &kEmpty : v.data(); };
  if (ZYN_HKDF(s.get(), md, ptr(salt), salt.size(), ptr(ikm), ikm.size(), ptr(info), info.size(),
               out.data(), static_cast<uint32_t>(out.size())) == nullptr) {
    throw Error("HKDF failed in the core library");
  }
  if (a.has("-o")) {
    WriteFile(*a.value("-o"), out, kSecretMode, force);
  } else {
    // The hex text is a second copy of the derived bytes, so it gets a guard of its own next to
    // the one for out.
    std::string hex = Hex(out);
    Wiped<std::string> wipe_hex(hex);
    std::printf("%s\n", hex.c_str());
  }
  return 0;
}

}  // namespace zyn
