// settings_test.cc - ZYN_SetValue and ZYN_GetValue.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/handle.h"
#include "harness.h"
#include "jvop_version.h"

namespace {

// Checks how values are set and read through the shim, both before Attach, when it answers by
// itself, and afterwards, when the bound libraries answer. The fixture loads a shim from its own
// tree, and attached_handle yields a handle with a library bound: slot 0 holds the secondary, slot
// 1 the primary. The mode text chooses between them unless the active-libraries mask allows just
// one. Later tests move bindings between handles by hand to get both slots filled. Status records
// are compared as text with the constants here.
constexpr const char *kOk = "(0, 0, \"O.K.\")";
constexpr const char *kNotInitialized = "(-2, 10, \"NUV is not initialized\")";
constexpr const char *kTruncated = "(1, 8, \"Value has been truncated\")";
constexpr const char *kMinimumSize =
    "(2, 9, \"Value does not meet the minimum size requirement (vop_wrap2)\")";

class Settings : public ::testing::Test {
 protected:
  Settings() : zyn(fh::Shim::load(tree.shim())) {}

  // The mode is set before Attach because it helps decide which slot Attach fills: "off" leads to
  // slot 0 and "on" to slot 1 when both libraries are allowed. The caller must pass the handle to
  // Cleanup. A failed expectation does not stop the function, so the handle is returned even then.
  ZYN_HANDLE *attached_handle(const char *mode) {
    ZYN_HANDLE *h = zyn.Init(&st, nullptr);
    EXPECT_EQ(zyn.SetValue(h, &st, ZYN_VALUE_FIPS_APPROVED_MODE, mode), 0);
    EXPECT_EQ(zyn.Attach(h, &st), 0);
    return h;
  }
  // Overwrites the whole record, so that a call which leaves it unwritten cannot pass on the text
  // of an earlier call.
  static void dirty(ZYN_STATUS *s) { std::memset(s, 'x', sizeof *s); }

  // Must stay declared before zyn: members are built in this order, and the constructor needs
  // tree.shim() to load the shim.
  fh::Tree tree;
  fh::Shim zyn;
  ZYN_STATUS st{};
};

TEST_F(Settings, ApprovedModeTextSetsTheFlag) {
  ZYN_HANDLE *h = zyn.Init(&st, nullptr);
  struct Case {
    const char *text;
    int32_t flag_after;
  };
  // The order matters, as the cases share one handle. Only on and off, in either letter case,
  // change the flag; other text leaves it alone. So "yes" and "" keep the 1 set by "on", while "1"
  // keeps the 0 set by "OFF".
  const Case cases[] = {{"ON", 1}, {"Off", 0}, {"on", 1}, {"yes", 1},
                        {"", 1},   {"OFF", 0}, {"1", 0}};
  for (const Case &c : cases) {
    dirty(&st);
    EXPECT_EQ(zyn.SetValue(h, &st, ZYN_VALUE_FIPS_APPROVED_MODE, c.text), 0) << c.text;
    EXPECT_EQ(fh::describe(st), kOk);
    EXPECT_EQ(h->approved_mode, c.flag_after) << c.text;
  }
  // Without a handle, or for values no library can take yet: 0 and O.K.
  EXPECT_EQ(zyn.SetValue(nullptr, &st, ZYN_VALUE_FIPS_APPROVED_MODE, "on"), 0);
  EXPECT_EQ(zyn.SetValue(nullptr, nullptr, 11, "x"), 0);
  int32_t v = 7;
  dirty(&st);
  EXPECT_EQ(zyn.SetValue(h, &st, 11, &v), 0);
  EXPECT_EQ(fh::describe(st), kOk);
  EXPECT_EQ(zyn.Cleanup(h, &st), 1);
}

TEST_F(Settings, ActiveLibrariesValue) {
  tree.put_secondary("sec");
  tree.put_primary("pri");
  const int32_t two = 2, five = 5, zero = 0;
  // The mask is set without a handle and applies to handles made later. Bit 0 allows the primary
  // library and bit 1 the secondary, so 2 leaves just the secondary.
  EXPECT_EQ(zyn.SetValue(nullptr, &st, ZYN_VALUE_ACTIVE_LIBS, &two), 0);
  EXPECT_EQ(fh::describe(st), kOk);
  ZYN_HANDLE *h = attached_handle("on");  // approved, but only the secondary may load
  EXPECT_NE(h->slot[0], nullptr);
  EXPECT_EQ(zyn.Cleanup(h, &st), 1);

  // Only the two low bits count: 5 allows the primary library alone.
  EXPECT_EQ(zyn.SetValue(nullptr, &st, ZYN_VALUE_ACTIVE_LIBS, &five), 0);
  // 5 is binary 101, whose two low bits are 01. The primary is bound although mode "off" would
  // otherwise choose the secondary.
  h = attached_handle("off");
  EXPECT_NE(h->slot[1], nullptr);
  EXPECT_EQ(zyn.Cleanup(h, &st), 1);

  EXPECT_EQ(zyn.SetValue(nullptr, &st, ZYN_VALUE_ACTIVE_LIBS, &zero), 0);
  h = zyn.Init(&st, nullptr);
  EXPECT_EQ(zyn.Attach(h, &st), -2);
  EXPECT_EQ(fh::describe(st), kNotInitialized);

  // No integer to read: refused, the mask stays.
  EXPECT_EQ(zyn.SetValue(h, &st, ZYN_VALUE_ACTIVE_LIBS, nullptr), 2);
  EXPECT_EQ(fh::describe(st), kMinimumSize);
  // Attach failing again shows that the refused call left the mask at 0.
  EXPECT_EQ(zyn.Attach(h, &st), -2);
  EXPECT_EQ(zyn.Cleanup(h, &st), 1);
}

TEST_F(Settings, EnvironmentReadAtTheFirstInitWinsOverAnEarlierValue) {
  tree.put_secondary("sec");
  tree.put_primary("pri");
  // The fixture has already loaded the shim, but no Init has run yet. The variable allows the
  // primary alone and value 2 the secondary alone, so the slot that gets filled tells which
  // setting won.
  setenv("VOP_NUV_ACTIVE_LIBS", "1", 1);
  const int32_t two = 2;
  EXPECT_EQ(zyn.SetValue(nullptr, &st, ZYN_VALUE_ACTIVE_LIBS, &two), 0);
  ZYN_HANDLE *h = attached_handle("off");
  EXPECT_NE(h->slot[1], nullptr);  // the variable was read afterwards
  EXPECT_EQ(zyn.Cleanup(h, &st), 1);
  // Read once: from now on value 52 decides.
  EXPECT_EQ(zyn.SetValue(nullptr, &st, ZYN_VALUE_ACTIVE_LIBS, &two), 0);
  h = attached_handle("on");
  EXPECT_NE(h->slot[0], nullptr);
  EXPECT_EQ(zyn.Cleanup(h, &st), 1);
}

TEST_F(Settings, GetValueAnswersLocallyBeforeAttach) {
  struct Case {
    int32_t id;
    int32_t length;
    bool with_status;
    int32_t result;
    const char *status;   // expected record, when one is given
    std::string written;  // the first bytes of the buffer afterwards
  };
  using namespace std::string_literals;
  // The version text follows the project version; its length decides where
  // truncation starts.
  const std::string version = JVOP_FILE_VERSION;
  // The text plus its terminator. One byte less still holds every character but counts as
  // truncated.
  const auto fits = static_cast<int32_t>(version.size() + 1);
  // For lengths of 0 and up, written covers exactly length bytes, zero padding included. A version
  // that does not fit is cut, whereas "off" in 3 bytes leaves only zeros. Some failures return 2
  // with a record and -2 without one, as the two rows for id 7 show.
  const Case cases[] = {
      {2, fits, true, 0, kOk, version + '\0'},
      {2, fits - 1, true, 1, kTruncated, version},
      {2, fits + 11, true, 0, kOk, version + std::string(12, '\0')},
      {2, 0, true, 1, kTruncated, ""},
      {0, 4, true, 0, kOk, "off\0"s},
      {0, 3, true, 1, kTruncated, std::string(3, '\0')},
      {0, 10, false, 0, nullptr, "off"s + std::string(7, '\0')},
      {11, 4, true, 2, kNotInitialized, std::string(4, '\0')},
      {11, 2, true, -2, kMinimumSize, std::string(2, '\0')},
      {19, 3, false, -2, nullptr, std::string(3, '\0')},
      {8, 100, false, -2, nullptr, std::string(100, '\0')},
      {7, 8, false, -2, nullptr, std::string(8, '\0')},
      {7, 8, true, 2, kNotInitialized, std::string(8, '\0')},
      // A negative length writes nothing at all.
      {2, -1, true, -2, kMinimumSize, ""},
      {0, -5, false, -2, nullptr, ""},
  };
  ZYN_HANDLE *h = zyn.Init(&st, nullptr);
  EXPECT_EQ(zyn.SetValue(h, &st, ZYN_VALUE_FIPS_APPROVED_MODE, "on"), 0);  // answer stays "off"
  for (const Case &c : cases) {
    SCOPED_TRACE("id " + std::to_string(c.id) + " length " + std::to_string(c.length));
    // Must be larger than the longest written text, because the byte after it is checked too. The
    // row with fits + 11 grows with the version text.
    unsigned char buf[128];
    std::memset(buf, 0xEE, sizeof buf);
    dirty(&st);
    EXPECT_EQ(zyn.GetValue(h, c.with_status ? &st : nullptr, c.id, buf, c.length), c.result);
    if (c.with_status) {
      EXPECT_EQ(fh::describe(st), c.status);
    }
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), c.written.size()), c.written);
    EXPECT_EQ(buf[c.written.size()], 0xEE);  // nothing beyond length
  }

  // Value 1: the directory the shim is installed in.
  const std::string dir = tree.lib();
  const int32_t n = static_cast<int32_t>(dir.size());
  struct PathCase {
    int32_t length;
    int32_t result;
    const char *status;
    std::string written;
  };
  // The directory has to be shorter than 256 characters: the first row needs room for a
  // terminator, and its padding length would wrap around for a longer one.
  const PathCase path_cases[] = {
      {256, 0, kOk, dir + std::string(256 - dir.size(), '\0')},
      {n + 1, 0, kOk, dir + std::string(1, '\0')},
      {n, 1, kTruncated, dir},
      {5, 1, kTruncated, dir.substr(0, 5)},
  };
  for (const PathCase &c : path_cases) {
    SCOPED_TRACE("install path, length " + std::to_string(c.length));
    std::vector<unsigned char> buf(300, 0xEE);
    dirty(&st);
    EXPECT_EQ(zyn.GetValue(h, &st, ZYN_VALUE_INSTALL_PATH, buf.data(), c.length), c.result);
    EXPECT_EQ(fh::describe(st), c.status);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf.data()), c.written.size()), c.written);
    EXPECT_EQ(buf[c.written.size()], 0xEE);
  }
  EXPECT_EQ(zyn.Cleanup(h, &st), 1);

  // No handle: the pre-filled answer; the buffer is not touched.
  unsigned char buf[8];
  std::memset(buf, 0xEE, sizeof buf);
  EXPECT_EQ(zyn.GetValue(nullptr, &st, ZYN_VALUE_VERSION, buf, sizeof buf), 2);
  EXPECT_EQ(fh::describe(st), kNotInitialized);
  EXPECT_EQ(zyn.GetValue(nullptr, nullptr, ZYN_VALUE_VERSION, buf, sizeof buf), -2);
  EXPECT_EQ(buf[0], 0xEE);
}

TEST_F(Settings, GetValueAsksTheBoundLibraries) {
  tree.put_secondary("sec");
  tree.put_primary("pri");
  ZYN_HANDLE *a = attached_handle("off");
  ZYN_HANDLE *b = attached_handle("on");
  char buf[16] = {};
  EXPECT_EQ(zyn.GetValue(a, &st, 11, buf, sizeof buf), 40);
  EXPECT_STREQ(buf, "sec:11");
  EXPECT_EQ(fh::describe(st), "(0, 40, \"fake sec get\")");
  // Id 2 was answered by the shim itself before Attach; on an attached handle the question goes to
  // the library.
  EXPECT_EQ(zyn.GetValue(b, &st, 2, buf, sizeof buf), 41);
  EXPECT_STREQ(buf, "pri:2");

  // Both slots bound: both answer, in order, and the later answer stands.
  a->slot[1] = b->slot[1];
  // The binding now belongs to handle a alone. Left in both handles, it would be handed to Cleanup
  // twice.
  b->slot[1] = nullptr;
  tree.clear_log();
  EXPECT_EQ(zyn.GetValue(a, &st, 12, buf, sizeof buf), 41);
  EXPECT_STREQ(buf, "pri:12");
  EXPECT_EQ(fh::describe(st), "(0, 41, \"fake pri get\")");
  // Both libraries get the same buffer and length, so the primary's text replaces the secondary's.
  // Each library numbers its own contexts, hence ctx=1 twice.
  std::vector<std::string> expected = {"sec get ctx=1 id=12 len=16", "pri get ctx=1 id=12 len=16"};
  EXPECT_EQ(tree.log(), expected);
  EXPECT_EQ(zyn.Cleanup(a, &st), 1);
  EXPECT_EQ(zyn.Cleanup(b, &st), 1);
}

TEST_F(Settings, SetValueCombinesTheAnswersOfBothSlots) {
  tree.put_secondary("sec");
  tree.put_primary("pri");
  ZYN_HANDLE *a = attached_handle("off");
  ZYN_HANDLE *b = attached_handle("on");
  // The bindings are kept in locals because the loop empties and refills the slots of a.
  lib_binding *secondary = a->slot[0];
  lib_binding *primary = b->slot[1];
  b->slot[1] = nullptr;

  auto sec_record = [](int32_t r) {
    return std::string("(") + std::to_string(r) + ", 90, \"fake sec set 9000\")";
  };
  auto pri_record = [](int32_t r) {
    return std::string("(") + std::to_string(r) + ", 91, \"fake pri set 9000\")";
  };
  struct Case {
    int32_t sec, pri;
  };
  const Case cases[] = {{0, 0}, {1, 0}, {0, 1}, {2, 0}, {0, 2},
                        {2, 2}, {1, 2}, {2, 1}, {3, 2}, {2, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE("secondary " + std::to_string(c.sec) + ", primary " + std::to_string(c.pri));
    // The secondary answers with element 0 and the primary with element 1.
    const int32_t results[2] = {c.sec, c.pri};
    // Both slots.
    a->slot[0] = secondary;
    a->slot[1] = primary;
    dirty(&st);
    // The primary's answer stands unless it is 2, in which case the secondary's is returned: {1,
    // 2} gives 1, {2, 3} gives 3 and {2, 2} gives 2.
    EXPECT_EQ(zyn.SetValue(a, &st, 9000, results), c.pri == 2 ? c.sec : c.pri);
    // The record follows a different rule from the result. It is the primary's only when the
    // secondary answered 2 and the primary did not. For {1, 0} the result is 0, yet the record is
    // the secondary's with code 1.
    EXPECT_EQ(fh::describe(st), c.sec == 2 && c.pri != 2 ? pri_record(c.pri) : sec_record(c.sec));
    // Slot 0 only: the secondary answer and record.
    a->slot[1] = nullptr;
    dirty(&st);
    EXPECT_EQ(zyn.SetValue(a, &st, 9000, results), c.sec);
    EXPECT_EQ(fh::describe(st), sec_record(c.sec));
    // Slot 1 only: the primary answer; the record says O.K.
    a->slot[0] = nullptr;
    a->slot[1] = primary;
    dirty(&st);
    EXPECT_EQ(zyn.SetValue(a, &st, 9000, results), c.pri);
    EXPECT_EQ(fh::describe(st), kOk);
  }
  // The last pass left slot 0 empty. Both bindings go back into a so that its Cleanup can release
  // them; b has none left.
  a->slot[0] = secondary;
  a->slot[1] = primary;
  EXPECT_EQ(zyn.Cleanup(a, &st), 1);
  EXPECT_EQ(zyn.Cleanup(b, &st), 1);
}

}  // namespace
