// zyn - the command-line host of libjvop8nuvs.
//
// zyn uses the library as any host does: the public header, the exported
// functions and the extension table, nothing internal.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "jvop/zyn.h"
#include "zyn_cli.h"
#include "zyn_cmds.h"
#include "zyn_lib.h"

namespace {

struct Command {
  const char *name;
  int (*run)(int, char **, int);
  const char *summary;
};

const Command kCommands[] = {
    {"info", zyn::CmdInfo, "library version, attached core library, extension table"},
    {"digest", zyn::CmdDigest, "message digests of files, like sha256sum"},
    {"hmac", zyn::CmdHmac, "HMAC of files"},
    {"hkdf", zyn::CmdHkdf, "HKDF key derivation (RFC 5869)"},
    {"kem", zyn::CmdKem, "Kyber key generation, encapsulation, decapsulation"},
    {"sign", zyn::CmdSign, "Dilithium key generation, signing, verification"},
    {"argon2", zyn::CmdArgon2, "Argon2 password hashes (RFC 9106)"},
    {"selftest", zyn::CmdSelftest, "known-answer and round-trip checks"},
    {"speed", zyn::CmdSpeed, "operations per second"},
    {"demo", zyn::CmdDemo, "walk through a typical use of the library"},
    {"doctor", zyn::CmdDoctor, "why a core library attaches, or why none does"},
};

void Usage(std::FILE *out) {
  std::fprintf(out,
               "usage: zyn COMMAND [OPTIONS] [ARGS]\n"
               "\n"
               "Commands:\n");
  for (const Command &c : kCommands) std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
  std::fprintf(out,
               "\n"
               "Options:\n"
               "  -h, --help     show this help and exit\n"
               "      --version  show the version of zyn and of the library and exit\n"
               "\n"
               "'zyn COMMAND --help' describes a command. Exit status: 0 success,\n"
               "1 failure (bad input, failed verification), 2 usage error.\n");
}

// Run runs the command line and returns its exit status; errors are printed
// here, so that main only has standard output's final close to check.
int Run(int argc, char **argv, bool *stdout_error_reported) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zyn COMMAND [OPTIONS] [ARGS] (see 'zyn --help')\n");
    return zyn::kExitUsage;
  }
  std::string cmd = argv[1];
  if (cmd == "-h" || cmd == "--help" || cmd == "help") {
    Usage(stdout);
    return 0;
  }
  auto report = [&](const char *what) {
    std::fflush(stdout);
    std::fprintf(stderr, "zyn: %s\n", what);
    if (std::strcmp(what, zyn::kStdoutWriteError) == 0) *stdout_error_reported = true;
  };
  if (cmd == "--version" || cmd == "version") {
    try {
      // zyn's own version first (the package's), then the version of the
      // library it loaded, which may be another installed one.
      std::printf("zyn %s (libjvop8nuvs %s)\n", ZYN_VERSION, zyn::LibraryVersion().c_str());
      return 0;
    } catch (const zyn::Error &e) {
      report(e.what());
      return e.code();
    }
  }
  for (const Command &c : kCommands) {
    if (cmd != c.name) continue;
    try {
      return c.run(argc, argv, 2);
    } catch (const zyn::Error &e) {
      report(e.what());
      return e.code();
    } catch (const std::exception &e) {
      report(e.what());
      return zyn::kExitFailure;
    }
  }
  std::fprintf(stderr, "zyn: unknown command '%s' (see 'zyn --help')\n", cmd.c_str());
  return zyn::kExitUsage;
}

}  // namespace

int main(int argc, char **argv) {
  bool reported = false;
  int status = Run(argc, argv, &reported);
  // As the coreutils do at exit: a write to standard output that failed, seen
  // at the latest when the stream is closed, fails the command.
  const bool failed = std::ferror(stdout) != 0;
  if ((std::fclose(stdout) != 0 || failed) && !reported) {
    std::fprintf(stderr, "zyn: %s\n", zyn::kStdoutWriteError);
    if (status == 0) status = zyn::kExitFailure;
  }
  return status;
}
