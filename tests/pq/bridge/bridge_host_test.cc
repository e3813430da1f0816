// bridge_host_test.cc - the randomness bridge end to end, as a host sees it.
//
// Each case builds a scratch install tree with a copy of the shim in <root>/lib
// and, when the case wants one, the test core library as the secondary
// library below it; a child process loads that shim copy, looks the KEM up in
// the extension table and runs it. The parent checks the child's standard
// output, its exit status and the core library's call log.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "jvop/exp.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path &p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) out.push_back(line);
  return out;
}

size_t count(const std::vector<std::string> &lines, const std::string &what) {
  size_t n = 0;
  for (const auto &l : lines) n += l == what;
  return n;
}

// Tree: <root>/lib/libjvop8nuvs.so, optionally
// <root>/lib/N/nuv/nuvlib/libnuvlib085.so; the core's log at <root>/core.log.
class Tree {
 public:
  explicit Tree(bool with_core) {
    char templ[] = "/tmp/jvop_bridge_XXXXXX";
    root_ = mkdtemp(templ);
    fs::create_directories(root_ / "lib");
    fs::copy_file(SHIM_PATH, shim());
    if (with_core) {
      fs::create_directories(root_ / "lib/N/nuv/nuvlib");
      fs::copy_file(CORE_PATH, root_ / "lib/N/nuv/nuvlib/libnuvlib085.so");
    }
  }
  ~Tree() { fs::remove_all(root_); }
  fs::path shim() const { return root_ / "lib/libjvop8nuvs.so"; }
  fs::path log() const { return root_ / "core.log"; }
  std::vector<std::string> log_lines() const { return lines_of(read_file(log())); }

 private:
  fs::path root_;
};

struct Result {
  int exit_status = -1;
  std::string out;
};

enum class Action { kKeypair, kRoundTrip, kUnload };

// child_main runs in the child: load the shim, find the KEM, run the action.
[[noreturn]] void child_main(const Tree &tree, Action action) {
  void *shim = dlopen(tree.shim().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (shim == nullptr) _exit(90);
  auto init = reinterpret_cast<const exp_entry *(*)()>(dlsym(shim, "jvop_exp_init"));
  if (init == nullptr) _exit(91);
  jvop_kem_keypair_fn keypair = nullptr;
  jvop_kem_enc_fn enc = nullptr;
  jvop_kem_dec_fn dec = nullptr;
  for (const exp_entry *e = init(); e->name != nullptr; ++e) {
    if (std::strcmp(e->name, "crypto_kem_keypair") == 0) {
      keypair = reinterpret_cast<jvop_kem_keypair_fn>(e->function);
    }
    if (std::strcmp(e->name, "crypto_kem_enc") == 0) {
      enc = reinterpret_cast<jvop_kem_enc_fn>(e->function);
    }
    if (std::strcmp(e->name, "crypto_kem_dec") == 0) {
      dec = reinterpret_cast<jvop_kem_dec_fn>(e->function);
    }
  }
  if (keypair == nullptr || enc == nullptr || dec == nullptr) _exit(92);
  std::vector<uint8_t> pk(1088), sk(2400), ct(1152), ss(32), ss2(32);
  const int32_t r = keypair(pk.data(), sk.data(), 3);
  std::printf("keypair %d\n", r);
  if (action == Action::kRoundTrip) {
    std::printf("enc %d\n", enc(ct.data(), ss.data(), pk.data(), 3));
    std::printf("dec %d\n", dec(ss2.data(), ct.data(), sk.data(), 3));
    std::printf("%s\n", ss == ss2 ? "same secret" : "secrets differ");
  }
  if (action == Action::kUnload) {
    std::fflush(stdout);
    dlclose(shim);
    std::ofstream(tree.log(), std::ios::app) << "after dlclose\n";
  }
  std::fflush(stdout);
  std::exit(0);
}

Result run_child(const Tree &tree, Action action,
                 const std::vector<std::pair<const char *, const char *>> &env) {
  int fds[2];
  EXPECT_EQ(0, pipe(fds));
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    // Nothing outside the tree may offer a core library.
    for (const char *name :
         {"LD_LIBRARY_PATH", "VOP_NUV_ACTIVE_LIBS", "NUV_DISABLE_AUTOPATH", "NUV_IGNORE_FIPS"}) {
      unsetenv(name);
    }
    setenv("BRIDGE_CORE_LOG", tree.log().c_str(), 1);
    for (const auto &[name, value] : env) setenv(name, value, 1);
    child_main(tree, action);
  }
  close(fds[1]);
  Result r;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
    r.out.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  EXPECT_EQ(pid, waitpid(pid, &status, 0));
  r.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

constexpr const char *kMessage = "Could not initialize NUV, aborting\n";

TEST(BridgeHost, NoCoreLibraryPrintsMessageAndExitsWithOne) {
  Tree tree(false);
  const Result r = run_child(tree, Action::kKeypair, {});
  EXPECT_EQ(1, r.exit_status);
  // The key generation never returned, so no key was handed out.
  EXPECT_EQ(kMessage, r.out);
}

TEST(BridgeHost, KemRunsOnOneHandleReleasedAtExit) {
  Tree tree(true);
  const Result r = run_child(tree, Action::kRoundTrip, {});
  EXPECT_EQ(0, r.exit_status);
  EXPECT_EQ("keypair 0\nenc 0\ndec 0\nsame secret\n", r.out);
  const auto log = tree.log_lines();
  EXPECT_EQ(1u, count(log, "init"));
  EXPECT_EQ(1u, count(log, "attach"));
  EXPECT_EQ(3u, count(log, "rand 32"));  // two for the key pair, one for encapsulation
  EXPECT_EQ(1u, count(log, "cleanup"));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ("cleanup", log.back());
}

TEST(BridgeHost, RefusedAttachPrintsMessageAndExitsWithOne) {
  Tree tree(true);
  const Result r = run_child(tree, Action::kKeypair, {{"BRIDGE_CORE_ATTACH", "2"}});
  EXPECT_EQ(1, r.exit_status);
  EXPECT_EQ(kMessage, r.out);
  const auto log = tree.log_lines();
  EXPECT_EQ(0u, count(log, "rand 32"));
  EXPECT_EQ(1u, count(log, "cleanup"));
}

// A failed draw on an attached handle ends the process like a failed set-up
// (the key generation has no failure path), and the exit handler still
// releases the handle.
TEST(BridgeHost, FailedDrawPrintsMessageAndExitsWithOne) {
  Tree tree(true);
  const Result r = run_child(tree, Action::kKeypair, {{"BRIDGE_CORE_RAND", "0"}});
  EXPECT_EQ(1, r.exit_status);
  EXPECT_EQ(kMessage, r.out);
  const auto log = tree.log_lines();
  EXPECT_EQ(1u, count(log, "rand 32"));
  EXPECT_EQ(1u, count(log, "cleanup"));
}

// The exit handler is bound to the shim: unloading it releases the handle.
TEST(BridgeHost, UnloadingTheShimReleasesTheHandle) {
  Tree tree(true);
  const Result r = run_child(tree, Action::kUnload, {});
  EXPECT_EQ(0, r.exit_status);
  EXPECT_EQ("keypair 0\n", r.out);
  const auto log = tree.log_lines();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ("cleanup", log[log.size() - 2]);
  EXPECT_EQ("after dlclose", log.back());
  EXPECT_EQ(1u, count(log, "cleanup"));
}

}  // namespace
