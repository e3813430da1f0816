// lifecycle_test.cc - ZYN_Init, ZYN_Attach, ZYN_Cleanup and the status,
// self-test and seed calls, on a copy of the shim installed in a temporary
// tree next to fake core libraries.
//
// Each test is its own process: the active-libraries check, the
// NUV_IGNORE_FIPS read and refused libraries last for the process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "common/handle.h"
#include "harness.h"

namespace {

// The record, as describe() prints it, that calls leave when the handle is null or holds no
// library.
constexpr const char *kNotInitialized = "(-2, 10, \"NUV is not initialized\")";
// The part of the secondary path below the base's N directory. Entries of LD_LIBRARY_PATH are
// searched with this tail directly, without N.
constexpr const char *kSecFile = "/nuv/nuvlib/libnuvlib085.so";

// Gives each test an install tree, a shim loaded from that tree and a status record. Tests place
// fake libraries before Attach, then judge the result by the return value, the record, the
// handle's slots, the process mappings and the fakes' log.
class Lifecycle : public ::testing::Test {
 protected:
  Lifecycle() : zyn(fh::Shim::load(tree.shim())) {}

  // Without a directory the shim has to work out the base itself. The handle must be given to
  // Cleanup by the test, as the fixture does not release it.
  ZYN_HANDLE *init(const char *dir = nullptr) {
    ZYN_HANDLE *h = zyn.Init(&st, dir);
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(fh::describe(st), "(0, 0, \"O.K.\")");
    return h;
  }
  // attached tells which slot of the handle holds a binding: 0, 1, or -1.
  static int attached(const ZYN_HANDLE *h) {
    // Attach binds one library at most. The handle that StatusSelfTestAndSeed puts together by
    // hand breaks this on purpose and is not passed here.
    EXPECT_FALSE(h->slot[0] != nullptr && h->slot[1] != nullptr);
    return h->slot[0] != nullptr ? 0 : h->slot[1] != nullptr ? 1 : -1;
  }
  std::string sec_file() const { return fh::secondary_file(tree.lib()); }
  std::string pri_file() const { return fh::primary_file(tree.lib()); }

  // Must stay declared before zyn: members are initialised in this order, and the shim is loaded
  // from the copy this tree makes, after the tree has reset the environment.
  fh::Tree tree;
  fh::Shim zyn;
  ZYN_STATUS st{};
};

TEST_F(Lifecycle, InitGivesAnEmptyHandle) {
  // A pattern in the record shows that Init writes it and does not merely leave a zeroed one
  // alone.
  std::memset(&st, 'x', sizeof st);
  ZYN_HANDLE *h = init("/opt/x");
  EXPECT_EQ(h->slot[0], nullptr);
  EXPECT_EQ(h->slot[1], nullptr);
  EXPECT_EQ(h->approved_mode, 0);
  EXPECT_STREQ(h->install_dir, "/opt/x");
  // Releasing a handle that was never attached succeeds with 1, yet the record still says that
  // nothing was initialized. The return value and the record must be read separately.
  EXPECT_EQ(zyn.Cleanup(h, &st), 1);
  EXPECT_EQ(fh::describe(st), kNotInitialized);
  EXPECT_EQ(zyn.MemCheck_start(), -3);
  EXPECT_EQ(zyn.MemCheck_stop(), -3);
}

TEST_F(Lifecycle, AttachesTheSecondaryLibraryFoundNextToTheShim) {
  tree.put_secondary("sec");
  tree.put_primary("pri");
  ZYN_HANDLE *h = init();
  EXPECT_EQ(zyn.Attach(h, &st), 0);
  // The secondary library gives "OK", while a primary one gives "O.K.". The spelling is part of
  // what the tests pin down.
  EXPECT_EQ(fh::describe(st), "(0, 0, \"OK\")");
  EXPECT_EQ(attached(h), 0);
  EXPECT_TRUE(fh::is_mapped(sec_file()));
  // The primary is installed too, so this shows that a successful secondary attach does not even
  // load it.
  EXPECT_FALSE(fh::is_mapped(pri_file()));
  // Operations reach the bound library.
  unsigned char buf[8] = {};
  EXPECT_EQ(zyn.RAND_bytes(h, buf, sizeof buf), 1);
  // The fake fills with 0x11 * (slot + 1), so 0x11 means slot 0 served the call. The digest size
  // is 200 + slot in the same way.
  EXPECT_EQ(buf[7], 0x11);
  EXPECT_EQ(zyn.EVP_MD_size(h, nullptr), 200);

  EXPECT_EQ(zyn.Cleanup(h, &st), 1);
  EXPECT_EQ(fh::describe(st), "(0, 0, \"fake sec cleanup\")");
  EXPECT_FALSE(fh::is_mapped(sec_file()));
  // The mode is sent to the library before its attach entry runs, and as "off" even though no test
  // code set it. The context number is 1 because the counter starts afresh with each load of the
  // file.
  std::vector<std::string> expected = {"sec init dir=" + tree.lib() + "/N ctx=1",
                                       "sec set ctx=1 id=0 value=off",
                                       "sec attach ctx=1 status=yes", "sec cleanup ctx=1"};
  EXPECT_EQ(tree.log(), expected);
}

TEST_F(Lifecycle, ApprovedModeTriesThePrimaryLibraryFirst) {
  tree.put_secondary("sec");
  tree.put_primary("pri");
  ZYN_HANDLE *h = init();
  // Upper case is accepted here, and the log below shows that the library receives "on".
  EXPECT_EQ(zyn.SetValue(h, &st, ZYN_VALUE_FIPS_APPROVED_MODE, "ON"), 0);
  EXPECT_EQ(zyn.Attach(h, &st), 0);
  EXPECT_EQ(fh::describe(st), "(0, 0, \"O.K.\")");
  EXPECT_EQ(attached(h), 1);
  unsigned char buf[4] = {};
  EXPECT_EQ(zyn.RAND_bytes(h, buf, sizeof buf), 1);
  // 0x11 * (1 + 1) = 0x22, so the primary library in slot 1 did the work.
  EXPECT_EQ(buf[0], 0x22);
  EXPECT_EQ(zyn.Cleanup(h, &st), 1);
  std::vector<std::string> expected = {"pri init dir=" + tree.lib() + "/C ctx=1",
                                       "pri set ctx=1 id=0 value=on", "pri attach ctx=1 status=yes",
                                       "pri cleanup ctx=1"};
  EXPECT_EQ(tree.log(), expected);
}

TEST_F(Lifecycle, FallsBackToTheOtherLibrary) {
  // Secondary missing: the primary library serves the handle.
  tree.put_primary("pri");
  ZYN_HANDLE *h = init();
  EXPECT_EQ(zyn.Attach(h, &st), 0);
  EXPECT_EQ(fh::describe(st), "(0, 0, \"O.K.\")");
  EXPECT_EQ(attached(h), 1);
  EXPECT_EQ(zyn.Cleanup(h, &st), 1);

  // Approved mode with the primary library missing: the secondary serves.
  ::remove(pri_file().c_str());
  // The primary file was removed only after the Cleanup above had released it. Now only the
  // secondary can be found, although approved mode asks for the primary first.
  tree.put_secondary("sec");
  h = init();
  EXPECT_EQ(zyn.SetValue(h, &st, ZYN_VALUE_FIPS_APPROVED_MODE, "on"), 0);
  EXPECT_EQ(zyn.Attach(h, &st), 0);
  EXPECT_EQ(attached(h), 0);
  EXPECT_EQ(zyn.Cleanup(h, &st), 1);
}

TEST_F(Lifecycle, NothingLoadableReportsTheLastLoad) {
  ZYN_HANDLE *h = init();
  // Secondary tried first, primary last: the record says not initialized.
  EXPECT_EQ(zyn.Attach(h, &st), -2);
  // The failed primary load came last and its record replaced whatever the secondary load had
  // reported.
  EXPECT_EQ(fh::describe(st), kNotInitialized);
  EXPECT_EQ(attached(h), -1);
  // Primary first, secondary last: the secondary load's report stands.
  EXPECT_EQ(zyn.SetValue(h, &st, ZYN_VALUE_FIPS_APPROVED_MODE, "on"), 0);
  EXPECT_EQ(zyn.Attach(h, &st), -2);
  // Major 4 goes with a file that could not be opened. The text is the loader's own message, so
  // the comparison below depends on the wording of glibc.
  EXPECT_EQ(st.major_code, 4);
  EXPECT_EQ(std::string(st.description),
            sec_file() + ": cannot open shared object file: No such file or directory");
  // A secondary library without its init symbol, tried last.
  tree.put_secondary("sec_noinit");
  // The handle still has approved mode on from the call above, so the secondary is again the last
  // one tried. This time the file opens but has no N_lib_init, which gives a different record.
  EXPECT_EQ(zyn.Attach(h, &st), -2);
  EXPECT_EQ(fh::describe(st), "(2, 3, \"Symbol not found in library(N_lib_init) \")");
  EXPECT_EQ(zyn.Cleanup(h, &st), 1);
  EXPECT_EQ(fh::describe(st), kNotInitialized);

  EXPECT_EQ(zyn.Attach(nullptr, &st), -2);
  EXPECT_EQ(fh::describe(st), kNotInitialized);
}

TEST_F(Lifecycle, RefusedAttachReleasesAndLaterHandlesFallBack) {
  tree.put_secondary("sec");
  tree.put_primary("pri");
  // The fake treats results other than 0 and 1 as a refusal and fills (2, 66) into the record.
  setenv("FAKE_ATTACH_sec", "2", 1);
  ZYN_HANDLE *h1 = init();
  // The library's own result comes back unchanged, and the primary is not tried in the same call:
  // the log below has no line from it.
  EXPECT_EQ(zyn.Attach(h1, &st), 2);
  EXPECT_EQ(fh::describe(st), "(2, 66, \"fake sec attach refused\")");
  EXPECT_EQ(attached(h1), -1);
  EXPECT_FALSE(fh::is_mapped(sec_file()));
  // The refused context is still cleaned up before the file is closed, so nothing of it stays
  // behind.
  std::vector<std::string> expected = {"sec init dir=" + tree.lib() + "/N ctx=1",
                                       "sec set ctx=1 id=0 value=off",
                                       "sec attach ctx=1 status=yes", "sec cleanup ctx=1"};
  EXPECT_EQ(tree.log(), expected);
  // With the variable gone the library would accept an attach. Only the shim's memory of the
  // refusal can keep it out of the next one.
  unsetenv("FAKE_ATTACH_sec");

  // The secondary library stays refused: a new handle gets the primary.
  tree.clear_log();
  ZYN_HANDLE *h2 = init();
  EXPECT_EQ(zyn.Attach(h2, &st), 0);
  EXPECT_EQ(attached(h2), 1);
  // The mode is still "off", which normally puts the secondary first. That library leaves no line
  // here, not even an init.
  expected = {"pri init dir=" + tree.lib() + "/C ctx=1", "pri set ctx=1 id=0 value=off",
              "pri attach ctx=1 status=yes"};
  EXPECT_EQ(tree.log(), expected);
  EXPECT_EQ(zyn.Cleanup(h2, &st), 1);
  // The refused attach left h1 unbound but did not free it, so it still needs its own Cleanup.
  EXPECT_EQ(zyn.Cleanup(h1, &st), 1);
}

// A core library may hand out a context whose table pointer is null. Every
// step that reads the table (set value, attach, and the cleanup after the
// refused attach) must take that as a missing entry, not read through it.
TEST_F(Lifecycle, ContextWithoutTableIsAMissingAttachEntry) {
  struct Case {
    const char *mode;
    bool primary;
  };
  // The second round keeps the working secondary installed by the first one. The primary without a
  // table must therefore fail the attach by itself, with no fallback to the secondary.
  for (const Case &c : {Case{"off", false}, Case{"on", true}}) {
    SCOPED_TRACE(c.mode);
    tree.clear_log();
    if (c.primary) {
      tree.put_primary("pri_notable");
    } else {
      tree.put_secondary("sec_notable");
    }
    const std::string file = c.primary ? pri_file() : sec_file();
    ZYN_HANDLE *h = init();
    EXPECT_EQ(zyn.SetValue(h, &st, ZYN_VALUE_FIPS_APPROVED_MODE, c.mode), 0);
    EXPECT_EQ(zyn.Attach(h, &st), -2);
    EXPECT_EQ(fh::describe(st), "(2, 0, \"NUV_Attach called with unititialized NUV context\")");
    EXPECT_EQ(attached(h), -1);
    EXPECT_FALSE(fh::is_mapped(file));
    const std::string dir = tree.lib() + (c.primary ? "/C" : "/N");
    const std::string name = c.primary ? "pri" : "sec";
    // Only the init line may appear. A set, attach or cleanup line would mean an entry had been
    // called for a context that has no table.
    EXPECT_EQ(tree.log(), std::vector<std::string>{name + " init dir=" + dir + " ctx=no-table"});
    EXPECT_EQ(zyn.GetStatus(h, &st), -2);
    EXPECT_EQ(zyn.Cleanup(h, &st), 1);

    // Not a refused attach: the library loads again once it has a table.
    if (c.primary) {
      // Overwriting the file is possible because the check above showed it is no longer mapped.
      tree.put_primary("pri");
    } else {
      tree.put_secondary("sec");
    }
    // A new handle is needed since the first was cleaned up. Success here separates this failure
    // from a refusal, which would last for the process.
    h = init();
    EXPECT_EQ(zyn.SetValue(h, &st, ZYN_VALUE_FIPS_APPROVED_MODE, c.mode), 0);
    EXPECT_EQ(zyn.Attach(h, &st), 0);
    EXPECT_EQ(attached(h), c.primary ? 1 : 0);
    EXPECT_EQ(zyn.Cleanup(h, &st), 1);
  }
}

TEST_F(Lifecycle, AttachWithoutStatusCanOnlyLoadThePrimary) {
  tree.put_secondary("sec");
  tree.put_primary("pri");
  ZYN_HANDLE *h = init();
  // Approved mode is off and the secondary file is present, yet without a record the handle ends
  // up in slot 1. Callers that want the secondary must pass a status.
  EXPECT_EQ(zyn.Attach(h, nullptr), 0);
  EXPECT_EQ(attached(h), 1);
  EXPECT_EQ(tree.log().back(), "pri attach ctx=1 status=null");
  EXPECT_EQ(zyn.Cleanup(h, &st), 1);
}

TEST_F(Lifecycle, InstallDirectoryGivenToInit) {
  std::string inst = tree.root() + "/inst";
  tree.put_secondary("sec", inst);
  ZYN_HANDLE *h = init(inst.c_str());
  // Recording covers only the Attach, so the list holds just the files that the search tried to
  // open.
  fh::record_dlopen(true);
  EXPECT_EQ(zyn.Attach(h, &st), 0);
  fh::record_dlopen(false);
  // The given directory replaces the shim's own, and the first hit ends the search: one dlopen and
  // no more.
  EXPECT_EQ(fh::recorded_dlopens(), std::vector<std::string>{fh::secondary_file(inst)});
  EXPECT_EQ(tree.log().front(), "sec init dir=" + inst + "/N ctx=1");
  EXPECT_EQ(zyn.Cleanup(h, &st), 1);

  // Only 255 characters of the directory are kept.
  std::string long_dir = tree.root() + "/" + std::string(300, 'd');
  // The temporary root is followed by 300 letters, so the name is longer than the limit and the
  // cut falls in a directory name that does not exist.
  h = init(long_dir.c_str());
  EXPECT_EQ(std::string(h->install_dir), long_dir.substr(0, 255));
  fh::record_dlopen(true);
  EXPECT_EQ(zyn.Attach(h, &st), -2);
  fh::record_dlopen(false);
  std::vector<std::string> paths = fh::recorded_dlopens();
  // ASSERT stops the test here, because the next lines index both elements.
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0], long_dir.substr(0, 255) + "/N" + kSecFile);
  EXPECT_EQ(paths[1], long_dir.substr(0, 255) + "/C/nuv/nuvlib/libnuvlib084.so");
  EXPECT_EQ(zyn.Cleanup(h, &st), 1);
}

TEST_F(Lifecycle, DefaultBaseDirectoryWithoutOwnLocation) {
  // The test needs each load to fail so that the whole search order is recorded. A real
  // installation at the default location could end the search early.
  if (fh::exists("/usr/local/qep/vop8/lib/libjvop8nuvs.so")) {
    GTEST_SKIP() << "an installed copy would be found at the default location";
  }
  // Keeps the shim from using the directory it was loaded from, so that it falls back to the fixed
  // base below.
  setenv("NUV_DISABLE_AUTOPATH", "", 1);
  setenv("LD_LIBRARY_PATH", "/opt/a/lib", 1);
  ZYN_HANDLE *h = init();
  fh::record_dlopen(true);
  EXPECT_EQ(zyn.Attach(h, &st), -2);
  fh::record_dlopen(false);
  const std::string base = "/usr/local/qep/vop8/lib";
  // Each library is looked for in its directory below the base, then in the LD_LIBRARY_PATH entry,
  // then in that entry's parent (/opt/a/lib gives /opt/a), then below the base once more. The
  // secondary goes through all four before the primary starts. The repeated base is part of the
  // expected list.
  std::vector<std::string> expected = {base + "/N" + kSecFile,
                                       "/opt/a/lib" + std::string(kSecFile),
                                       "/opt/a" + std::string(kSecFile),
                                       base + "/N" + kSecFile,
                                       base + "/C/nuv/nuvlib/libnuvlib084.so",
                                       "/opt/a/lib/nuv/nuvlib/libnuvlib084.so",
                                       "/opt/a/nuv/nuvlib/libnuvlib084.so",
                                       base + "/C/nuv/nuvlib/libnuvlib084.so"};
  EXPECT_EQ(fh::recorded_dlopens(), expected);
  EXPECT_EQ(zyn.Cleanup(h, &st), 1);
}

TEST_F(Lifecycle, LastBindingClosesTheFile) {
  tree.put_secondary("sec");
  ZYN_HANDLE *h1 = init();
  ZYN_HANDLE *h2 = init();
  EXPECT_EQ(zyn.Attach(h1, &st), 0);
  EXPECT_EQ(zyn.Attach(h2, &st), 0);
  EXPECT_EQ(zyn.Cleanup(h1, &st), 1);
  // h2 still holds a binding to the same library, so releasing h1 must not unload it.
  EXPECT_TRUE(fh::is_mapped(sec_file()));
  EXPECT_EQ(zyn.Cleanup(h2, &st), 1);
  EXPECT_FALSE(fh::is_mapped(sec_file()));
  ZYN_HANDLE *h3 = init();
  EXPECT_EQ(zyn.Attach(h3, &st), 0);
  EXPECT_TRUE(fh::is_mapped(sec_file()));
  EXPECT_EQ(zyn.Cleanup(h3, &st), 1);
  std::vector<std::string> log = tree.log();
  std::vector<std::string> inits;
  for (const std::string &l : log) {
    // rfind with position 0 tests for a prefix: only lines that begin with the text are kept.
    if (l.rfind("sec init", 0) == 0) inits.push_back(l);
  }
  // The second handle meets a library that is already loaded, and its init gets a null directory
  // and context 2. After the last release the file is loaded anew, so the directory is passed
  // again and the fake's counter is back at 1.
  std::vector<std::string> expected = {"sec init dir=" + tree.lib() + "/N ctx=1",
                                       "sec init dir=(null) ctx=2",
                                       "sec init dir=" + tree.lib() + "/N ctx=1"};
  EXPECT_EQ(inits, expected);
}

TEST_F(Lifecycle, CleanupWithoutStatusStillReleases) {
  tree.put_secondary("sec");
  ZYN_HANDLE *h = init();
  EXPECT_EQ(zyn.Attach(h, &st), 0);
  // A null record must not stop the release: the library's cleanup entry still runs and the file
  // is closed.
  EXPECT_EQ(zyn.Cleanup(h, nullptr), 1);
  EXPECT_EQ(tree.log().back(), "sec cleanup ctx=1");
  EXPECT_FALSE(fh::is_mapped(sec_file()));
}

TEST_F(Lifecycle, CleanupResults) {
  // A null handle counts as success, with or without a record to fill.
  EXPECT_EQ(zyn.Cleanup(nullptr, &st), 1);
  EXPECT_EQ(fh::describe(st), kNotInitialized);
  EXPECT_EQ(zyn.Cleanup(nullptr, nullptr), 1);
  tree.put_secondary("sec");
  ZYN_HANDLE *h = init();
  EXPECT_EQ(zyn.Attach(h, &st), 0);
  // Makes the fake report major 2 with its cleanup. Cleanup then returns -2 and leaves the
  // library's record in place, but the file is closed all the same.
  setenv("FAKE_CLEANUP_MAJOR_sec", "2", 1);
  EXPECT_EQ(zyn.Cleanup(h, &st), -2);
  EXPECT_EQ(fh::describe(st), "(2, 88, \"fake sec cleanup\")");
  EXPECT_FALSE(fh::is_mapped(sec_file()));
}

TEST_F(Lifecycle, RepeatedAttachReleasesWhatTheHandleHolds) {
  tree.put_secondary("sec");
  tree.put_primary("pri");
  ZYN_HANDLE *h = init();
  EXPECT_EQ(zyn.Attach(h, &st), 0);
  EXPECT_EQ(attached(h), 0);
  // The handle is already bound, so the mode goes to the loaded secondary at once. That is the
  // fourth line of the expected log.
  EXPECT_EQ(zyn.SetValue(h, &st, ZYN_VALUE_FIPS_APPROVED_MODE, "on"), 0);
  // Attaching again first cleans up the secondary and only then loads the library that the new
  // mode prefers.
  EXPECT_EQ(zyn.Attach(h, &st), 0);
  EXPECT_EQ(attached(h), 1);  // the changed mode took effect
  EXPECT_FALSE(fh::is_mapped(sec_file()));
  std::vector<std::string> expected = {"sec init dir=" + tree.lib() + "/N ctx=1",
                                       "sec set ctx=1 id=0 value=off",
                                       "sec attach ctx=1 status=yes",
                                       "sec set ctx=1 id=0 value=on",
                                       "sec cleanup ctx=1",
                                       "pri init dir=" + tree.lib() + "/C ctx=1",
                                       "pri set ctx=1 id=0 value=on",
                                       "pri attach ctx=1 status=yes"};
  EXPECT_EQ(tree.log(), expected);
  EXPECT_EQ(zyn.Cleanup(h, &st), 1);
  EXPECT_FALSE(fh::is_mapped(pri_file()));
}

TEST_F(Lifecycle, StatusSelfTestAndSeed) {
  ZYN_HANDLE *h = init();
  // Before attach.
  EXPECT_EQ(zyn.GetStatus(h, &st), -2);
  // GetStatus has its own record for an unbound handle, with major 2 and a longer text, unlike the
  // -2 record of Attach and Cleanup.
  EXPECT_EQ(fh::describe(st), "(2, 10, \"NUV is not initialized (vop_wrap2)\")");
  EXPECT_EQ(zyn.GetStatus(nullptr, &st), -2);
  EXPECT_EQ(zyn.GetStatus(h, nullptr), -2);
  std::memset(&st, 'x', sizeof st);
  EXPECT_EQ(zyn.SelfTest(h, &st), -2);
  // Four bytes of 'x' (0x78) read as one integer: SelfTest on an unbound handle returns -2 without
  // touching the record.
  EXPECT_EQ(st.major_code, 0x78787878);  // not pre-filled
  EXPECT_EQ(zyn.SelfTest(nullptr, &st), -2);
  unsigned char seed[16];
  std::memset(seed, 0xEE, sizeof seed);
  // The seed call returns nothing. Unbound, it clears the whole record and leaves the buffer
  // alone, so a caller cannot tell from a zero record that a seed was produced.
  zyn.GenerateRandomSeed(h, &st, sizeof seed, seed);
  ZYN_STATUS zero{};
  EXPECT_EQ(std::memcmp(&st, &zero, sizeof st), 0);
  EXPECT_EQ(seed[0], 0xEE);
  std::memset(&st, 'x', sizeof st);
  zyn.GenerateRandomSeed(nullptr, &st, sizeof seed, seed);
  EXPECT_EQ(std::memcmp(&st, &zero, sizeof st), 0);
  // With neither a binding nor a record there is nothing to write, and the call must simply
  // return.
  zyn.GenerateRandomSeed(h, nullptr, sizeof seed, seed);
  EXPECT_EQ(zyn.Cleanup(h, &st), 1);

  // Secondary library: context form; primary: plain form.
  tree.put_secondary("sec");
  tree.put_primary("pri");
  struct Case {
    const char *mode;
    int32_t status_result, self_test_result;
    unsigned char seed_byte;
    const char *seed_log;
  };
  // The fakes return 21 + 10 * slot for status and 22 + 10 * slot for the self-test, so 31 and 32
  // mean slot 1. The log line shows which form was called: only the secondary one receives the
  // context.
  const Case cases[] = {{"off", 21, 22, 0x5A, "sec seed ctx=1 count=16"},
                        {"on", 31, 32, 0xC3, "pri seed plain count=16"}};
  for (const Case &c : cases) {
    h = init();
    EXPECT_EQ(zyn.SetValue(h, &st, ZYN_VALUE_FIPS_APPROVED_MODE, c.mode), 0);
    EXPECT_EQ(zyn.Attach(h, &st), 0);
    EXPECT_EQ(zyn.GetStatus(h, &st), c.status_result);
    EXPECT_EQ(zyn.SelfTest(h, &st), c.self_test_result);
    zyn.GenerateRandomSeed(h, &st, sizeof seed, seed);
    // The last of the 16 bytes shows that the full count reached the library.
    EXPECT_EQ(seed[15], c.seed_byte);
    EXPECT_EQ(tree.log().back(), c.seed_log);
    EXPECT_EQ(st.major_code, 0);
    EXPECT_EQ(zyn.Cleanup(h, &st), 1);
  }

  // Both slots bound (put together by hand): both seed calls run, in order.
  ZYN_HANDLE *a = init();
  // Both contexts are numbered 1, because each fake library counts its own.
  ZYN_HANDLE *b = init();
  EXPECT_EQ(zyn.Attach(a, &st), 0);
  EXPECT_EQ(zyn.SetValue(b, &st, ZYN_VALUE_FIPS_APPROVED_MODE, "on"), 0);
  EXPECT_EQ(zyn.Attach(b, &st), 0);
  // Moves the primary binding from b to a. Clearing b's slot matters: with the pointer in both
  // handles, the two Cleanup calls would release the same binding twice.
  a->slot[1] = b->slot[1];
  b->slot[1] = nullptr;
  tree.clear_log();
  zyn.GenerateRandomSeed(a, &st, sizeof seed, seed);
  // The primary ran last and wrote 0xC3 over the secondary's 0x5A.
  EXPECT_EQ(seed[0], 0xC3);
  std::vector<std::string> expected = {"sec seed ctx=1 count=16", "pri seed plain count=16"};
  EXPECT_EQ(tree.log(), expected);
  EXPECT_EQ(zyn.GetStatus(a, &st), 21);  // slot 0 first
  // One Cleanup has to release both slots, as the two mapping checks below confirm. After it, b is
  // an empty handle.
  EXPECT_EQ(zyn.Cleanup(a, &st), 1);
  EXPECT_FALSE(fh::is_mapped(sec_file()));
  EXPECT_FALSE(fh::is_mapped(pri_file()));
  EXPECT_EQ(zyn.Cleanup(b, &st), 1);
}

// VOP_NUV_ACTIVE_LIBS, read at the first internal init of the process.
struct ActiveLibsCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores.
  const char *name;
  const char *value;
  const char *mode;
  int slot;  // -1: nothing loaded
};

// gtest finds this by argument lookup and prints the case name in place of the struct's raw bytes.
void PrintTo(const ActiveLibsCase &c, std::ostream *os) { *os << c.name; }

// Adds a parameter to the Lifecycle fixture, so each value gets a new tree and a newly loaded
// shim.
class ActiveLibs : public Lifecycle, public ::testing::WithParamInterface<ActiveLibsCase> {};

TEST_P(ActiveLibs, MaskDecidesWhichLibrariesMayLoad) {
  const ActiveLibsCase &c = GetParam();
  tree.put_secondary("sec");
  tree.put_primary("pri");
  // Set after the fixture has cleared the environment and before the first Attach, where the shim
  // reads it.
  setenv("VOP_NUV_ACTIVE_LIBS", c.value, 1);
  ZYN_HANDLE *h = init();
  EXPECT_EQ(zyn.SetValue(h, &st, ZYN_VALUE_FIPS_APPROVED_MODE, c.mode), 0);
  EXPECT_EQ(zyn.Attach(h, &st), c.slot < 0 ? -2 : 0);
  EXPECT_EQ(attached(h), c.slot);
  if (c.slot < 0) {
    EXPECT_EQ(fh::describe(st), kNotInitialized);
    // An empty log shows that neither library's init was called, so the mask acts before that
    // step.
    EXPECT_TRUE(tree.log().empty());
  }
  EXPECT_EQ(zyn.Cleanup(h, &st), 1);
}

// Bit 0 allows the primary and bit 1 the secondary; the mode only sets the order when both are
// allowed. "5" is binary 101, which has bit 0 but not bit 1, so the primary loads even with the
// mode off. "-1" has both bits, and "on" picks the primary. " +2x" counts as 2: leading blanks, a
// sign and trailing letters are accepted. "abc" counts as 0.
INSTANTIATE_TEST_SUITE_P(Values, ActiveLibs,
                         ::testing::Values(ActiveLibsCase{"zero", "0", "on", -1},
                                           ActiveLibsCase{"letters", "abc", "off", -1},
                                           ActiveLibsCase{"one", "1", "off", 1},
                                           ActiveLibsCase{"two", "2", "on", 0},
                                           ActiveLibsCase{"three", "3", "on", 1},
                                           ActiveLibsCase{"three_off", "3", "off", 0},
                                           ActiveLibsCase{"blanks_sign_suffix", " +2x", "on", 0},
                                           ActiveLibsCase{"five", "5", "off", 1},
                                           ActiveLibsCase{"minus_one", "-1", "on", 1}),
                         [](const ::testing::TestParamInfo<ActiveLibsCase> &i) {
                           return std::string(i.param.name);
                         });

// NUV_IGNORE_FIPS, read at the first ZYN_SetValue of the process.
struct IgnoreFipsCase {
  const char *name;
  const char *value;  // null: unset
  // True when the value makes the shim ignore the approved mode in choosing a library.
  bool on;
};

void PrintTo(const IgnoreFipsCase &c, std::ostream *os) { *os << c.name; }

class IgnoreFips : public Lifecycle, public ::testing::WithParamInterface<IgnoreFipsCase> {};

TEST_P(IgnoreFips, UndoesTheApprovedModeChoice) {
  const IgnoreFipsCase &c = GetParam();
  tree.put_secondary("sec");
  tree.put_primary("pri");
  // A null value leaves the variable as the fixture made it, which is unset.
  if (c.value != nullptr) setenv("NUV_IGNORE_FIPS", c.value, 1);
  ZYN_HANDLE *h = init();
  // This call makes the shim read the variable, so the value under test has to be in place before
  // it.
  EXPECT_EQ(zyn.SetValue(h, &st, ZYN_VALUE_FIPS_APPROVED_MODE, "on"), 0);
  // Read once: changing the variable afterwards has no effect.
  setenv("NUV_IGNORE_FIPS", c.on ? "0" : "1", 1);
  EXPECT_EQ(zyn.Attach(h, &st), 0);
  // With the variable in effect the usual order applies and the secondary takes slot 0. Otherwise
  // approved mode puts the primary in slot 1. Since the variable was flipped before Attach, a
  // second read would swap the two results.
  EXPECT_EQ(attached(h), c.on ? 0 : 1);
  // The approved mode is still passed on to whichever library loaded.
  EXPECT_EQ(tree.log()[1], std::string(c.on ? "sec" : "pri") + " set ctx=1 id=0 value=on");
  EXPECT_EQ(zyn.Cleanup(h, &st), 1);
}

// "yes", "Y" and "1" switch it on; "no", "0", an empty value and an unset variable do not.
INSTANTIATE_TEST_SUITE_P(
    Values, IgnoreFips,
    ::testing::Values(IgnoreFipsCase{"unset", nullptr, false}, IgnoreFipsCase{"yes", "yes", true},
                      IgnoreFipsCase{"upper_y", "Y", true}, IgnoreFipsCase{"one", "1", true},
                      IgnoreFipsCase{"no", "no", false}, IgnoreFipsCase{"zero", "0", false},
                      IgnoreFipsCase{"empty", "", false}),
    [](const ::testing::TestParamInfo<IgnoreFipsCase> &i) { return std::string(i.param.name); });

}  // namespace
