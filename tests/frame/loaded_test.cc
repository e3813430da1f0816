// loaded_test.cc - the install-location lookup of a shim copy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "harness.h"

namespace {

// Checks that a loaded shim copy finds the directory of its own file and looks for the core
// libraries below it. Each test builds a tree, loads the shim from it, once through a symbolic
// link, and compares the answers of path with the directory expected. The last test turns the
// lookup off and expects the answer to come from this fixed location instead.
constexpr const char *kDefaultFile = "/usr/local/qep/vop8/lib/libjvop8nuvs.so";

// Takes ownership of p: the text is copied before the memory is freed. Null becomes "(null)", and
// free then does nothing.
std::string take(char *p) {
  std::string s = p != nullptr ? p : "(null)";
  std::free(p);
  return s;
}

TEST(Loaded, ReportsTheShimsOwnDirectory) {
  fh::Tree tree;
  fh::Shim zyn = fh::Shim::load(tree.shim());
  EXPECT_EQ(take(zyn.loaded_from()), tree.shim());
  char buf[4096];
  EXPECT_EQ(zyn.path(buf, sizeof buf), static_cast<int>(tree.lib().size()));
  EXPECT_EQ(std::string(buf), tree.lib());

  // Cut to size - 1 characters.
  const int n = static_cast<int>(tree.lib().size());
  // Size 10 gives 9 characters and a terminator, size n loses the last character, and n + 1 is the
  // first size that holds the whole directory.
  for (int size : {1, 10, n, n + 1}) {
    SCOPED_TRACE(size);
    std::memset(buf, 'x', sizeof buf);
    int expected = size - 1 < n ? size - 1 : n;
    EXPECT_EQ(zyn.path(buf, size), expected);
    EXPECT_EQ(std::string(buf), tree.lib().substr(0, static_cast<std::size_t>(expected)));
  }
  // Size 0, a negative size or no buffer: nothing is written.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(zyn.path(buf, 0), 0);
  EXPECT_EQ(zyn.path(buf, -5), -1);
  EXPECT_EQ(zyn.path(nullptr, 10), -1);
  EXPECT_EQ(buf[0], 'x');
}

TEST(Loaded, ResolvesASymbolicLinkToTheShim) {
  fh::Tree tree;
  tree.put_secondary("sec");
  std::string link_dir = tree.root() + "/usr/lib";
  fh::make_dirs(link_dir);
  // The secondary library was put below tree.lib(), not beside this link, so the directory in the
  // log shows whether the link was resolved first.
  ASSERT_EQ(symlink(tree.shim().c_str(), (link_dir + "/libjvop8nuvs.so").c_str()), 0);
  fh::Shim zyn = fh::Shim::load(link_dir + "/libjvop8nuvs.so");
  char buf[4096];
  zyn.path(buf, sizeof buf);
  EXPECT_EQ(std::string(buf), tree.lib());
  // The core libraries are found below the resolved directory.
  ZYN_STATUS st;
  ZYN_HANDLE *h = zyn.Init(&st, nullptr);
  EXPECT_EQ(zyn.Attach(h, &st), 0);
  EXPECT_EQ(tree.log().front(), "sec init dir=" + tree.lib() + "/N ctx=1");
  EXPECT_EQ(zyn.Cleanup(h, &st), 1);
}

TEST(Loaded, DisabledLookupUsesTheDefaultLocation) {
  fh::Tree tree;
  fh::Shim zyn = fh::Shim::load(tree.shim());
  setenv("NUV_DISABLE_AUTOPATH", "", 1);  // set, even empty, disables
  char resolved[4096];
  char buf[4096];
  std::memset(buf, 'x', sizeof buf);
  if (realpath(kDefaultFile, resolved) != nullptr) {
    std::string dir(resolved);
    dir = dir.substr(0, dir.rfind('/'));
    EXPECT_EQ(zyn.path(buf, sizeof buf), static_cast<int>(dir.size()));
    EXPECT_EQ(std::string(buf), dir);
  } else {
    EXPECT_EQ(take(zyn.loaded_from()), "(null)");
    // The buffer was filled with x, so an empty string shows that a terminator is written even
    // when the length is 0.
    EXPECT_EQ(zyn.path(buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), "");
  }
}

}  // namespace
