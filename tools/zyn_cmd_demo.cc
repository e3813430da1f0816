// zyn_cmd_demo.cc - zyn demo: the road of a typical call, step by step.
//
// The first part walks the lifecycle a host goes through (ZYN_Init, the
// approved-mode request, ZYN_Attach, operations on the handle, ZYN_Cleanup);
// the second reaches the algorithms of the extension table, which need no
// handle of the host's.
#include <cstdio>
#include <functional>

#include "zyn_checks.h"
#include "zyn_cli.h"
#include "zyn_cmds.h"
#include "zyn_files.h"
#include "zyn_lib.h"

namespace zyn {

int CmdDemo(int argc, char **argv, int first) {
  Args a = Args::Parse("demo", {}, argc, argv, first);
  if (a.help()) {
    std::printf(
        "usage: zyn demo\n"
        "\n"
        "Walks through a typical use of libjvop8nuvs, one line per step: ZYN_Init,\n"
        "the approved-mode request, ZYN_Attach, a digest, HKDF and AES-GCM on the\n"
        "attached core library, ZYN_Cleanup; then a Kyber round trip for each k,\n"
        "a Dilithium round trip for each mode, and an Argon2 hash and verify,\n"
        "through the extension table. Exit status 1 when a step fails.\n");
    return 0;
  }
  if (!a.positional().empty()) {
    throw UsageError("demo: unexpected argument '" + a.positional().front() + "'");
  }

  int step = 0, failed = 0;
  auto report = [&](const std::string &what, const Check &c) {
    ++step;
    if (!c.ok) ++failed;
    std::printf("%2d. %-42s %-6s %s\n", step, what.c_str(), c.ok ? "ok" : "FAILED",
                c.detail.c_str());
    std::fflush(stdout);
  };
  auto run = [&](const std::string &what, const std::function<Check()> &fn) {
    Check c;
    try {
      c = fn();
    } catch (const Error &e) {
      c = {false, e.what()};
    }
    report(what, c);
    return c.ok;
  };

  std::printf("zyn demo: libjvop8nuvs, a host's road through the library\n\n");

  // 1. ZYN_Init: a handle with both library slots empty.
  ZYN_STATUS st{};
  ZYN_HANDLE *h = ZYN_Init(&st, nullptr);
  report("ZYN_Init", h != nullptr ? Check{true, "handle created; " + StatusText(st)}
                                  : Check{false, "no handle: " + StatusText(st)});
  bool attached = false;
  if (h != nullptr) {
    // Session-like wrapper over the same handle for the shared helpers.
    char version[32] = {0};
    ZYN_GetValue(h, &st, ZYN_VALUE_VERSION, version, sizeof version - 1);
    int32_t rc = ZYN_SetValue(h, &st, ZYN_VALUE_FIPS_APPROVED_MODE, "on");
    report("approved mode (ZYN_SetValue 0 on)",
           rc == 0 ? Check{true, std::string("requested; library version ") + version}
                   : Check{false, "result " + std::to_string(rc) + ", " + StatusText(st)});
    rc = ZYN_Attach(h, &st);
    attached = rc == 0 || rc == 1;
    std::string where;
    for (const std::string &core : LoadedCoreLibraries()) {
      where += (where.empty() ? "" : "; ") + DescribeCore(core);
    }
    report("ZYN_Attach",
           attached ? Check{true, "result " + std::to_string(rc) + ", " +
                                      (where.empty() ? "core library" : where)}
                    : Check{false, "result " + std::to_string(rc) + ", " + StatusText(st)});
  }
  if (attached) {
    HandleSession s(h);
    run("digest (ZYN_EVP_Digest*)", [&] { return CheckSha256(s); });
    run("HKDF (ZYN_HKDF)", [&] { return CheckHkdf(s); });
    run("AES-GCM (ZYN_AES_GCM_*)", [&] { return CheckAesGcm(s); });
  }
  if (h != nullptr) {
    int32_t rc = ZYN_Cleanup(h, &st);
    report("ZYN_Cleanup",
           rc == 1 ? Check{true, "result 1, handle released"}
                   : Check{false, "result " + std::to_string(rc) + ", " + StatusText(st)});
  }

  std::printf("\nextension table (jvop_exp_init): %zu functions\n\n", Ext::Names().size());
  // Key generation draws random bytes from a core library: without one the
  // table's random source would end the process, so the round trips wait
  // for a successful attach.
  if (attached) {
    for (unsigned k = 2; k <= 4; ++k) {
      run("Kyber k=" + std::to_string(k) + " round trip", [k] { return CheckKyber(k); });
    }
    for (unsigned mode = 0; mode <= 3; ++mode) {
      run("Dilithium mode " + std::to_string(mode) + " (" + DilithiumModeName(mode) + ")",
          [mode] { return CheckDilithium(mode); });
    }
  } else {
    report("Kyber and Dilithium round trips",
           Check{false, "not run: they need random bytes from a core library"});
  }
  run("Argon2 hash and verify", [] { return CheckArgon2(); });

  std::printf("\n");
  if (failed != 0) {
    std::printf("demo: %d of %d steps FAILED\n", failed, step);
    return kExitFailure;
  }
  std::printf("demo: all %d steps passed\n", step);
  return 0;
}

}  // namespace zyn
