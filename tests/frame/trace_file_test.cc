// trace_file_test.cc - the trace the lifecycle calls write, line for line.
//
// The switch file is put in the current directory of the test process, so
// the shared /tmp/MORAV_CRYPTO.log is never involved.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace {

constexpr const char *kWrap = "jvop_wrap2";
constexpr const char *kLoaded = "loaded";

// Fixture that gives each test a fresh tree, a shim loaded from it and a private current
// directory. A test creates the log before its first Init if it wants a trace, makes its calls,
// then hands the expected lines to check.
class TraceFile : public ::testing::Test {
 protected:
  TraceFile() : zyn(fh::Shim::load(tree.shim())) {}
  void SetUp() override {
    // The directory is entered before the test body runs, because the switch file is looked for
    // there at the first Init. If chdir fails, the fatal failure in SetUp keeps the body from
    // running.
    cwd_ = tree.root() + "/cwd";
    fh::make_dirs(cwd_);
    ASSERT_EQ(chdir(cwd_.c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir("/"), 0); }

  std::string log_path() const { return cwd_ + "/MORAV_CRYPTO.log"; }

  // check compares the lines after the two header lines with (source, text).
  void check(const std::vector<std::pair<std::string, std::string>> &expected) {
    // The count is checked first, since with fewer than two lines the unsigned size minus 2 would
    // wrap. The body must then match in length as well as text, so an extra or missing trace line
    // fails. Entry i is line i + 3 of the file, counted from 1.
    std::vector<std::string> lines = fh::lines_of(fh::read_file(log_path()));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[0].find(",S:MORAV_CRYPTO morav step library "), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(",S,CLOCKS_PER_SEC=1000000"), std::string::npos) << lines[1];
    ASSERT_EQ(lines.size() - 2, expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(fh::trace_body(lines[i + 2], expected[i].first), expected[i].second)
          << "line " << i + 3;
    }
  }

  // lookup is what one call of the install-location lookup writes at depth d.
  std::vector<std::pair<std::string, std::string>> lookup(int d) const {
    // An entry and its exit share one indentation, and the notes between them sit one blank
    // deeper. With d = 2 the outer entry has 2 blanks, the inner one 3 and the inner notes 4. The
    // number in the last line is the length of the library directory.
    const std::string file = tree.shim();
    const std::string from = "jvopnuvs8_loaded_from8_7_20";
    const std::string path = "jvopnuvs8_path8_7_20";
    auto at = [](int w) { return std::string(static_cast<std::size_t>(w), ' '); };
    return {{kLoaded, at(d) + ">" + path},
            {kLoaded, at(d + 1) + ">" + from},
            {kLoaded, at(d + 2) + "!" + from + " dladdr rv 1"},
            {kLoaded, at(d + 2) + "!" + from + " foundit " + file},
            {kLoaded, at(d + 2) + "!" + from + " realpath rv " + file},
            {kLoaded, at(d + 2) + "!" + from + " realpath " + file},
            {kLoaded, at(d + 2) + "!" + from + " path " + file},
            {kLoaded, at(d + 1) + "<" + from},
            {kLoaded, at(d + 1) + "!" + path + " runtimeName " + file},
            {kLoaded, at(d + 1) + "!" + path + " path " + tree.lib()},
            {kLoaded, at(d) + "<" + path + " (" + std::to_string(tree.lib().size()) + ")"}};
  }

  // Must stay declared before zyn: members are initialised in this order, and the constructor
  // loads the shim from tree.shim(). Destruction runs in reverse, so the tree also outlives the
  // shim.
  fh::Tree tree;
  fh::Shim zyn;
  std::string cwd_;
  ZYN_STATUS st{};
};

TEST_F(TraceFile, LifecycleSequence) {
  // An empty file is enough to switch tracing on, but it has to exist before the first Init.
  fh::write_file(log_path(), "");
  tree.put_secondary("sec");
  tree.put_primary("pri");
  ZYN_HANDLE *h = zyn.Init(&st, nullptr);
  EXPECT_EQ(zyn.Attach(h, &st), 0);
  char buf[16];
  // The expected result, 40, is larger than the 16-byte buffer, and the trace shows that same
  // number in the exit line.
  EXPECT_EQ(zyn.GetValue(h, &st, ZYN_VALUE_VERSION, buf, sizeof buf), 40);
  const int32_t two = 2;
  EXPECT_EQ(zyn.SetValue(nullptr, &st, ZYN_VALUE_ACTIVE_LIBS, &two), 0);
  EXPECT_EQ(zyn.Cleanup(h, &st), 1);
  h = zyn.Init(&st, nullptr);  // no second pair of header lines
  EXPECT_EQ(zyn.path(nullptr, 5), -1);
  EXPECT_EQ(zyn.Cleanup(h, &st), 1);

  // The "(null)" note holds only while VOP_NUV_ACTIVE_LIBS is unset in the environment of the
  // test.
  std::vector<std::pair<std::string, std::string>> expected = {
      {kWrap, ">ZYN_Init"},    {kWrap, "<ZYN_Init"},
      {kWrap, ">ZYN_Attach"},  {kWrap, " >NUV_InitReal"},
      {kWrap, "  >libsCheck"}, {kWrap, "   !libsCheck VOP_NUV_ACTIVE_LIBS (null)"},
      {kWrap, "  <libsCheck"}};
  // The base directory is formed for the secondary library and again for
  // the primary one (allowed by the mask, though not chosen).
  for (int i = 0; i < 2; ++i) {
    // Depth 2, because the lookup runs inside NUV_InitReal, itself inside ZYN_Attach. Each round
    // adds 11 lines, so 22 in all.
    auto part = lookup(2);
    expected.insert(expected.end(), part.begin(), part.end());
  }
  // The first ZYN_SetValue is indented because ZYN_Attach makes that call itself; the later one
  // comes from the test and starts at depth 0. The lookup with size 5 fails with -1 and leaves
  // only its entry and exit. In total 7 + 22 + 20 = 49 lines are expected after the headers.
  std::vector<std::pair<std::string, std::string>> rest = {
      {kWrap, " <NUV_InitReal"},
      {kWrap, " !ZYN_Attach internal NUV_FIPS_APPROVED_MODE set off"},
      {kWrap, " >ZYN_SetValue"},
      {kWrap, "  !ZYN_SetValue NUV_FIPS_APPROVED_MODE in off"},
      {kWrap, "  !ZYN_SetValue NUV_FIPS_APPROVED_MODE set to off"},
      {kWrap, " <ZYN_SetValue (0)"},
      {kWrap, "<ZYN_Attach (0)"},
      {kWrap, ">ZYN_GetValue"},
      {kWrap, "<ZYN_GetValue (40)"},
      {kWrap, ">ZYN_SetValue"},
      {kWrap, " !ZYN_SetValue VOP_NUV_ACTIVE_LIBS  2"},
      {kWrap, "<ZYN_SetValue (0)"},
      {kWrap, ">ZYN_Cleanup"},
      {kWrap, "<ZYN_Cleanup (1)"},
      {kWrap, ">ZYN_Init"},
      {kWrap, "<ZYN_Init"},
      {kLoaded, ">jvopnuvs8_path8_7_20"},
      {kLoaded, "<jvopnuvs8_path8_7_20 (-1)"},
      {kWrap, ">ZYN_Cleanup"},
      {kWrap, "<ZYN_Cleanup (1)"}};
  expected.insert(expected.end(), rest.begin(), rest.end());
  check(expected);
}

TEST_F(TraceFile, ActiveLibsNoteOnlyAtTheFirstInit) {
  fh::write_file(log_path(), "");
  tree.put_secondary("sec");
  // Set before the first Attach, whose first libsCheck reports the value.
  setenv("VOP_NUV_ACTIVE_LIBS", "2", 1);
  // With an install directory there is no lookup, and with the mask at 2 no
  // primary directory is formed.
  ZYN_HANDLE *h = zyn.Init(&st, tree.lib().c_str());
  // The mode is set before attaching because it decides which library is tried first.
  EXPECT_EQ(zyn.SetValue(h, &st, ZYN_VALUE_FIPS_APPROVED_MODE, "on"), 0);
  EXPECT_EQ(zyn.Attach(h, &st), 0);
  EXPECT_EQ(zyn.Attach(h, &st), 0);
  EXPECT_EQ(zyn.Attach(nullptr, &st), -2);
  std::vector<std::pair<std::string, std::string>> expected = {
      {kWrap, ">ZYN_Init"},
      {kWrap, "<ZYN_Init"},
      {kWrap, ">ZYN_SetValue"},
      {kWrap, " !ZYN_SetValue NUV_FIPS_APPROVED_MODE in on"},
      {kWrap, " !ZYN_SetValue NUV_FIPS_APPROVED_MODE set to on"},
      {kWrap, "<ZYN_SetValue (0)"}};
  for (int attach = 0; attach < 2; ++attach) {
    // Approved mode: the primary library first (not allowed), then the
    // secondary one.
    std::vector<std::pair<std::string, std::string>> part = {{kWrap, ">ZYN_Attach"}};
    for (int init = 0; init < 2; ++init) {
      part.push_back({kWrap, " >NUV_InitReal"});
      part.push_back({kWrap, "  >libsCheck"});
      // Only the very first libsCheck writes the note, so the first attach gives 16 lines and the
      // second 15.
      if (attach == 0 && init == 0) part.push_back({kWrap, "   !libsCheck VOP_NUV_ACTIVE_LIBS 2"});
      part.push_back({kWrap, "  <libsCheck"});
      part.push_back({kWrap, " <NUV_InitReal"});
    }
    part.push_back({kWrap, " !ZYN_Attach internal NUV_FIPS_APPROVED_MODE set on"});
    part.push_back({kWrap, " >ZYN_SetValue"});
    part.push_back({kWrap, "  !ZYN_SetValue NUV_FIPS_APPROVED_MODE in on"});
    part.push_back({kWrap, "  !ZYN_SetValue NUV_FIPS_APPROVED_MODE set to on"});
    part.push_back({kWrap, " <ZYN_SetValue (0)"});
    part.push_back({kWrap, "<ZYN_Attach (0)"});
    expected.insert(expected.end(), part.begin(), part.end());
  }
  // A null handle is turned away before any library work, leaving just the entry and the exit with
  // -2.
  expected.push_back({kWrap, ">ZYN_Attach"});
  expected.push_back({kWrap, "<ZYN_Attach (-2)"});
  // Compared before Cleanup, which would add two more lines to the file.
  check(expected);
  EXPECT_EQ(zyn.Cleanup(h, &st), 1);
}

TEST_F(TraceFile, NoSwitchFileNoTrace) {
  ZYN_HANDLE *h = zyn.Init(&st, nullptr);
  fh::write_file(log_path(), "");  // too late: looked for at the first init only
  // Neither library was put in the tree, so Attach fails, and this failure must leave the late
  // file empty too.
  EXPECT_EQ(zyn.Attach(h, &st), -2);
  EXPECT_EQ(zyn.Cleanup(h, &st), 1);
  EXPECT_EQ(fh::read_file(log_path()), "");
}

}  // namespace
