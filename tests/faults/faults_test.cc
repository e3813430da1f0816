// faults_test.cc - every allocation point of the library's own operations,
// failed one at a time (and from one point on), through the shim as a host
// calls it.
//
// For each operation the sweep arms the interposer to fail the n-th
// allocation made from the shim, for n = 1, 2, ... until the operation runs
// with no failure injected. Each failed run must end in the documented
// result with the documented outputs, must leave no shim allocation behind,
// and must leave nothing broken: the same call succeeds once the failures
// stop. Loader failures of dlopen and pthread_mutex_init are injected the
// same way. The bridge's first use, which ends the process when it cannot
// attach a core library, runs in child processes.
//
// The shim is the staged one; it finds the staged core libraries beside
// itself.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "faults.h"
#include "common/handle.h"
#include "jvop/exp.h"
#include "jvop/zyn.h"

namespace {

constexpr long kMaxPoints = 400;  // no operation here has nearly as many
const std::string kStageLib = JVOP_STAGE_LIB;

const char *const kWrapFailed = "Memory allocation failed (vop_wrap2)";
const char *const kMallocFailed = "Malloc failed";
const char *const kMutexFailed = "Failed to create Mutex";
const char *const kNotInitialized = "NUV is not initialized";

using Record = std::tuple<int32_t, int32_t, std::string>;

Record record_of(const ZYN_STATUS &st) {
  return {st.major_code, st.minor_code,
          std::string(st.description, strnlen(st.description, sizeof st.description))};
}

std::string show(const Record &r) {
  return std::string("(") + std::to_string(std::get<0>(r)) + ", " + std::to_string(std::get<1>(r)) +
         ", \"" + std::get<2>(r) + "\")";
}

template <typename F>
F entry(const char *name) {
  for (const exp_entry *e = jvop_exp_init(); e->name != nullptr; ++e) {
    if (std::strcmp(e->name, name) == 0) return reinterpret_cast<F>(e->function);
  }
  ADD_FAILURE() << name << " is not in the extension table";
  return nullptr;
}

// Armed fails the n-th shim allocation (and the later ones when persistent)
// until it is disarmed or goes out of scope; injected() tells whether a
// failure was injected meanwhile.
class Armed {
 public:
  Armed(long n, bool persistent) { faults_fail_alloc(n, persistent ? 1 : 0); }
  ~Armed() { disarm(); }
  Armed(const Armed &) = delete;
  Armed &operator=(const Armed &) = delete;
  void disarm() {
    if (disarmed_) return;
    injected_ = faults_alloc_failed() > 0;
    faults_fail_alloc(0, 0);
    disarmed_ = true;
  }
  bool injected() const { return disarmed_ ? injected_ : faults_alloc_failed() > 0; }

 private:
  bool disarmed_ = false;
  bool injected_ = false;
};

// sweep runs op for n = 1, 2, ... with the n-th shim allocation failing, and
// returns how many runs had a failure injected (the allocation points
// reached). op(injected) runs the operation, checks its outcome and returns
// whether the operation succeeded; the sweep ends with the first run that had
// nothing to fail, which must have succeeded.
long sweep(bool persistent, const std::function<bool(Armed &)> &op) {
  for (long n = 1; n <= kMaxPoints; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + (persistent ? " and later" : ""));
    Armed armed(n, persistent);
    const bool ok = op(armed);
    if (!armed.injected()) {
      EXPECT_TRUE(ok) << "no failure injected, yet the operation failed";
      return n - 1;
    }
    if (::testing::Test::HasFatalFailure()) return n;
  }
  ADD_FAILURE() << "the operation never ran to its end";
  return kMaxPoints;
}

bool all_zero(const std::vector<uint8_t> &v, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (v[i] != 0) return false;
  }
  return true;
}

bool all_byte(const std::vector<uint8_t> &v, size_t from, size_t to, uint8_t b) {
  for (size_t i = from; i < to; ++i) {
    if (v[i] != b) return false;
  }
  return true;
}

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(faults_watch("/libjvop8nuvs.so"), 0) << "the shim is not loaded";
    unsetenv("LD_LIBRARY_PATH");
    unsetenv("VOP_NUV_ACTIVE_LIBS");
    unsetenv("NUV_IGNORE_FIPS");
    unsetenv("NUV_DISABLE_AUTOPATH");
  }
  void TearDown() override {
    faults_fail_alloc(0, 0);
    faults_fail_dlopen(0, 0, 0);
    faults_fail_mutex_init(0, 0, 0);
    set_mask(3);
  }

  static void set_mask(int32_t mask) {
    ZYN_SetValue(nullptr, nullptr, ZYN_VALUE_ACTIVE_LIBS, &mask);
  }

  // Only the secondary library allowed and the approved mode requested: the
  // internal init runs twice (the primary first, which the mask refuses,
  // then the secondary), so the secondary's load writes the final record.
  static ZYN_HANDLE *secondary_last(const char *dir) {
    set_mask(2);
    ZYN_STATUS st;
    ZYN_HANDLE *h = ZYN_Init(&st, dir);
    if (h != nullptr) ZYN_SetValue(h, &st, ZYN_VALUE_FIPS_APPROVED_MODE, "on");
    return h;
  }

  // attach_sweep attaches a handle made by make() under every allocation
  // failure and returns the records of the failed attaches.
  std::set<Record> attach_sweep(bool persistent, const std::function<ZYN_HANDLE *()> &make,
                                long *points) {
    std::set<Record> seen;
    ZYN_HANDLE *h = make();
    if (h == nullptr) {
      ADD_FAILURE() << "no handle";
      return seen;
    }
    const long base = faults_outstanding();
    *points = sweep(persistent, [&](Armed &armed) {
      ZYN_STATUS st;
      const int32_t r = ZYN_Attach(h, &st);
      armed.disarm();
      if (r == 0) {
        EXPECT_TRUE((h->slot[0] != nullptr) != (h->slot[1] != nullptr));
        ZYN_STATUS done;
        EXPECT_EQ(ZYN_Cleanup(h, &done), 1);
        EXPECT_EQ(faults_outstanding(), base - 1) << "the cleanup left a shim allocation";
        h = make();
        return true;
      }
      const Record rec = record_of(st);
      seen.insert(rec);
      EXPECT_EQ(r, -2) << show(rec);
      EXPECT_EQ(h->slot[0], nullptr);
      EXPECT_EQ(h->slot[1], nullptr);
      EXPECT_EQ(faults_outstanding(), base)
          << "a failed attach left a shim allocation " << show(rec);
      // Nothing stays broken: the next attach works.
      EXPECT_EQ(ZYN_Attach(h, &st), 0) << show(record_of(st));
      ZYN_STATUS done;
      EXPECT_EQ(ZYN_Cleanup(h, &done), 1);
      h = make();
      return false;
    });
    ZYN_STATUS done;
    ZYN_Cleanup(h, &done);
    return seen;
  }
};

TEST_F(Faults, ZynInitReturnsNullAndSaysWhy) {
  const long base = faults_outstanding();
  const long points = sweep(false, [&](Armed &armed) {
    ZYN_STATUS st;
    std::memset(&st, 0x7E, sizeof st);
    ZYN_HANDLE *h = ZYN_Init(&st, kStageLib.c_str());
    if (armed.injected()) {
      EXPECT_EQ(h, nullptr);
      EXPECT_EQ(record_of(st), Record(2, 15, kWrapFailed));
      EXPECT_EQ(faults_outstanding(), base);
      return false;
    }
    EXPECT_EQ(record_of(st), Record(0, 0, "O.K."));
    if (h == nullptr) return false;
    ZYN_Cleanup(h, &st);
    EXPECT_EQ(faults_outstanding(), base);
    return true;
  });
  EXPECT_EQ(points, 1);
}

TEST_F(Faults, AttachFailsCleanlyAtEveryAllocation) {
  // The documented records of an attach that allocation failures stopped.
  const std::set<Record> documented = {{2, 15, kWrapFailed},
                                       {4, 15, kMallocFailed},
                                       {-2, 10, kNotInitialized}};
  for (bool persistent : {false, true}) {
    for (const char *dir : {kStageLib.c_str(), static_cast<const char *>(nullptr)}) {
      SCOPED_TRACE(dir != nullptr ? "install directory given" : "install directory looked up");
      long points = 0;
      const std::set<Record> seen = attach_sweep(
          persistent, [&] { return ZYN_Init(nullptr, dir); }, &points);
      for (const Record &r : seen) EXPECT_EQ(documented.count(r), 1u) << show(r);
      EXPECT_GE(points, 6);
      // With every later allocation failing as well, both runs of the internal
      // init fail and its own record stands.
      if (persistent) {
        EXPECT_EQ(seen.count({2, 15, kWrapFailed}), 1u);
      }
      std::printf("attach (%s, %s): %ld allocation points\n", dir ? "dir" : "lookup",
                  persistent ? "from n on" : "n-th only", points);
    }
  }
}

TEST_F(Faults, AttachReportsTheLoadersRecords) {
  // With the secondary library loaded last, its load's record reaches the
  // caller: the internal init's, the loader's, or the dynamic loader's when
  // the install-location lookup failed and the default directory was tried.
  const bool default_installed = access("/usr/local/qep/vop8/lib/N/nuv/nuvlib/libnuvlib085.so",
                                        F_OK) == 0;
  for (const char *dir : {kStageLib.c_str(), static_cast<const char *>(nullptr)}) {
    SCOPED_TRACE(dir != nullptr ? "install directory given" : "install directory looked up");
    long points = 0;
    const std::set<Record> seen = attach_sweep(
        false, [&] { return secondary_last(dir); }, &points);
    EXPECT_EQ(seen.count({2, 15, kWrapFailed}), 1u);
    EXPECT_EQ(seen.count({4, 15, kMallocFailed}), 1u);
    size_t dlopen_records = 0;
    for (const Record &r : seen) {
      // The dynamic loader's own text.
      if (std::get<0>(r) == 4 && std::get<2>(r) != kMallocFailed) {
        ++dlopen_records;
        EXPECT_NE(std::get<2>(r).find("libnuvlib085.so"), std::string::npos) << show(r);
      } else {
        EXPECT_TRUE(r == Record(2, 15, kWrapFailed) || r == Record(4, 15, kMallocFailed))
            << show(r);
      }
    }
    if (dir == nullptr && !default_installed) {
      EXPECT_GE(dlopen_records, 1u);
    }
    if (dir != nullptr) {
      EXPECT_EQ(dlopen_records, 0u);
    }
    std::printf("attach, secondary last (%s): %ld allocation points\n", dir ? "dir" : "lookup",
                points);
  }
}

// Must run in a process in which no load has happened yet (ctest runs every
// test in its own process), since the loader creates its mutex once.
TEST_F(Faults, LoaderMutexFailure) {
  ZYN_HANDLE *h = secondary_last(kStageLib.c_str());
  ASSERT_NE(h, nullptr);
  const long base = faults_outstanding();
  faults_fail_mutex_init(1, 1, ENOMEM);
  ZYN_STATUS st;
  const int32_t r = ZYN_Attach(h, &st);
  const long calls = faults_mutex_init_calls();
  faults_fail_mutex_init(0, 0, 0);
  if (calls == 0) {
    ZYN_Cleanup(h, &st);
    GTEST_SKIP() << "the loader's mutex exists already: run this test in a process of its own";
  }
  EXPECT_EQ(r, -2);
  EXPECT_EQ(record_of(st), Record(4, 15, kMutexFailed));
  EXPECT_EQ(faults_outstanding(), base);
  // The next load creates the mutex after all.
  EXPECT_EQ(ZYN_Attach(h, &st), 0) << show(record_of(st));
  EXPECT_EQ(ZYN_Cleanup(h, &st), 1);
}

TEST_F(Faults, DlopenFailureWithoutErrorText) {
  ZYN_HANDLE *h = secondary_last(kStageLib.c_str());
  ASSERT_NE(h, nullptr);
  const long base = faults_outstanding();
  faults_fail_dlopen(1, 1, EMFILE);
  ZYN_STATUS st;
  EXPECT_EQ(ZYN_Attach(h, &st), -2);
  EXPECT_EQ(faults_dlopen_calls(), 1);  // one candidate: LD_LIBRARY_PATH is unset
  faults_fail_dlopen(0, 0, 0);
  EXPECT_EQ(record_of(st),
            Record(4, EMFILE, "Unknown failure during dlopen(), dlerror() reports no error"));
  EXPECT_EQ(faults_outstanding(), base);
  EXPECT_EQ(ZYN_Attach(h, &st), 0) << show(record_of(st));
  EXPECT_EQ(ZYN_Cleanup(h, &st), 1);
}

TEST_F(Faults, DlopenFailureMovesOnToTheNextCandidate) {
  setenv("LD_LIBRARY_PATH", (kStageLib + "/N").c_str(), 1);
  ZYN_STATUS st;
  ZYN_HANDLE *h = ZYN_Init(&st, "/nonexistent");
  ASSERT_NE(h, nullptr);
  faults_fail_dlopen(1, 0, ENOMEM);
  EXPECT_EQ(ZYN_Attach(h, &st), 0) << show(record_of(st));
  EXPECT_EQ(faults_dlopen_calls(), 2);
  faults_fail_dlopen(0, 0, 0);
  EXPECT_NE(h->slot[0], nullptr);
  EXPECT_EQ(ZYN_Cleanup(h, &st), 1);
}

TEST_F(Faults, InstallLocationLookup) {
  char resolved[PATH_MAX];
  ASSERT_NE(realpath(kStageLib.c_str(), resolved), nullptr);
  const std::string dir = resolved;
  const long base = faults_outstanding();
  for (bool persistent : {false, true}) {
    const long from_points = sweep(persistent, [&](Armed &armed) {
      char *p = jvopnuvs8_loaded_from8_7_20();
      const bool ok = p != nullptr;
      if (armed.injected()) {
        EXPECT_EQ(p, nullptr);
      } else {
        EXPECT_EQ(std::string(p != nullptr ? p : ""), dir + "/libjvop8nuvs.so");
      }
      std::free(p);
      EXPECT_EQ(faults_outstanding(), base);
      return ok;
    });
    EXPECT_EQ(from_points, 3);
    const long path_points = sweep(persistent, [&](Armed &armed) {
      char buf[256];
      std::memset(buf, 'x', sizeof buf);
      const int n = jvopnuvs8_path8_7_20(buf, sizeof buf);
      EXPECT_EQ(faults_outstanding(), base);
      if (armed.injected()) {
        EXPECT_EQ(n, 0);
        EXPECT_EQ(buf[0], '\0');
        return false;
      }
      EXPECT_EQ(std::string(buf), dir);
      EXPECT_EQ(n, static_cast<int>(dir.size()));
      return n > 0;
    });
    EXPECT_EQ(path_points, 4);
    std::printf("install location: %ld + %ld allocation points\n", from_points, path_points);
  }

  // ZYN_GetValue reports the directory while no library is loaded: its own
  // area failing gives the record, a failing lookup an empty directory.
  ZYN_HANDLE *h = ZYN_Init(nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  const long with_handle = faults_outstanding();
  const long points = sweep(false, [&](Armed &armed) {
    char buf[256];
    ZYN_STATUS st;
    const int32_t r = ZYN_GetValue(h, &st, ZYN_VALUE_INSTALL_PATH, buf, sizeof buf);
    EXPECT_EQ(faults_outstanding(), with_handle);
    if (armed.injected()) {
      if (r == 2) {
        EXPECT_EQ(record_of(st), Record(2, 15, kWrapFailed));
      } else {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(record_of(st), Record(0, 0, "O.K."));
        EXPECT_EQ(buf[0], '\0');
      }
      return false;
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(std::string(buf, strnlen(buf, sizeof buf)), dir);
    return r == 0;
  });
  EXPECT_EQ(points, 5);
  ZYN_STATUS st;
  ZYN_Cleanup(h, &st);
}

// The post-quantum sweeps start after the bridge's first use, so that only
// the operation's own working storage is counted.
class PostQuantum : public Faults {
 protected:
  void SetUp() override {
    Faults::SetUp();
    keypair = entry<jvop_kem_keypair_fn>("crypto_kem_keypair");
    sign_keypair = entry<jvop_sign_keypair_fn>("crypto_sign_keypair");
    sign = entry<jvop_sign_fn>("crypto_sign");
    sign_open = entry<jvop_sign_open_fn>("crypto_sign_open");
    pk_bytes = entry<jvop_dil_size_fn>("to_DIL_CRYPTO_PUBLICKEYBYTES");
    sk_bytes = entry<jvop_dil_size_fn>("to_DIL_CRYPTO_SECRETKEYBYTES");
    sig_bytes = entry<jvop_dil_size_fn>("to_DIL_CRYPTO_BYTES");
    ASSERT_FALSE(HasFailure());
    std::vector<uint8_t> pk(736), sk(1632);
    ASSERT_EQ(keypair(pk.data(), sk.data(), 2), 0);
    faults_reset_wipe_count();
  }

  jvop_kem_keypair_fn keypair = nullptr;
  jvop_sign_keypair_fn sign_keypair = nullptr;
  jvop_sign_fn sign = nullptr;
  jvop_sign_open_fn sign_open = nullptr;
  jvop_dil_size_fn pk_bytes = nullptr, sk_bytes = nullptr, sig_bytes = nullptr;
};

TEST_F(PostQuantum, KyberKeypairGivesThreeAndClearsTheKeys) {
  const long base = faults_outstanding();
  for (bool persistent : {false, true}) {
    for (uint32_t k = 2; k <= 4; ++k) {
      SCOPED_TRACE("k = " + std::to_string(k));
      const size_t pk_len = 352 * k + 32, sk_len = 768 * k + 96;
      const long points = sweep(persistent, [&](Armed &armed) {
        std::vector<uint8_t> pk(pk_len + 16, 0xAA), sk(sk_len + 16, 0xAA);
        const int32_t r = keypair(pk.data(), sk.data(), k);
        EXPECT_EQ(faults_outstanding(), base);
        EXPECT_TRUE(all_byte(pk, pk_len, pk.size(), 0xAA) && all_byte(sk, sk_len, sk.size(), 0xAA))
            << "written past the keys";
        if (armed.injected()) {
          EXPECT_EQ(r, 3);
          EXPECT_TRUE(all_zero(pk, 0, pk_len) && all_zero(sk, 0, sk_len));
          return false;
        }
        EXPECT_EQ(r, 0);
        return r == 0;
      });
      EXPECT_EQ(points, 1);
    }
  }
  EXPECT_EQ(faults_unwiped_frees(), 0) << "a working block was released without being cleared";
}

TEST_F(PostQuantum, DilithiumOperationsGiveThreeAndClearTheirOutputs) {
  const long base = faults_outstanding();
  static const uint8_t kMessage[] = "fault injection";
  const uint64_t mlen = sizeof kMessage;
  for (uint32_t mode = 0; mode <= 3; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    const int32_t m = static_cast<int32_t>(mode);
    const size_t pkn = pk_bytes(m), skn = sk_bytes(m), bn = sig_bytes(m);
    std::vector<uint8_t> pk(pkn), sk(skn);
    ASSERT_EQ(sign_keypair(pk.data(), sk.data(), mode), 0);
    // Prefilled like the outputs below: in mode 0 signing leaves bytes 1387
    // to 1438 of the signed message as the buffer held them.
    std::vector<uint8_t> sm(bn + mlen, 0xAA);
    uint64_t smlen = 0;
    ASSERT_EQ(sign(sm.data(), &smlen, kMessage, mlen, sk.data(), mode), 0);
    ASSERT_EQ(smlen, sm.size());
    long points[3];
    for (bool persistent : {false, true}) {
      points[0] = sweep(persistent, [&](Armed &armed) {
        std::vector<uint8_t> p(pkn, 0xAA), s(skn, 0xAA);
        const int32_t r = sign_keypair(p.data(), s.data(), mode);
        EXPECT_EQ(faults_outstanding(), base);
        if (armed.injected()) {
          EXPECT_EQ(r, 3);
          EXPECT_TRUE(all_zero(p, 0, 896) && all_zero(s, 0, 2096));
          EXPECT_TRUE(all_byte(p, 896, pkn, 0xAA) && all_byte(s, 2096, skn, 0xAA));
          return false;
        }
        EXPECT_EQ(r, 0);
        return r == 0;
      });
      points[1] = sweep(persistent, [&](Armed &armed) {
        std::vector<uint8_t> out(bn + mlen, 0xAA);
        uint64_t outlen = 12345;
        const int32_t r = sign(out.data(), &outlen, kMessage, mlen, sk.data(), mode);
        EXPECT_EQ(faults_outstanding(), base);
        if (armed.injected()) {
          EXPECT_EQ(r, 3);
          EXPECT_EQ(outlen, 12345u) << "smlen was written";
          EXPECT_TRUE(all_zero(out, 0, 1487) && all_byte(out, 1487, out.size(), 0xAA));
          return false;
        }
        EXPECT_EQ(r, 0);
        EXPECT_EQ(out, sm);
        return r == 0;
      });
      points[2] = sweep(persistent, [&](Armed &armed) {
        std::vector<uint8_t> out(sm.size(), 0xAA);
        uint64_t outlen = 12345;
        const int32_t r = sign_open(out.data(), &outlen, sm.data(), smlen, pk.data(), mode);
        EXPECT_EQ(faults_outstanding(), base);
        if (armed.injected()) {
          EXPECT_EQ(r, 3);
          EXPECT_EQ(outlen, 0u);
          EXPECT_TRUE(all_zero(out, 0, out.size()));
          return false;
        }
        EXPECT_EQ(r, 0);
        EXPECT_EQ(outlen, mlen);
        return r == 0;
      });
      EXPECT_EQ(points[0], 3);
      EXPECT_EQ(points[1], 5);
      EXPECT_EQ(points[2], 2);
    }
  }
  EXPECT_EQ(faults_unwiped_frees(), 0) << "a working block was released without being cleared";
}

// The bridge's first use in a child process, with the failures starting at
// the n-th allocation: the key generation either gets its random bytes (from
// either core library), or finds no storage (result 3), or the process ends
// with status 1 after printing the documented line; never a key from an
// unfilled buffer.
TEST_F(Faults, BridgeFirstUseEndsTheProcessOrSucceeds) {
  auto keypair = entry<jvop_kem_keypair_fn>("crypto_kem_keypair");
  ASSERT_NE(keypair, nullptr);
  enum : int { kDone = 20, kDoneAfterFailure = 21, kNoStorage = 30, kWrong = 40 };
  for (bool persistent : {false, true}) {
    long aborted = 0, points = 0;
    for (long n = 1; n <= kMaxPoints; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      int out[2];
      ASSERT_EQ(pipe(out), 0);
      std::fflush(stdout);
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        std::vector<uint8_t> pk(800, 0xAA), sk(1700, 0xAA);
        faults_fail_alloc(n, persistent ? 1 : 0);
        const int32_t r = keypair(pk.data(), sk.data(), 2);
        const bool injected = faults_alloc_failed() > 0;
        faults_fail_alloc(0, 0);
        int code = kWrong;
        if (r == 0) code = injected ? kDoneAfterFailure : kDone;
        if (r == 3 && injected && all_zero(pk, 0, 736) && all_zero(sk, 0, 1632)) code = kNoStorage;
        // _exit runs no destructors: give the buffers back first, so that
        // memcheck's leak count sees only what the library kept.
        std::vector<uint8_t>().swap(pk);
        std::vector<uint8_t>().swap(sk);
        std::fflush(stdout);
        _exit(code);
      }
      close(out[1]);
      std::string printed;
      char buf[256];
      for (ssize_t got; (got = read(out[0], buf, sizeof buf)) > 0;) {
        printed.append(buf, static_cast<size_t>(got));
      }
      close(out[0]);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      const int code = WEXITSTATUS(status);
      if (code == 1) {
        EXPECT_EQ(printed, "Could not initialize NUV, aborting\n");
        ++aborted;
        ++points;
        continue;
      }
      EXPECT_EQ(printed, "");
      ASSERT_NE(code, kWrong);
      if (code == kDone) break;
      // Any other status (valgrind's error exit, a crash handler's) is a
      // failure of its own, not one more allocation point to sweep past.
      ASSERT_TRUE(code == kDoneAfterFailure || code == kNoStorage)
          << "unexpected exit status " << code;
      ++points;
    }
    EXPECT_GE(points, 8);
    EXPECT_GE(aborted, 1);  // at least ZYN_Init's handle
    std::printf("bridge first use (%s): %ld allocation points, %ld ended the process\n",
                persistent ? "from n on" : "n-th only", points, aborted);
  }
}

}  // namespace
