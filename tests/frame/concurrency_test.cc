// concurrency_test.cc - attach and cleanup from many threads at once, each on
// its own handle, so first loads and last releases of both libraries race.
// Also run in a ThreadSanitizer build (ctest label "tsan").
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/handle.h"
#include "harness.h"

namespace {

TEST(Concurrency, AttachAndCleanupOnSeparateHandles) {
  fh::Tree tree;
  tree.put_secondary("sec");
  tree.put_primary("pri");
  unsetenv("FAKE_CORE_LOG");  // the fakes' log is not written from threads
  fh::Shim zyn = fh::Shim::load(tree.shim());

  constexpr int kThreads = 16;
  constexpr int kRounds = 20;
  std::atomic<int> ready{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        ZYN_STATUS st;
        // Half the threads ask for the approved mode, so both libraries are
        // loaded and released concurrently.
        const bool approved = (t + round) % 2 == 1;
        ZYN_HANDLE *h = zyn.Init(&st, round % 3 == 0 ? nullptr : tree.lib().c_str());
        if (h == nullptr) {
          failures.fetch_add(1);
          continue;
        }
        zyn.SetValue(h, &st, ZYN_VALUE_FIPS_APPROVED_MODE, approved ? "on" : "off");
        if (zyn.Attach(h, &st) != 0 || h->slot[approved ? 1 : 0] == nullptr) failures.fetch_add(1);
        unsigned char buf[4] = {};
        if (zyn.RAND_bytes(h, buf, sizeof buf) != 1 || buf[3] != (approved ? 0x22 : 0x11)) {
          failures.fetch_add(1);
        }
        if (zyn.Cleanup(h, &st) != 1) failures.fetch_add(1);
      }
    });
  }
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_FALSE(fh::is_mapped(fh::secondary_file(tree.lib())));
  EXPECT_FALSE(fh::is_mapped(fh::primary_file(tree.lib())));
}

}  // namespace
