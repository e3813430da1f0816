// loader_test.cc - the core library loader, driven directly.
//
// Each test is its own process: the standing status of a library, once
// refused, stays refused for the process, and the mutex is created once.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/loader.h"
#include "harness.h"

namespace {

constexpr const char *kSecFile = "/nuv/nuvlib/libnuvlib085.so";

ZYN_STATUS fresh() {
  ZYN_STATUS st;
  std::memset(&st, 0x55, sizeof st);
  st.aux_code = 0;
  return st;
}

// The dynamic loader's text for a missing file.
std::string not_found(const std::string &path) {
  return path + ": cannot open shared object file: No such file or directory";
}

class Loader : public ::testing::Test {
 protected:
  Loader() : tree(false) {}
  // The directory handed to libLoad for the secondary library.
  std::string dir() const { return tree.lib() + "/N"; }
  std::string pri_dir() const { return tree.lib() + "/C"; }
  frame::Loader &sec = frame::secondary_loader;
  frame::Loader &pri = frame::primary_loader;
  fh::Tree tree;
};

TEST_F(Loader, CandidatesFollowLdLibraryPath) {
  struct Case {
    const char *ld_library_path;     // null: unset
    std::vector<std::string> extra;  // candidates between the two tries of dir
  };
  const Case cases[] = {
      {nullptr, {}},
      {"/opt/a/lib:/usr/lib64", {"/opt/a/lib", "/opt/a", "/usr/lib64", "/usr"}},
      {"/lib", {"/lib", ""}},  // the parent of /lib is the root itself
      {".:/::a:", {}},         // short and empty entries add nothing
      {"", {}},                // set but empty: dir is tried twice
      {":/opt/b/:", {"/opt/b/", "/opt/b"}},
      {"rel/dir", {"rel/dir", "rel"}},
      {"nolash", {"nolash"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ld_library_path != nullptr ? c.ld_library_path : "(unset)");
    if (c.ld_library_path != nullptr) {
      setenv("LD_LIBRARY_PATH", c.ld_library_path, 1);
    } else {
      unsetenv("LD_LIBRARY_PATH");
    }
    std::vector<std::string> expected = {dir() + kSecFile};
    for (const std::string &e : c.extra) expected.push_back(e + kSecFile);
    if (c.ld_library_path != nullptr) expected.push_back(dir() + kSecFile);

    ZYN_STATUS st = fresh();
    fh::record_dlopen(true);
    EXPECT_EQ(sec.libLoad(&st, dir().c_str()), nullptr);
    fh::record_dlopen(false);
    EXPECT_EQ(fh::recorded_dlopens(), expected);
    // Only the last candidate's reason survives.
    EXPECT_EQ(st.major_code, 4);
    EXPECT_EQ(std::string(st.description), not_found(dir() + kSecFile));
  }
  EXPECT_EQ(sec.reference_count(), 0);
}

TEST_F(Loader, OverlongCandidatesAreSkipped) {
  std::string tried = "/r/" + std::string(4068 - 3, 'q');    // 4068: tried
  std::string skipped = "/p/" + std::string(4069 - 3, 'q');  // 4069: skipped, parent tried
  setenv("LD_LIBRARY_PATH", (tried + ":" + skipped).c_str(), 1);
  ZYN_STATUS st = fresh();
  fh::record_dlopen(true);
  EXPECT_EQ(sec.libLoad(&st, dir().c_str()), nullptr);
  fh::record_dlopen(false);
  std::vector<std::string> expected = {dir() + kSecFile, tried + kSecFile,
                                       "/r" + std::string(kSecFile), "/p" + std::string(kSecFile),
                                       dir() + kSecFile};
  EXPECT_EQ(fh::recorded_dlopens(), expected);
  EXPECT_EQ(st.major_code, 4);
}

TEST_F(Loader, DirectoryTooLongOrNothingToTry) {
  // Over 4095 characters: refused before anything else.
  // 4069 ... 4095: every candidate is too long, so nothing was tried; the
  // load fails instead of handing out a binding without context.
  for (std::size_t len : {4096u, 5000u, 4095u, 4069u}) {
    SCOPED_TRACE(len);
    std::string long_dir(len, 'd');
    long_dir[0] = '/';
    ZYN_STATUS st = fresh();
    fh::record_dlopen(true);
    EXPECT_EQ(sec.libLoad(&st, long_dir.c_str()), nullptr);
    fh::record_dlopen(false);
    EXPECT_TRUE(fh::recorded_dlopens().empty());
    EXPECT_EQ(fh::describe(st), "(2, 9, \"Parameter is too large\")");
    EXPECT_EQ(st.aux_code, -1);
  }
  EXPECT_EQ(sec.reference_count(), 0);
}

TEST_F(Loader, DlopenFailureTexts) {
  // A long path gives a loader text over 255 characters: it is cut.
  std::string long_dir = tree.lib() + "/" + std::string(240, 'x');
  ZYN_STATUS st = fresh();
  EXPECT_EQ(sec.libLoad(&st, long_dir.c_str()), nullptr);
  std::string full = not_found(long_dir + kSecFile);
  EXPECT_EQ(st.major_code, 4);
  EXPECT_EQ(std::string(st.description), full.substr(0, 255));
  // The whole text field was cleared before the copy.
  for (std::size_t i = 255; i < sizeof st.description; ++i) EXPECT_EQ(st.description[i], 0);

  // A missing file: the minor code is the errno that the dynamic loader
  // reports for it, not whatever an earlier call left behind.
  for (int earlier : {0, EINVAL, EACCES}) {
    SCOPED_TRACE(earlier);
    st = fresh();
    errno = earlier;
    EXPECT_EQ(sec.libLoad(&st, dir().c_str()), nullptr);
    EXPECT_EQ(fh::describe(st),
              "(4, " + std::to_string(ENOENT) + ", \"" + not_found(dir() + kSecFile) + "\")");
  }

  // A failure without any text from the dynamic loader.
  fh::fail_dlopen_silently(true, EACCES);
  st = fresh();
  EXPECT_EQ(sec.libLoad(&st, dir().c_str()), nullptr);
  fh::fail_dlopen_silently(false);
  EXPECT_EQ(fh::describe(st),
            "(4, " + std::to_string(EACCES) +
                ", \"Unknown failure during dlopen(), dlerror() reports no error\")");
}

TEST_F(Loader, InitSymbolFailures) {
  struct Case {
    const char *variant;
    std::string status;
  };
  const Case cases[] = {
      {"sec_noinit", "(2, 3, \"Symbol not found in library(N_lib_init) \")"},
      {"sec_initnull", "(2, 3, \"NUV shared library not initialized(N_lib_init) \")"},
      {"sec_initnull_status", "(2, 77, \"fake sec init refused\")"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.variant);
    tree.put_secondary(c.variant);
    ZYN_STATUS st = fresh();
    EXPECT_EQ(sec.libLoad(&st, dir().c_str()), nullptr);
    EXPECT_EQ(fh::describe(st), c.status);
    // A file that opened but gave no context is closed again.
    EXPECT_FALSE(fh::is_mapped(fh::secondary_file(tree.lib())));
    EXPECT_FALSE(sec.file_open());
  }
  EXPECT_EQ(sec.reference_count(), 0);
  // The primary library's symbol name appears in its texts.
  tree.put_primary("pri_noinit");
  ZYN_STATUS st = fresh();
  EXPECT_EQ(pri.libLoad(&st, pri_dir().c_str()), nullptr);
  EXPECT_EQ(fh::describe(st), "(2, 3, \"Symbol not found in library(lib_init) \")");
}

TEST_F(Loader, SearchGoesOnPastAFailingCandidate) {
  tree.put_secondary("sec_noinit");
  std::string alt = tree.lib() + "/alt";
  tree.put_secondary("sec", alt);
  setenv("LD_LIBRARY_PATH", (alt + "/N").c_str(), 1);
  ZYN_STATUS st = fresh();
  lib_binding *b = sec.libLoad(&st, dir().c_str());
  ASSERT_NE(b, nullptr);
  EXPECT_NE(b->context, nullptr);
  EXPECT_EQ(b->reserved, nullptr);
  EXPECT_EQ(fh::describe(st), "(0, 0, \"OK\")");
  EXPECT_EQ(tree.log(), std::vector<std::string>{"sec init dir=" + alt + "/N ctx=1"});
  EXPECT_TRUE(fh::is_mapped(fh::secondary_file(alt)));
  EXPECT_FALSE(fh::is_mapped(fh::secondary_file(tree.lib())));
  EXPECT_EQ(sec.reference_count(), 1);
  EXPECT_EQ(sec.libCleanup(b, &st), 1);
}

TEST_F(Loader, FailedMutexCreationFailsBothLibraries) {
  tree.put_secondary("sec");
  tree.put_primary("pri");
  fh::fail_mutex_init(true);
  ZYN_STATUS st = fresh();
  EXPECT_EQ(sec.libLoad(&st, dir().c_str()), nullptr);
  EXPECT_EQ(fh::describe(st), "(4, 15, \"Failed to create Mutex\")");
  st = fresh();
  EXPECT_EQ(pri.libLoad(&st, pri_dir().c_str()), nullptr);
  EXPECT_EQ(fh::describe(st), "(4, 15, \"Failed to create Mutex\")");
  EXPECT_TRUE(tree.log().empty());
  // Creation is tried again at the next load.
  fh::fail_mutex_init(false);
  st = fresh();
  lib_binding *b = sec.libLoad(&st, dir().c_str());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(sec.libCleanup(b, &st), 1);
}

TEST_F(Loader, ReferenceCountKeepsTheFileOpenUntilTheLastBinding) {
  tree.put_secondary("sec");
  std::string file = fh::secondary_file(tree.lib());
  ZYN_STATUS st = fresh();
  lib_binding *b1 = sec.libLoad(&st, dir().c_str());
  ASSERT_NE(b1, nullptr);
  // A second load reuses the open file: no search, init without directory.
  fh::record_dlopen(true);
  st = fresh();
  lib_binding *b2 = sec.libLoad(&st, dir().c_str());
  fh::record_dlopen(false);
  ASSERT_NE(b2, nullptr);
  EXPECT_NE(b2->context, b1->context);
  EXPECT_TRUE(fh::recorded_dlopens().empty());
  EXPECT_EQ(fh::describe(st), "(0, 0, \"O.K.\")");  // the standing status, as copied
  EXPECT_EQ(sec.reference_count(), 2);

  // Without a record nothing is released.
  EXPECT_EQ(sec.libCleanup(b1, nullptr), -2);
  EXPECT_EQ(sec.reference_count(), 2);

  EXPECT_EQ(sec.libCleanup(b1, &st), 1);
  EXPECT_EQ(fh::describe(st), "(0, 0, \"fake sec cleanup\")");
  EXPECT_EQ(sec.reference_count(), 1);
  EXPECT_TRUE(fh::is_mapped(file));
  EXPECT_EQ(sec.libCleanup(b2, &st), 1);
  EXPECT_EQ(sec.reference_count(), 0);
  EXPECT_FALSE(sec.file_open());
  EXPECT_FALSE(fh::is_mapped(file));

  // The next load searches and opens the file again.
  st = fresh();
  lib_binding *b3 = sec.libLoad(&st, dir().c_str());
  ASSERT_NE(b3, nullptr);
  EXPECT_EQ(fh::describe(st), "(0, 0, \"OK\")");
  EXPECT_EQ(sec.libCleanup(b3, &st), 1);
  std::vector<std::string> expected = {"sec init dir=" + dir() + " ctx=1",
                                       "sec init dir=(null) ctx=2",
                                       "sec cleanup ctx=1",
                                       "sec cleanup ctx=2",
                                       "sec init dir=" + dir() + " ctx=1",
                                       "sec cleanup ctx=1"};
  EXPECT_EQ(tree.log(), expected);
}

TEST_F(Loader, CleanupResults) {
  ZYN_STATUS st = fresh();
  st.aux_code = 5;
  EXPECT_EQ(sec.libCleanup(nullptr, &st), 2);
  EXPECT_EQ(fh::describe(st), "(2, 10, \"NUV has not been initialized\")");
  EXPECT_EQ(st.aux_code, -1);
  EXPECT_EQ(sec.libCleanup(nullptr, nullptr), -2);

  // The library's cleanup reporting an error: still released, result -2.
  tree.put_secondary("sec");
  lib_binding *b = sec.libLoad(&st, dir().c_str());
  ASSERT_NE(b, nullptr);
  setenv("FAKE_CLEANUP_MAJOR_sec", "2", 1);
  EXPECT_EQ(sec.libCleanup(b, &st), -2);
  EXPECT_EQ(fh::describe(st), "(2, 88, \"fake sec cleanup\")");
  EXPECT_EQ(sec.reference_count(), 0);
  EXPECT_FALSE(fh::is_mapped(fh::secondary_file(tree.lib())));
}

TEST_F(Loader, InitFailingOnTheOpenFileGivesItsContextBack) {
  tree.put_secondary("sec");
  ZYN_STATUS st = fresh();
  lib_binding *b = sec.libLoad(&st, dir().c_str());
  ASSERT_NE(b, nullptr);
  setenv("FAKE_INIT_MAJOR_sec", "1", 1);
  st = fresh();
  EXPECT_EQ(sec.libLoad(&st, dir().c_str()), nullptr);
  EXPECT_EQ(fh::describe(st), "(1, 78, \"fake sec init warning\")");
  EXPECT_EQ(fh::live_contexts(fh::secondary_file(tree.lib())), 1);
  EXPECT_EQ(sec.reference_count(), 1);
  unsetenv("FAKE_INIT_MAJOR_sec");
  EXPECT_EQ(sec.libCleanup(b, &st), 1);
}

TEST_F(Loader, AttachWithoutContextOrEntryKeepsTheStandingStatus) {
  ZYN_STATUS st = fresh();
  ZYN_STATUS before = st;
  EXPECT_EQ(sec.libAttach(nullptr, &st), -2);
  EXPECT_EQ(std::memcmp(&st, &before, sizeof st), 0);  // nothing written

  lib_binding empty = {nullptr, nullptr};
  EXPECT_EQ(sec.libAttach(&empty, &st), -2);
  EXPECT_EQ(fh::describe(st), "(2, 0, \"NUV_Attach called with NULL NUV context\")");
  EXPECT_EQ(sec.libAttach(&empty, nullptr), -2);

  tree.put_secondary("sec");
  setenv("FAKE_NO_ATTACH_sec", "1", 1);
  lib_binding *b = sec.libLoad(&st, dir().c_str());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(sec.libAttach(b, &st), -2);
  EXPECT_EQ(fh::describe(st), "(2, 0, \"NUV_Attach called with unititialized NUV context\")");
  EXPECT_EQ(sec.libCleanup(b, &st), 1);

  // Neither changed the standing status.
  st = fresh();
  b = sec.libLoad(&st, dir().c_str());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(sec.libCleanup(b, &st), 1);
}

class AttachResult : public Loader, public ::testing::WithParamInterface<int> {};

TEST_P(AttachResult, AnythingButZeroOrOneRefusesTheLibraryForGood) {
  const int result = GetParam();
  const bool refused = result != 0 && result != 1;
  tree.put_secondary("sec");
  tree.put_primary("pri");
  setenv("FAKE_ATTACH_sec", std::to_string(result).c_str(), 1);
  ZYN_STATUS st = fresh();
  lib_binding *b = sec.libLoad(&st, dir().c_str());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(sec.libAttach(b, &st), result);
  std::string attach_status = fh::describe(st);
  EXPECT_EQ(sec.libCleanup(b, &st), 1);
  unsetenv("FAKE_ATTACH_sec");

  tree.clear_log();
  fh::record_dlopen(true);
  st = fresh();
  b = sec.libLoad(&st, dir().c_str());
  fh::record_dlopen(false);
  if (refused) {
    EXPECT_EQ(attach_status, "(2, 66, \"fake sec attach refused\")");
    // Every later load fails at once with the refusing attach's record.
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(fh::describe(st), attach_status);
    EXPECT_TRUE(fh::recorded_dlopens().empty());
    EXPECT_TRUE(tree.log().empty());
  } else {
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(sec.libCleanup(b, &st), 1);
  }
  // The other library is not affected.
  st = fresh();
  b = pri.libLoad(&st, pri_dir().c_str());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(pri.libCleanup(b, &st), 1);
}

INSTANTIATE_TEST_SUITE_P(Results, AttachResult, ::testing::Values(0, 1, 2, -2, 3),
                         [](const ::testing::TestParamInfo<int> &i) {
                           return i.param < 0 ? "minus" + std::to_string(-i.param)
                                              : std::to_string(i.param);
                         });

TEST_F(Loader, SetValue) {
  const char *kUnset =
      "(2, 14, \"Attempted to set an initialization value when NUV was in an uninitialized "
      "state\")";
  ZYN_STATUS st = fresh();
  lib_binding empty = {nullptr, nullptr};
  EXPECT_EQ(sec.libSetValue(&empty, nullptr, 0, "on"), 2);
  EXPECT_EQ(sec.libSetValue(nullptr, &st, 0, "on"), 2);
  EXPECT_EQ(fh::describe(st), kUnset);
  EXPECT_EQ(sec.libSetValue(&empty, &st, 0, "on"), 2);
  EXPECT_EQ(fh::describe(st), kUnset);
  EXPECT_EQ(pri.libSetValue(&empty, &st, 0, "on"), 0);
  EXPECT_EQ(fh::describe(st), kUnset);

  tree.put_secondary("sec");
  lib_binding *b = sec.libLoad(&st, dir().c_str());
  ASSERT_NE(b, nullptr);
  const int32_t results[2] = {1, 0};
  EXPECT_EQ(sec.libSetValue(b, &st, 9000, results), 1);
  EXPECT_EQ(fh::describe(st), "(1, 90, \"fake sec set 9000\")");
  EXPECT_EQ(sec.libSetValue(b, &st, 0, "on"), 0);
  EXPECT_EQ(fh::describe(st), "(0, 0, \"OK\")");
  EXPECT_EQ(sec.libCleanup(b, &st), 1);

  // No set-value entry: 0.
  setenv("FAKE_NO_SETVALUE_sec", "1", 1);
  b = sec.libLoad(&st, dir().c_str());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(sec.libSetValue(b, &st, 9000, results), 0);
  EXPECT_EQ(fh::describe(st), "(0, 0, \"OK\")");
  EXPECT_EQ(sec.libCleanup(b, &st), 1);
}

}  // namespace
