// bridge_unit_test.cc - the randomness bridge against stand-ins for the four
// exported calls it makes (ZYN_Init, ZYN_Attach, ZYN_RAND_bytes,
// ZYN_Cleanup), defined below and linked in place of the library frame.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "jvop/zyn.h"
#include "jvop/zyn_ops.h"
#include "pq/random_bridge.h"

// The stand-ins' behaviour and call log.
namespace fake {

std::atomic<int> init_calls{0}, attach_calls{0}, cleanup_calls{0};
int attach_result = 0;
bool init_fails = false;
int rand_result = 1;
bool rand_writes = true;
std::chrono::milliseconds init_delay{0};
std::mutex log_lock;
std::vector<std::pair<ZYN_HANDLE *, int>> rand_calls;  // (handle, count)
std::vector<ZYN_HANDLE *> handles;

}  // namespace fake

struct zyn_handle_st {
  int id;
};

extern "C" ZYN_HANDLE *ZYN_Init(ZYN_STATUS *status, const char *install_dir) {
  EXPECT_NE(nullptr, status);
  EXPECT_EQ(nullptr, install_dir);
  fake::init_calls++;
  std::this_thread::sleep_for(fake::init_delay);
  if (fake::init_fails) return nullptr;
  auto *h = new zyn_handle_st{fake::init_calls.load()};
  std::lock_guard<std::mutex> g(fake::log_lock);
  fake::handles.push_back(h);
  return h;
}

extern "C" int32_t ZYN_Attach(ZYN_HANDLE *handle, ZYN_STATUS *status) {
  EXPECT_NE(nullptr, handle);
  EXPECT_NE(nullptr, status);
  fake::attach_calls++;
  return fake::attach_result;
}

extern "C" int ZYN_RAND_bytes(ZYN_HANDLE *handle, unsigned char *buf, int num) {
  {
    std::lock_guard<std::mutex> g(fake::log_lock);
    fake::rand_calls.emplace_back(handle, num);
  }
  if (fake::rand_writes && num > 0) std::memset(buf, 0x42, static_cast<size_t>(num));
  return fake::rand_result;
}

extern "C" int32_t ZYN_Cleanup(ZYN_HANDLE *handle, ZYN_STATUS *status) {
  EXPECT_NE(nullptr, status);
  fake::cleanup_calls++;
  // Visible to death tests, which see the child's standard error.
  std::fprintf(stderr, "[fake cleanup %d]\n", handle->id);
  delete handle;
  return 1;
}

namespace {

// Runs in a death-test child: standard output goes to a file the parent reads.
std::string stdout_file() {
  return ::testing::TempDir().append("bridge_stdout_").append(std::to_string(getpid()));
}

void redirect_stdout(const std::string &path) {
  if (std::freopen(path.c_str(), "w", stdout) == nullptr) std::abort();
}

std::string slurp(const std::string &path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every test starts without a handle and with a fresh log, whether it runs in
// its own process or after others.
class RandomBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    pq_random_cleanup();
    fake::init_calls = 0;
    fake::attach_calls = 0;
    fake::cleanup_calls = 0;
    fake::attach_result = 0;
    fake::init_fails = false;
    fake::rand_result = 1;
    fake::rand_writes = true;
    fake::init_delay = std::chrono::milliseconds(0);
    fake::rand_calls.clear();
    fake::handles.clear();
  }
};

TEST_F(RandomBridge, FirstDrawSetsUpOnceAndLaterDrawsReuseTheHandle) {
  uint8_t buf[32];
  for (int i = 0; i < 3; ++i) {
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(0, pq_random_bytes(buf, sizeof buf));
    EXPECT_EQ(0x42, buf[31]);
  }
  EXPECT_EQ(1, fake::init_calls);
  EXPECT_EQ(1, fake::attach_calls);
  ASSERT_EQ(3u, fake::rand_calls.size());
  for (const auto &c : fake::rand_calls) {
    EXPECT_EQ(fake::handles.at(0), c.first);
    EXPECT_EQ(32, c.second);
  }
  EXPECT_EQ(0, fake::cleanup_calls);
}

TEST_F(RandomBridge, ConcurrentFirstDrawsMakeOneHandle) {
  fake::init_delay = std::chrono::milliseconds(50);  // widen the window
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&ready] {
      ready++;
      while (ready.load() < 8) {
      }
      uint8_t buf[32];
      pq_random_bytes(buf, sizeof buf);
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(1, fake::init_calls);
  EXPECT_EQ(1, fake::attach_calls);
  EXPECT_EQ(8u, fake::rand_calls.size());
}

TEST_F(RandomBridge, DrawAfterCleanupMakesANewHandle) {
  uint8_t buf[32];
  pq_random_bytes(buf, sizeof buf);
  pq_random_cleanup();
  EXPECT_EQ(1, fake::cleanup_calls);
  pq_random_cleanup();  // nothing left to release
  EXPECT_EQ(1, fake::cleanup_calls);
  pq_random_bytes(buf, sizeof buf);
  EXPECT_EQ(2, fake::init_calls);
  ASSERT_EQ(2u, fake::rand_calls.size());
  EXPECT_EQ(fake::handles.at(1), fake::rand_calls[1].first);
}

TEST_F(RandomBridge, ZeroByteRequestStillSetsUp) {
  EXPECT_EQ(0, pq_random_bytes(nullptr, 0));
  EXPECT_EQ(1, fake::init_calls);
  EXPECT_EQ(1, fake::attach_calls);
  EXPECT_TRUE(fake::rand_calls.empty());
}

TEST_F(RandomBridge, AttachWarningIsAccepted) {
  fake::attach_result = 1;
  uint8_t buf[32];
  EXPECT_EQ(0, pq_random_bytes(buf, sizeof buf));
  EXPECT_EQ(1u, fake::rand_calls.size());
}

// Requests beyond the toolkit's int count are passed on in pieces, so every
// byte is filled (the buffer is reserved address space the stand-in leaves
// untouched).
TEST_F(RandomBridge, LongRequestIsDrawnInPieces) {
  const uint64_t len = (uint64_t{1} << 32) + 5;
  void *p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                 -1, 0);
  ASSERT_NE(MAP_FAILED, p);
  fake::rand_writes = false;
  EXPECT_EQ(0, pq_random_bytes(static_cast<uint8_t *>(p), len));
  munmap(p, len);
  uint64_t total = 0;
  for (const auto &c : fake::rand_calls) {
    EXPECT_GT(c.second, 0);
    total += static_cast<uint64_t>(c.second);
  }
  EXPECT_EQ(len, total);
}

// Set-up failures: the message on standard output, exit status 1, and the
// exit handler releases whatever handle exists.
struct FailureCase {
  const char *name;
  bool init_fails;
  int attach_result;
  int rand_result;
  const char *stderr_pattern;  // the stand-in's cleanup line, or none
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class RandomBridgeFailure : public RandomBridge,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RandomBridgeFailure, PrintsMessageAndExitsWithOne) {
  const FailureCase &c = GetParam();
  const std::string out = stdout_file();
  EXPECT_EXIT(
      {
        redirect_stdout(out);
        fake::init_fails = c.init_fails;
        fake::attach_result = c.attach_result;
        fake::rand_result = c.rand_result;
        uint8_t buf[32];
        pq_random_bytes(buf, sizeof buf);
        std::fprintf(stderr, "returned\n");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), c.stderr_pattern);
  EXPECT_EQ("Could not initialize NUV, aborting\n", slurp(out));
  std::remove(out.c_str());
}

const FailureCase kFailures[] = {
    {"InitNull", true, 0, 1, "^$"},
    {"AttachRefused", false, 2, 1, "^\\[fake cleanup 1\\]\n$"},
    {"NoLibrary", false, -2, 1, "^\\[fake cleanup 1\\]\n$"},
    {"DrawFails", false, 0, 0, "^\\[fake cleanup 1\\]\n$"},
    {"DrawErrors", false, 0, -1, "^\\[fake cleanup 1\\]\n$"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RandomBridgeFailure, ::testing::ValuesIn(kFailures),
                         [](const auto &p) { return std::string(p.param.name); });

// One exit handler per process: a normal exit releases the handle once; a
// handle made again after a manual clean-up is released by the same handler.
TEST_F(RandomBridge, OneHandleOneExitHandler) {
  EXPECT_EXIT(
      {
        uint8_t buf[32];
        for (int i = 0; i < 4; ++i) pq_random_bytes(buf, sizeof buf);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^\\[fake cleanup 1\\]\n$");
  EXPECT_EXIT(
      {
        uint8_t buf[32];
        pq_random_bytes(buf, sizeof buf);
        pq_random_cleanup();
        pq_random_bytes(buf, sizeof buf);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^\\[fake cleanup 1\\]\n\\[fake cleanup 2\\]\n$");
}

}  // namespace
