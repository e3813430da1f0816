// alloc_test.cc - what the frame reports when an allocation fails.
//
// The test program replaces calloc (every allocation of the frame is zero-
// filled through it) with one that fails on request and otherwise hands the
// call to the C library. Built only without sanitizers, whose allocators
// must see every allocation. (Why this is not the suite's fault interposer:
// tests/faults/faults.h.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/handle.h"
#include "frame/loader.h"
#include "harness.h"

extern "C" void *__libc_calloc(std::size_t n, std::size_t size);

namespace {

std::atomic<int> g_skip{-1};  // callocs still to let through before failing
std::atomic<int> g_fail{0};   // callocs to fail after that

// fail_calloc lets skip allocations through, then fails count of them.
void fail_calloc(int skip, int count) {
  g_fail = count;
  g_skip = skip;
}
void stop_failing() { g_skip = -1; }

}  // namespace

extern "C" void *calloc(std::size_t n, std::size_t size) noexcept {
  int skip = g_skip.load();
  if (skip > 0) {
    g_skip.fetch_sub(1);
  } else if (skip == 0) {
    if (g_fail.fetch_sub(1) <= 1) g_skip = -1;
    return nullptr;
  }
  return __libc_calloc(n, size);
}

namespace {

constexpr const char *kMallocFailed = "(4, 15, \"Malloc failed\")";
constexpr const char *kWrapFailed = "(2, 15, \"Memory allocation failed (vop_wrap2)\")";

TEST(Allocation, LoaderReportsMallocFailed) {
  fh::Tree tree(false);
  tree.put_secondary("sec");
  const std::string dir = tree.lib() + "/N";
  // libLoad allocates the path buffer, the binding, then the candidate list
  // (its texts and its index).
  for (int skip = 0; skip < 4; ++skip) {
    SCOPED_TRACE(skip);
    ZYN_STATUS st;
    fail_calloc(skip, 1);
    lib_binding *b = frame::secondary_loader.libLoad(&st, dir.c_str());
    stop_failing();
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(fh::describe(st), kMallocFailed);
    EXPECT_EQ(frame::secondary_loader.reference_count(), 0);
    EXPECT_FALSE(frame::secondary_loader.file_open());
  }
  ZYN_STATUS st;
  lib_binding *b = frame::secondary_loader.libLoad(&st, dir.c_str());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(frame::secondary_loader.libCleanup(b, &st), 1);
}

TEST(Allocation, LifecycleCallsReportTheirOwnText) {
  fh::Tree tree(false);
  tree.put_secondary("sec");
  ZYN_STATUS st;
  ZYN_HANDLE *h = ZYN_Init(&st, tree.lib().c_str());
  ASSERT_NE(h, nullptr);

  // ZYN_Init: no handle, and the record says why.
  fail_calloc(0, 1);
  EXPECT_EQ(ZYN_Init(&st, nullptr), nullptr);
  stop_failing();
  EXPECT_EQ(fh::describe(st), kWrapFailed);
  // Without a record there is only the null result.
  fail_calloc(0, 1);
  EXPECT_EQ(ZYN_Init(nullptr, nullptr), nullptr);
  stop_failing();

  // The internal init, both times it runs.
  fail_calloc(0, 4);
  EXPECT_EQ(ZYN_Attach(h, &st), -2);
  stop_failing();
  EXPECT_EQ(fh::describe(st), kWrapFailed);
  EXPECT_EQ(h->slot[0], nullptr);

  // ZYN_GetValue for the install path.
  char buf[64];
  fail_calloc(0, 1);
  EXPECT_EQ(ZYN_GetValue(h, &st, ZYN_VALUE_INSTALL_PATH, buf, sizeof buf), 2);
  stop_failing();
  EXPECT_EQ(fh::describe(st), kWrapFailed);

  EXPECT_EQ(ZYN_Attach(h, &st), 0);
  EXPECT_EQ(ZYN_Cleanup(h, &st), 1);
}

}  // namespace
