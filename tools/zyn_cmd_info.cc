// zyn_cmd_info.cc - zyn info and zyn selftest.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "zyn_checks.h"
#include "zyn_cli.h"
#include "zyn_cmds.h"
#include "zyn_files.h"
#include "zyn_lib.h"

namespace zyn {
namespace {

std::string ValueText(Session &s, int32_t id, int32_t *rc) {
  char buf[1024] = {0};
  *rc = ZYN_GetValue(s.get(), &s.status(), id, buf, sizeof buf - 1);
  return std::string(buf, strnlen(buf, sizeof buf));
}

}  // namespace

int CmdInfo(int argc, char **argv, int first) {
  Args a = Args::Parse("info", {{{"--fips"}, false}, {{"--dir"}, true}}, argc, argv, first);
  if (a.help()) {
    std::printf(
        "usage: zyn info [--fips] [--dir DIR]\n"
        "\n"
        "Shows the library's version and file, attaches a context handle and shows\n"
        "which core library it attached and from which file, the approved-mode\n"
        "state, and the names in the extension table.\n"
        "\n"
        "  --fips      request the approved mode before attaching (primary library\n"
        "              first, unless NUV_IGNORE_FIPS is set)\n"
        "  --dir DIR   install directory given to ZYN_Init (default: the\n"
        "              library's own directory)\n");
    return 0;
  }
  if (!a.positional().empty())
    throw UsageError("info: unexpected argument '" + a.positional().front() + "'");
  std::optional<std::string> dir = a.value("--dir");
  Session s(a.has("--fips"), dir ? dir->c_str() : nullptr);
  int32_t rc = 0;
  std::string version = ValueText(s, ZYN_VALUE_VERSION, &rc);
  std::string install = ValueText(s, ZYN_VALUE_INSTALL_PATH, &rc);
  char *self = jvopnuvs8_loaded_from8_7_20();
  std::printf("%-18s libjvop8nuvs %s\n", "library", version.c_str());
  std::printf("%-18s %s\n", "library file", self != nullptr ? self : "(unknown)");
  std::free(self);
  std::printf("%-18s %s\n", "install directory",
              dir ? dir->c_str() : (install.empty() ? "(unknown)" : install.c_str()));
  std::printf("%-18s %s\n", "approved mode", a.has("--fips") ? "requested" : "not requested");
  const char *ignore = std::getenv("NUV_IGNORE_FIPS");
  const char *active = std::getenv("VOP_NUV_ACTIVE_LIBS");
  if (ignore != nullptr) std::printf("%-18s %s\n", "NUV_IGNORE_FIPS", ignore);
  if (active != nullptr) std::printf("%-18s %s\n", "VOP_NUV_ACTIVE_LIBS", active);

  int status = 0;
  int32_t attach = s.Attach();
  if (attach == 0 || attach == 1) {
    std::vector<std::string> cores = LoadedCoreLibraries();
    std::printf("%-18s result %d, %s\n", "attach", attach, StatusText(s.status()).c_str());
    for (const std::string &core : cores)
      std::printf("%-18s %s\n", "core library", DescribeCore(core).c_str());
    std::string core_version = ValueText(s, ZYN_VALUE_VERSION, &rc);
    if (rc == 0 && !core_version.empty())
      std::printf("%-18s %s\n", "core version", core_version.c_str());
    std::string mode = ValueText(s, ZYN_VALUE_FIPS_APPROVED_MODE, &rc);
    if (rc == 0 && !mode.empty()) std::printf("%-18s %s\n", "core approved mode", mode.c_str());
  } else {
    std::printf("%-18s failed: result %d, %s\n", "attach", attach,
                StatusText(s.status()).c_str());
    status = kExitFailure;
  }
  s.Cleanup();

  std::vector<std::string> names = Ext::Names();
  std::printf("%-18s %zu functions\n", "extension table", names.size());
  for (const std::string &n : names) std::printf("%-18s   %s\n", "", n.c_str());
  return status;
}

int CmdSelftest(int argc, char **argv, int first) {
  Args a = Args::Parse("selftest", {{{"--fips"}, false}}, argc, argv, first);
  if (a.help()) {
    std::printf(
        "usage: zyn selftest [--fips]\n"
        "\n"
        "Attaches a core library, runs its self-test (ZYN_SelfTest), then\n"
        "known-answer tests (SHA-256, HMAC, HKDF, AES-GCM, Argon2) and round\n"
        "trips of Kyber for k = 2, 3, 4 and Dilithium for modes 0 ... 3 through\n"
        "the extension table. Prints one line per check; exit status 1 when any\n"
        "check fails.\n"
        "\n"
        "  --fips   request the approved mode before attaching\n");
    return 0;
  }
  if (!a.positional().empty())
    throw UsageError("selftest: unexpected argument '" + a.positional().front() + "'");
  AttachedSession s(a.has("--fips"));
  int failed = 0;
  auto line = [&](const std::string &name, const std::function<Check()> &run) {
    Check c;
    try {
      c = run();
    } catch (const Error &e) {
      c = {false, e.what()};
    }
    if (!c.ok) ++failed;
    std::printf("%-24s %-6s %s\n", name.c_str(), c.ok ? "ok" : "FAILED", c.detail.c_str());
    std::fflush(stdout);
  };
  line("core self-test", [&] {
    int32_t rc = ZYN_SelfTest(s.get(), &s.status());
    return Check{rc == 0 || rc == 1, "ZYN_SelfTest result " + std::to_string(rc) + ", " +
                                         StatusText(s.status())};
  });
  line("SHA-256", [&] { return CheckSha256(s); });
  line("HMAC-SHA256", [&] { return CheckHmac(s); });
  line("HKDF-SHA256", [&] { return CheckHkdf(s); });
  line("AES-GCM", [&] { return CheckAesGcm(s); });
  line("extension table sizes", [] { return CheckTableSizes(); });
  for (unsigned k = 2; k <= 4; ++k)
    line("Kyber k=" + std::to_string(k), [k] { return CheckKyber(k); });
  for (unsigned mode = 0; mode <= 3; ++mode)
    line("Dilithium mode " + std::to_string(mode), [mode] { return CheckDilithium(mode); });
  line("Argon2", [] { return CheckArgon2(); });
  if (failed != 0) {
    std::fprintf(stderr, "zyn: selftest: %d check%s failed\n", failed, failed == 1 ? "" : "s");
    return kExitFailure;
  }
  std::printf("selftest: all checks passed\n");
  return 0;
}

}  // namespace zyn
