// zyn_cmd_info.cc - zyn info and zyn selftest.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "zyn_checks.h"
#include "zyn_cli.h"
#include "zyn_cmds.h"
#include "zyn_files.h"
#include "zyn_json.h"
#include "zyn_lib.h"
#include "zyn_report.h"

namespace zyn {
namespace {

// Reads one context value into a fixed buffer. The length passed is one less than the buffer, so
// the last zero byte stays a terminator, and the text is empty when the call writes nothing. The
// call's result goes to *rc.
std::string ValueText(Session &s, int32_t id, int32_t *rc) {
  char buf[1024] = {0};
  *rc = ZYN_GetValue(s.get(), &s.status(), id, buf, sizeof buf - 1);
  return std::string(buf, strnlen(buf, sizeof buf));
}

}  // namespace

// Gathers every fact first, closes the session, and then prints the report as JSON or as text. The
// exit status is settled before printing, so a failed attach still gives a full report.
int CmdInfo(int argc, char **argv, int first) {
  Args a = Args::Parse("info",
                       {{{"--fips"}, false},
                        {{"--require-approved"}, false},
                        {{"--json"}, false},
                        {{"--dir"}, true}},
                       argc, argv, first);
  if (a.help()) {
    std::printf(
        "usage: zyn info [--fips] [--require-approved] [--json] [--dir DIR]\n"
        "\n"
        "Shows the library's version and file, attaches a context handle and shows\n"
        "which core library it attached and from which file, the core library's\n"
        "version, the libcrypto version it runs on (value 8), the approved-mode\n"
        "state, and the names in the extension table. 'zyn doctor' explains a\n"
        "failed attach.\n"
        "\n"
        "  --fips              request the approved mode before attaching (primary\n"
        "                      library first, unless NUV_IGNORE_FIPS is set)\n"
        "  --require-approved  request the approved mode and exit 1 unless the\n"
        "                      attached library enforces it (implies --fips)\n"
        "  --json              print the same as one JSON object\n"
        "  --dir DIR           install directory given to ZYN_Init (default: the\n"
        "                      library's own directory)\n");
    return 0;
  }
  if (!a.positional().empty()) {
    throw UsageError("info: unexpected argument '" + a.positional().front() + "'");
  }
  // --require-approved implies --fips: either one sets approved, but a verdict of "not enforced"
  // changes the exit status only under --require-approved.
  const bool require = a.has("--require-approved");
  const bool approved = a.has("--fips") || require;
  // dir is declared before the session and outlives it, so the pointer from c_str() stays valid
  // for as long as the session exists.
  std::optional<std::string> dir = a.value("--dir");
  Session s(approved, dir ? dir->c_str() : nullptr);
  int32_t rc = 0;
  // Both values are read before the attach, so the report can show them when the attach fails.
  const std::string version = ValueText(s, ZYN_VALUE_VERSION, &rc);
  const std::string install = ValueText(s, ZYN_VALUE_INSTALL_PATH, &rc);
  std::string self_file = "(unknown)";
  // The returned string belongs to the caller and is released with free. A null result leaves
  // "(unknown)" in place.
  if (char *self = jvopnuvs8_loaded_from8_7_20()) {
    self_file = self;
    std::free(self);
  }
  // A directory given with --dir is shown as given. Otherwise the library's own answer is used,
  // and an empty answer becomes "(unknown)".
  const std::string install_dir = dir ? *dir : (install.empty() ? "(unknown)" : install);
  // A null pointer means the variable is unset, which differs from set but empty: JSON prints null
  // for the first and "" for the second, and the text report leaves the line out only for the
  // first.
  const char *ignore = std::getenv("NUV_IGNORE_FIPS");
  const char *active = std::getenv("VOP_NUV_ACTIVE_LIBS");

  // From here on the report uses f, verdict and the strings collected above, not the session,
  // which is why Cleanup can run before anything is printed.
  const AttachFacts f = Attach(s, approved);
  const ApprovedVerdict verdict = JudgeApproved(f);
  s.Cleanup();
  const std::vector<std::string> names = Ext::Names();
  // Example: attached but not enforced gives 0 with --fips alone and kExitFailure with
  // --require-approved.
  int status = f.attached ? 0 : kExitFailure;
  if (require && !verdict.enforced) status = kExitFailure;

  std::string out;
  if (a.has("--json")) {
    Json j;
    j.Object()
        .Field("library", version)
        .Field("library_file", self_file)
        .Field("install_directory", install_dir)
        .Field("approved_mode_requested", approved);
    j.Key("NUV_IGNORE_FIPS");
    ignore != nullptr ? j.Value(ignore) : j.Null();
    j.Key("VOP_NUV_ACTIVE_LIBS");
    active != nullptr ? j.Value(active) : j.Null();
    // The description is bounded by the size of its field, so a text that fills the field without
    // a terminating zero is not read past its end.
    j.Key("attach")
        .Object()
        .Field("result", f.result)
        .Field("attached", f.attached)
        .Field("major", f.status.major_code)
        .Field("minor", f.status.minor_code)
        .Field("description",
               std::string(f.status.description,
                           strnlen(f.status.description, sizeof f.status.description)))
        .End();
    // These keys are absent when the attach failed. Once attached, an empty core version or mode
    // is written as null, so a reader can tell "not answered" from "not attached".
    if (f.attached) {
      j.Key("core_library")
          .Object()
          .Field("role", CoreRole(f.slot))
          .Field("slot", static_cast<int32_t>(f.slot))
          .Field("file", f.core_file);
      j.Key("version");
      f.core_version.empty() ? j.Null() : j.Value(f.core_version);
      j.Key("approved_mode");
      f.core_mode.empty() ? j.Null() : j.Value(f.core_mode);
      j.End();
      j.Key("libcrypto").Object();
      // Without a version number the object holds the path alone.
      if (f.has_crypto) {
        j.Field("version", CryptoVersionText(f.crypto_number))
            .Field("number", static_cast<uint64_t>(f.crypto_number));
      }
      j.Field("path", f.crypto_path).End();
    }
    j.Key("approved_mode")
        .Object()
        .Field("requested", approved)
        .Field("enforced", verdict.enforced)
        .Field("text", verdict.text)
        .End();
    j.Key("extension_table").Array();
    for (const std::string &n : names) j.Value(n);
    j.End().End();
    out = j.Text();
  } else {
    // Pads the label to 18 columns plus a space, so the text starts in column 20.
    // VOP_NUV_ACTIVE_LIBS has 19 characters and pushes its text one column further. head holds 31
    // characters, and a longer label would be cut.
    auto line = [&out](const char *label, const std::string &text) {
      char head[32];
      std::snprintf(head, sizeof head, "%-18s ", label);
      out += head + text + "\n";
    };
    line("library", "libjvop8nuvs " + version);
    line("library file", self_file);
    line("install directory", install_dir);
    line("approved mode", approved ? "requested" : "not requested");
    if (ignore != nullptr) line("NUV_IGNORE_FIPS", ignore);
    if (active != nullptr) line("VOP_NUV_ACTIVE_LIBS", active);
    if (f.attached) {
      line("attach", "result " + std::to_string(f.result) + ", " + StatusText(f.status));
      if (!f.core_file.empty()) line("core library", DescribeCore(f.core_file));
      if (!f.core_version.empty()) line("core version", f.core_version);
      if (!f.core_mode.empty()) line("core approved mode", f.core_mode);
      // Either fact is enough for the line: with a path but no number it reads "(version not
      // answered), PATH".
      if (f.has_crypto || !f.crypto_path.empty()) {
        line("libcrypto",
             (f.has_crypto ? CryptoVersionLine(f.crypto_number) : "(version not answered)") +
                 (f.crypto_path.empty() ? "" : ", " + f.crypto_path));
      }
      // The text report gives the verdict only when the mode was requested, while the JSON report
      // includes it in both cases.
      if (approved) line("approved in force", verdict.text);
    } else {
      line("attach", "failed: result " + std::to_string(f.result) + ", " + StatusText(f.status) +
                         " (see 'zyn doctor')");
    }
    line("extension table", std::to_string(names.size()) + " functions");
    for (const std::string &n : names) line("", "  " + n);
  }
  // The flush is part of the check: fwrite may only fill the stdio buffer, and a full disk can
  // first show up when that is written out.
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    throw Error("standard output: write error");
  }
  // After a failed attach the report already names the cause, so this message is kept for the case
  // where a library attached but does not enforce the mode.
  if (require && !verdict.enforced && f.attached) {
    std::fprintf(stderr, "zyn: info: approved mode is required but %s\n", verdict.text.c_str());
  }
  return status;
}

// Runs every check through the line helper, which records a failure and goes on, so one broken
// algorithm does not hide the results of the others.
int CmdSelftest(int argc, char **argv, int first) {
  Args a = Args::Parse("selftest", {{{"--fips"}, false}, {{"--json"}, false}}, argc, argv, first);
  if (a.help()) {
    std::printf(
        "usage: zyn selftest [--fips] [--json]\n"
        "\n"
        "Attaches a core library, runs its self-test (ZYN_SelfTest), then\n"
        "known-answer tests (SHA-256, HMAC, HKDF, AES-GCM, Argon2) and round\n"
        "trips of Kyber for k = 2, 3, 4 and Dilithium for modes 0 ... 3 through\n"
        "the extension table. Prints one line per check; exit status 1 when any\n"
        "check fails.\n"
        "\n"
        "  --fips   request the approved mode before attaching\n"
        "  --json   print the checks as one JSON object at the end\n");
    return 0;
  }
  if (!a.positional().empty()) {
    throw UsageError("selftest: unexpected argument '" + a.positional().front() + "'");
  }
  const bool json = a.has("--json");
  AttachedSession s(a.has("--fips"));
  int failed = 0;
  Json j;
  // The object and its array stay open while the checks append to them, and are closed after the
  // last check. In text mode this builder is not printed.
  j.Object().Key("checks").Array();
  auto line = [&](const std::string &name, const std::function<Check()> &run) {
    Check c;
    try {
      c = run();
    } catch (const Error &e) {
      // An Error thrown by a check becomes a failed result with its message as the detail. Other
      // exception types are not caught here and end the run.
      c = {false, e.what()};
    }
    if (!c.ok) ++failed;
    if (json) {
      j.Object().Field("name", name).Field("ok", c.ok).Field("detail", c.detail).End();
      return;
    }
    // Each line is out before the next check starts, so a check that hangs
    // or crashes shows where.
    std::printf("%-24s %-6s %s\n", name.c_str(), c.ok ? "ok" : "FAILED", c.detail.c_str());
    if (std::fflush(stdout) != 0) throw Error("standard output: write error");
  };
  // Results 0 and 1 both pass. The number stays in the detail, so the two can still be told apart
  // in the output.
  line("core self-test", [&] {
    int32_t rc = ZYN_SelfTest(s.get(), &s.status());
    return Check{rc == 0 || rc == 1,
                 "ZYN_SelfTest result " + std::to_string(rc) + ", " + StatusText(s.status())};
  });
  line("SHA-256", [&] { return CheckSha256(s); });
  line("HMAC-SHA256", [&] { return CheckHmac(s); });
  line("HKDF-SHA256", [&] { return CheckHkdf(s); });
  line("AES-GCM", [&] { return CheckAesGcm(s); });
  line("extension table sizes", [] { return CheckTableSizes(); });
  for (unsigned k = 2; k <= 4; ++k) {
    line("Kyber k=" + std::to_string(k), [k] { return CheckKyber(k); });
  }
  for (unsigned mode = 0; mode <= 3; ++mode) {
    line("Dilithium mode " + std::to_string(mode), [mode] { return CheckDilithium(mode); });
  }
  line("Argon2", [] { return CheckArgon2(); });
  if (json) {
    // The first End closes the checks array, so "failed" and "ok" land in the outer object beside
    // it.
    j.End().Field("failed", static_cast<int32_t>(failed)).Field("ok", failed == 0).End();
    const std::string text = j.Text();
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
      throw Error("standard output: write error");
    }
  }
  // The count goes to stderr, which leaves stdout holding nothing but the JSON object in --json
  // mode.
  if (failed != 0) {
    std::fprintf(stderr, "zyn: selftest: %d check%s failed\n", failed, failed == 1 ? "" : "s");
    return kExitFailure;
  }
  if (!json) {
    std::printf("selftest: all checks passed\n");
    if (std::fflush(stdout) != 0) throw Error("standard output: write error");
  }
  return 0;
}

}  // namespace zyn
