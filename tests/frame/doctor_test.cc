// doctor_test.cc - zyn doctor on temporary install trees of the fake core
// libraries: for each way an attach goes wrong, the report names the cause
// on its last line, and the lines about the candidates say what the loader
// met at each one.
//
// zyn is copied into <tree>/bin, so it loads the shim copied into
// <tree>/lib (its run path is $ORIGIN/../lib) and the shim finds the fakes
// below its own directory, as in an installed tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "harness.h"
#include "zyn_probe.h"

#ifndef ZYN_PATH
#error "ZYN_PATH must be defined"
#endif
#ifndef FAKEDEP_DIR
#error "FAKEDEP_DIR must be defined"
#endif

namespace {

// Both constants begin with a slash, so they go straight after a directory: tree.lib() + kSec is
// the full path of the secondary library's file. The LD_LIBRARY_PATH case spells its candidates
// out instead, because there the entry {root}/alt/N already ends in /N and joining kSec to it
// would repeat that part.
constexpr const char *kSec = "/N/nuv/nuvlib/libnuvlib085.so";
constexpr const char *kPri = "/C/nuv/nuvlib/libnuvlib084.so";

// What one finished run left behind: status is the exit code, or 128 plus the signal number if a
// signal ended it; out is standard output split into lines; err is standard error as one string.
struct ZynRun {
  int status = -1;
  std::vector<std::string> out;
  std::string err;
};

// run_zyn runs the tree's zyn with args in dir, with extra environment
// variables (an empty value unsets).
ZynRun run_zyn(const fh::Tree &tree, const std::vector<std::string> &args,
               const std::map<std::string, std::string> &env, const std::string &dir) {
  const std::string zyn = tree.root() + "/bin/zyn";
  const std::string out_file = tree.root() + "/zyn.out";
  const std::string err_file = tree.root() + "/zyn.err";
  // The child's output goes to files, not pipes, so the parent can wait first and read later; with
  // a pipe, a long report could fill the buffer and leave both sides waiting.
  pid_t pid = fork();
  if (pid == 0) {
    // The child must leave through _exit: a plain exit would run the test program's exit handlers
    // and flush its copied stdio buffers a second time. Code 126 means the setup failed, 127 below
    // that execv failed.
    if (chdir(dir.c_str()) != 0) _exit(126);
    // The changes are made in the child, so the test process keeps its own environment; variables
    // not named here are inherited. They must be in place before execv, because the dynamic loader
    // reads LD_LIBRARY_PATH when the new program starts.
    for (const auto &[k, v] : env) {
      if (v.empty()) {
        unsetenv(k.c_str());
      } else {
        setenv(k.c_str(), v.c_str(), 1);
      }
    }
    // O_TRUNC drops what an earlier run in the same tree wrote, so the files hold this run's
    // output alone.
    int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    // The pointers borrow from zyn and args, which stay alive until execv replaces the process.
    // The closing nullptr is how execv finds the end of the list.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(zyn.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(zyn.c_str(), argv.data());
    _exit(127);
  }
  ZynRun r;
  int wstatus = 0;
  EXPECT_EQ(waitpid(pid, &wstatus, 0), pid);
  // The same convention as a shell: exit code 1 stays 1, while death by SIGABRT (6 on Linux)
  // becomes 134, so a crash of zyn itself does not look like its ordinary failure status 1.
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  // Reading comes after waitpid, when the child has ended and its output is complete.
  r.out = fh::lines_of(fh::read_file(out_file));
  r.err = fh::read_file(err_file);
  return r;
}

// Replaces the placeholders {lib} and {root}. The case table is built before any tree exists, so
// its texts can't hold real paths; with the root /t, "{root}/alt/N" becomes "/t/alt/N".
std::string expand(std::string s, const fh::Tree &tree) {
  for (const auto &[key, value] :
       {std::pair<std::string, std::string>{"{lib}", tree.lib()}, {"{root}", tree.root()}}) {
    // The next search starts behind the inserted value, so a value that happened to contain its
    // own placeholder could not make the loop run forever.
    for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + value.size())) {
      s.replace(at, key.size(), value);
    }
  }
  return s;
}

// A report line: two blanks, the label padded to 22 characters, the text.
std::string row(const std::string &label, const std::string &text) {
  // The text starts after 2 + 22 + 1 = 25 characters. An empty label gives 25 blanks, which is how
  // the table writes the detail line below a candidate.
  return "  " + fh::padded(label, 22) + " " + text;
}

// One row of the table. setup fills a fresh tree, args follow the word "doctor", and env goes to
// run_zyn. Placeholders are expanded in args, in the values of env, in lines and in last, but not
// in the names of env. The order of lines is not checked, while last must equal the final line
// exactly.
struct Case {
  const char *name;
  std::function<void(fh::Tree &)> setup;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  int status;
  std::vector<std::string> lines;  // each must be a whole line of the report
  std::string last;                // the last line
};

// The std::string around kSec is needed because two character pointers can't be joined with +. The
// placeholder stays in the text until expand runs on the finished line.
const std::string kSecMissing = "secondary: not installed: no file at {lib}" + std::string(kSec);
const std::string kPriMissing = "primary: not installed: no file at {lib}" + std::string(kPri);

TEST(Doctor, NamesTheCauseOfEachFailure) {
  // To add a case, fill the fields in the order of Case. Leave lines empty when the last line says
  // enough, as the "approved mode required" row does.
  const Case cases[] = {
      {"nothing installed",
       [](fh::Tree &) {},
       {},
       {},
       1,
       {row("candidate 1", "{lib}" + std::string(kSec) + " (install directory)"),
        row("", "missing (dlopen: errno 2)"),
        row("ZYN_Attach", "result -2, NUV is not initialized (major -2, minor 10)")},
       "result: failed: no core library can be loaded: " + kSecMissing + "; " + kPriMissing},
      {"missing dependency",
       [](fh::Tree &t) { t.put_secondary("sec_needsdep"); },
       {},
       {},
       1,
       {row("",
            "exists; dlopen failed: libfake_dep.so: cannot open shared object file: No such "
            "file or directory (errno 2)")},
       "result: failed: no core library can be loaded: secondary: {lib}" + std::string(kSec) +
           " needs libfake_dep.so, which cannot be found (install it, or add its directory to "
           "LD_LIBRARY_PATH); " +
           kPriMissing},
      {"missing dependency found through LD_LIBRARY_PATH",
       [](fh::Tree &t) { t.put_secondary("sec_needsdep"); },
       {},
       {{"LD_LIBRARY_PATH", FAKEDEP_DIR}},
       0,
       {row("LD_LIBRARY_PATH", "\"" FAKEDEP_DIR "\": each entry and its parent are searched, then "
                               "the install directory again"),
        row("", "exists; dlopen ok; N_lib_init found; init returned a library context"),
        row("outcome", "loadable: candidate 1")},
       "result: ok: the secondary core library is attached from {lib}" + std::string(kSec)},
      {"no init symbol",
       [](fh::Tree &t) { t.put_secondary("sec_noinit"); },
       {},
       {},
       1,
       {row("", "exists; dlopen ok; no init symbol N_lib_init")},
       "result: failed: no core library can be loaded: secondary: {lib}" + std::string(kSec) +
           " has no init symbol N_lib_init (not a secondary core library); " + kPriMissing},
      {"init gives no context",
       [](fh::Tree &t) { t.put_secondary("sec_initnull_status"); },
       {},
       {},
       1,
       {row("",
            "exists; dlopen ok; N_lib_init found; init returned no context: fake sec init "
            "refused (major 2, minor 77)")},
       "result: failed: no core library can be loaded: secondary: {lib}" + std::string(kSec) +
           ": N_lib_init returned no library context: fake sec init refused (major 2, minor 77); " +
           kPriMissing},
      {"core library that crashes while it initialises",
       [](fh::Tree &t) {
         // The primary library is installed too, yet the run is expected to fail: a process that
         // dies while loading the secondary never gets as far as falling back.
         t.put_secondary("sec_initcrash");
         t.put_primary("pri");
       },
       {},
       {},
       1,
       {row("", "exists; the probing process died of signal " + std::to_string(SIGABRT)),
        row("ZYN_Attach", "not run: the secondary core library would kill this process")},
       "result: failed: a host attaching now would be killed: {lib}" + std::string(kSec) +
           " kills the process that loads it: signal " + std::to_string(SIGABRT) + " (" +
           strsignal(SIGABRT) + ") while it is loaded or initialised (ZYN_Attach was not run)"},
      {"refused attach",
       [](fh::Tree &t) {
         // Both libraries are present, and the expected result still names the secondary: once it
         // has loaded, its refusal is the outcome of the attach and the primary does not replace
         // it.
         t.put_secondary("sec");
         t.put_primary("pri");
       },
       {},
       {{"FAKE_ATTACH_sec", "2"}},
       1,
       {row("ZYN_Attach", "result 2, fake sec attach refused (major 2, minor 66)")},
       "result: failed: the secondary core library {lib}" + std::string(kSec) +
           " refused the attach: result 2, fake sec attach refused (major 2, minor 66)"},
      {"approved mode falls back to the secondary library",
       [](fh::Tree &t) { t.put_secondary("sec"); },
       {"--fips"},
       {},
       0,
       {row("approved mode", "requested: the primary core library is tried first"),
        "primary core library (tried first)",
        row("core library", "secondary (slot 0), {lib}" + std::string(kSec)),
        row("approved mode",
            "requested, not enforced: the handle fell back to the secondary core "
            "library, which does not enforce it")},
       "result: ok: the secondary core library is attached from {lib}" + std::string(kSec) +
           "; approved mode is requested but not enforced: the handle fell back to the secondary "
           "core library, which does not enforce it"},
      {"approved mode required",
       [](fh::Tree &t) { t.put_secondary("sec"); },
       {"--require-approved"},
       {},
       1,
       {},
       "result: failed: approved mode is required but not enforced: the handle fell back to the "
       "secondary core library, which does not enforce it"},
      {"approved mode set aside by NUV_IGNORE_FIPS",
       [](fh::Tree &t) {
         // With both libraries installed, the approved mode fails here because of the order alone:
         // the secondary comes first and loads, so the primary is not the one attached.
         t.put_secondary("sec");
         t.put_primary("pri");
       },
       {"--require-approved"},
       {{"NUV_IGNORE_FIPS", "yes"}},
       1,
       {row("NUV_IGNORE_FIPS",
            "\"yes\": on: an approved-mode request does not put the primary "
            "library first"),
        "secondary core library (tried first)"},
       "result: failed: approved mode is required but not enforced: NUV_IGNORE_FIPS puts the "
       "secondary core library first, and it does not enforce it"},
      {"no library allowed",
       [](fh::Tree &t) { t.put_secondary("sec"); },
       {},
       {{"VOP_NUV_ACTIVE_LIBS", "0"}},
       1,
       {row("VOP_NUV_ACTIVE_LIBS", "\"0\": no core library allowed (mask 0)"),
        row("not tried", "VOP_NUV_ACTIVE_LIBS does not allow it")},
       "result: failed: no core library is allowed: VOP_NUV_ACTIVE_LIBS gives the mask 0 (1 "
       "allows the primary, 2 the secondary, 3 both)"},
      {"found through an LD_LIBRARY_PATH entry",
       [](fh::Tree &t) { t.put_secondary("sec", t.root() + "/alt"); },
       {},
       {{"LD_LIBRARY_PATH", "{root}/alt/N"}},
       0,
       {row("candidate 1", "{lib}" + std::string(kSec) + " (install directory)"),
        row("", "missing (dlopen: errno 2)"),
        row("candidate 2", "{root}/alt/N/nuv/nuvlib/libnuvlib085.so (LD_LIBRARY_PATH entry)"),
        row("outcome", "loadable: candidate 2"),
        row("core library", "secondary (slot 0), {root}/alt/N/nuv/nuvlib/libnuvlib085.so")},
       "result: ok: the secondary core library is attached from {root}/alt" + std::string(kSec)},
      {"trace switch in the current directory",
       [](fh::Tree &t) {
         t.put_secondary("sec");
         // The tree's root is also the directory run_zyn starts zyn in, so zyn sees this file as
         // ./MORAV_CRYPTO.log.
         fh::write_file(t.root() + "/MORAV_CRYPTO.log", "");
       },
       {},
       {},
       0,
       {row("./MORAV_CRYPTO.log", "present"),
        row("tracing", "on: ./MORAV_CRYPTO.log switches it on at the first ZYN_Init of a process")},
       "result: ok: the secondary core library is attached from {lib}" + std::string(kSec)},
      {"trace switch ignored: a symbolic link",
       [](fh::Tree &t) {
         t.put_secondary("sec");
         // The link's target is an existing regular file, so being a link is what gets the switch
         // ignored, not a missing target. A failing ASSERT in a lambda leaves just the lambda; the
         // case would still run.
         fh::write_file(t.root() + "/elsewhere.log", "");
         ASSERT_EQ(symlink((t.root() + "/elsewhere.log").c_str(),
                           (t.root() + "/MORAV_CRYPTO.log").c_str()),
                   0);
       },
       {},
       {},
       0,
       {row("./MORAV_CRYPTO.log", "present, ignored: a symbolic link")},
       "result: ok: the secondary core library is attached from {lib}" + std::string(kSec)},
      {"install directory given, LD_LIBRARY_PATH with a parent and a dot",
       [](fh::Tree &t) { t.put_primary("pri"); },
       {"--dir", "{lib}"},
       {{"LD_LIBRARY_PATH", "{root}/x/lib:."}},
       0,
       {row("install directory", "{lib} (given to ZYN_Init (--dir))"),
        row("candidate 2", "{root}/x/lib/nuv/nuvlib/libnuvlib085.so (LD_LIBRARY_PATH entry)"),
        row("candidate 3",
            "{root}/x/nuv/nuvlib/libnuvlib085.so (parent of an LD_LIBRARY_PATH entry)"),
        row("candidate 4", "{lib}" + std::string(kSec) + " (install directory again)"),
        row("core library", "primary (slot 1), {lib}" + std::string(kPri))},
       "result: ok: the primary core library is attached from {lib}" + std::string(kPri)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each case keeps the libraries and switch files of one case out of the next.
    fh::Tree tree;
    fh::copy_file(ZYN_PATH, tree.root() + "/bin/zyn");
    c.setup(tree);
    std::vector<std::string> args = {"doctor"};
    for (const std::string &a : c.args) args.push_back(expand(a, tree));
    std::map<std::string, std::string> env;
    // Example: with the root /t, "{root}/x/lib:." reaches zyn as "/t/x/lib:.". The expected
    // candidates are then /t/x/lib as 2, its parent /t/x as 3 and the install directory again as
    // 4, so the "." entry yields no candidate.
    for (const auto &[k, v] : c.env) env[k] = expand(v, tree);
    const ZynRun r = run_zyn(tree, args, env, tree.root());
    std::string report;
    // The joined report serves the failure messages alone; the checks below work on the separate
    // lines.
    for (const std::string &l : r.out) report += l + "\n";
    EXPECT_EQ(r.status, c.status) << report << r.err;
    EXPECT_EQ(r.err, "");
    // back() on an empty vector is undefined, so a run without output must stop here. That ends
    // the whole test, and the remaining cases are not run.
    ASSERT_FALSE(r.out.empty()) << r.err;
    EXPECT_EQ(r.out.back(), expand(c.last, tree)) << report;
    for (const std::string &want : c.lines) {
      const std::string line = expand(want, tree);
      // std::find compares complete lines, so a wrong column or an extra word at the end counts as
      // a missing line.
      EXPECT_NE(std::find(r.out.begin(), r.out.end(), line), r.out.end()) << "missing line:\n"
                                                                          << line << "\nin:\n"
                                                                          << report;
    }
  }
}

TEST(Doctor, JsonHasTheSameContent) {
  fh::Tree tree;
  fh::copy_file(ZYN_PATH, tree.root() + "/bin/zyn");
  tree.put_secondary("sec_noinit");
  const ZynRun r = run_zyn(tree, {"doctor", "--json"}, {}, tree.root());
  EXPECT_EQ(r.status, 1);
  // The JSON report is expected on a single line; the check also protects the access to out[0]
  // below.
  ASSERT_EQ(r.out.size(), 1u) << r.err;
  const std::string &j = r.out[0];
  // The parts are matched as plain text, not parsed, so they also fix the order of neighbouring
  // fields and the blank after each colon and comma. Changing the layout of the JSON breaks this
  // test even if its content stays the same.
  for (const std::string &part :
       {std::string("\"ok\": false"),
        "\"path\": \"" + tree.lib() + kSec + "\", \"origin\": \"install directory\"",
        std::string("\"exists\": true, \"dlopen_ok\": true, \"init_symbol_found\": false"),
        std::string("\"reason\": \"no core library can be loaded: secondary: ") + tree.lib() +
            kSec +
            " has no init symbol N_lib_init (not a secondary core library); primary: not "
            "installed: no file at " +
            tree.lib() + kPri + "\""}) {
    EXPECT_NE(j.find(part), std::string::npos) << part << "\nin:\n" << j;
  }
}

TEST(Doctor, ProbingLeavesTheAttachAlone) {
  // The probes run the init symbol in child processes only: the fake's log
  // shows the child's init and cleanup, then exactly one init, one attach
  // and one cleanup in the process that attached.
  fh::Tree tree;
  fh::copy_file(ZYN_PATH, tree.root() + "/bin/zyn");
  tree.put_secondary("sec");
  const ZynRun r = run_zyn(tree, {"doctor"}, {}, tree.root());
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> log = tree.log();
  std::size_t inits = 0, attaches = 0, cleanups = 0;
  for (const std::string &l : log) {
    // rfind with position 0 tests whether the line starts with the text, and the result adds 0 or
    // 1. The blank at the end of the prefix makes the word match as a whole.
    inits += l.rfind("sec init ", 0) == 0;
    attaches += l.rfind("sec attach ", 0) == 0;
    cleanups += l.rfind("sec cleanup ", 0) == 0;
  }
  EXPECT_EQ(inits, 2u);  // one probe, one real load
  EXPECT_EQ(attaches, 1u);
  EXPECT_EQ(cleanups, 2u);  // each context goes back to the library that made it
}

TEST(Doctor, TraceSwitchFiles) {
  // The shared directory of the library is /tmp; here a directory of the
  // test's own stands in for it, so no other process starts tracing.
  const std::string cwd = fh::make_temp_dir();
  const std::string shared = fh::make_temp_dir();
  // TraceSwitches runs inside the test process here, not in a zyn child, and its first path is
  // relative. The process must therefore stand in an empty directory of its own, or a file lying
  // around elsewhere could change the result.
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  const std::string file = shared + "/MORAV_CRYPTO.log";
  // present and on are separate because a file can exist and still be ignored; in that case why
  // holds the reason, and otherwise it is empty.
  struct SwitchCase {
    const char *name;
    std::function<void()> make;
    bool present, on;
    std::string why;
  };
  const SwitchCase cases[] = {
      {"absent", [] {}, false, false, ""},
      {"own regular file", [&] { fh::write_file(file, ""); }, true, true, ""},
      {"symbolic link",
       [&] {
         fh::write_file(shared + "/target", "");
         ASSERT_EQ(symlink((shared + "/target").c_str(), file.c_str()), 0);
       },
       true, false, "a symbolic link"},
      {"directory", [&] { ASSERT_EQ(mkdir(file.c_str(), 0700), 0); }, true, false,
       "not a regular file"},
      {"FIFO", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, true, false,
       "not a regular file"},
  };
  for (const SwitchCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case made, whether file, link, directory or FIFO: symlink, mkdir
    // and mkfifo fail when the name already exists.
    fh::remove_tree(file);
    ::remove((shared + "/target").c_str());
    c.make();
    const std::vector<zyn::TraceSwitch> t = zyn::TraceSwitches(shared);
    // Entry 0 is the current directory's file and entry 1 the shared directory's. The loop creates
    // nothing in the current directory, so entry 0 must stay absent throughout.
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].path, "./MORAV_CRYPTO.log");
    EXPECT_FALSE(t[0].present);
    EXPECT_EQ(t[1].path, file);
    EXPECT_EQ(t[1].present, c.present);
    EXPECT_EQ(t[1].switches_on, c.on);
    EXPECT_EQ(t[1].why_ignored, c.why);
  }
  // Owned by another user: only root can make such a file here.
  fh::remove_tree(file);
  fh::write_file(file, "");
  // For an ordinary user the && stops before chown and this check is skipped without a failure; it
  // takes effect when the tests run as root.
  if (geteuid() == 0 && chown(file.c_str(), 12345, 12345) == 0) {
    const std::vector<zyn::TraceSwitch> t = zyn::TraceSwitches(shared);
    EXPECT_FALSE(t[1].switches_on);
    EXPECT_EQ(t[1].why_ignored,
              "not owned by the effective user (owner uid 12345, effective uid 0)");
  }
  // The current directory's file follows the same rule.
  fh::write_file(cwd + "/MORAV_CRYPTO.log", "");
  std::vector<zyn::TraceSwitch> t = zyn::TraceSwitches(shared);
  EXPECT_TRUE(t[0].present);
  EXPECT_TRUE(t[0].switches_on);
  fh::remove_tree(cwd + "/MORAV_CRYPTO.log");
  // The target still exists from the step above, so this link is not a dangling one and is refused
  // for being a link.
  ASSERT_EQ(symlink(file.c_str(), (cwd + "/MORAV_CRYPTO.log").c_str()), 0);
  t = zyn::TraceSwitches(shared);
  EXPECT_TRUE(t[0].present);
  EXPECT_FALSE(t[0].switches_on);
  EXPECT_EQ(t[0].why_ignored, "a symbolic link");
  // Leave the temporary directory before deleting it; otherwise the process would stay in a
  // removed directory, and relative paths in later tests would fail.
  ASSERT_EQ(chdir("/"), 0);
  fh::remove_tree(cwd);
  fh::remove_tree(shared);
}

}  // namespace
