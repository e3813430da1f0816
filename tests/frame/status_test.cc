// status_test.cc - the status record writers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/status.h"
#include "harness.h"

namespace {

ZYN_STATUS dirty_record() {
  ZYN_STATUS st;
  std::memset(&st, 'x', sizeof st);
  st.aux_code = 77;
  return st;
}

TEST(StatusFill, CutsLongTextsAt255AndKeepsAux) {
  for (std::size_t len : {0u, 10u, 254u, 255u, 256u, 300u}) {
    ZYN_STATUS st = dirty_record();
    std::string text(len, 'a');
    frame::status_fill(&st, 2, 9, text.c_str());
    EXPECT_EQ(st.major_code, 2);
    EXPECT_EQ(st.minor_code, 9);
    std::size_t kept = len < 255 ? len : 255u;
    EXPECT_EQ(std::string(st.description, kept), text.substr(0, kept));
    // Nothing of the older text is left behind the terminator.
    for (std::size_t i = kept; i < sizeof st.description; ++i) {
      EXPECT_EQ(st.description[i], 0) << len;
    }
    EXPECT_EQ(st.aux_code, 77);
  }
  frame::status_fill(nullptr, 1, 1, "ignored");  // no record: nothing happens
}

TEST(StatusSetOk, WritesFiveBytesOfTextOnly) {
  ZYN_STATUS st = dirty_record();
  st.major_code = 4;
  st.minor_code = 2;
  frame::status_set_ok(&st);
  EXPECT_EQ(fh::describe(st), "(0, 0, \"O.K.\")");
  // The old bytes after the terminator stay; readers stop at the terminator.
  EXPECT_EQ(st.description[5], 'x');
  EXPECT_EQ(st.aux_code, 77);
}

TEST(StatusCopy, CopiesTheWholeRecord) {
  ZYN_STATUS src = dirty_record();
  frame::status_fill(&src, 4, 2, "abc");
  ZYN_STATUS dst;
  std::memset(&dst, 0, sizeof dst);
  frame::status_copy(&dst, &src);
  EXPECT_EQ(std::memcmp(&dst, &src, sizeof dst), 0);
}

TEST(StatusWithName, AppendsNameInParenthesesWithinRoom) {
  struct Case {
    std::size_t text_len;  // of a text of 'a's; 0 means the real text below
    const char *name;
    std::string expected_tail;  // what follows the text
    std::size_t expected_len;
  };
  const Case cases[] = {
      {0, "N_lib_init", "(N_lib_init) ", 0},
      {255, "N_lib_init", "", 255},  // full: nothing added
      {300, "N_lib_init", "", 255},  // cut to 255 first, then full
      {254, "N_lib_init", "(", 255},
      {253, "N_lib_init", "(N", 255},
      {250, "abc", "(abc)", 255},
      {249, "abc", "(abc) ", 255},
      {240, "", "() ", 243},
  };
  for (const Case &c : cases) {
    ZYN_STATUS st = dirty_record();
    std::string text = c.text_len == 0 ? "Symbol not found in library"
                                       : std::string(c.text_len, 'a');
    frame::statusWithName(&st, 2, 3, text.c_str(), c.name);
    std::string got = st.description;
    EXPECT_EQ(st.major_code, 2);
    EXPECT_EQ(st.minor_code, 3);
    if (c.text_len == 0) {
      EXPECT_EQ(got, "Symbol not found in library(N_lib_init) ");
      continue;
    }
    EXPECT_EQ(got.size(), c.expected_len) << c.text_len;
    std::size_t kept = c.text_len < 255 ? c.text_len : 255;
    EXPECT_EQ(got.substr(0, kept), std::string(kept, 'a'));
    EXPECT_EQ(got.substr(kept), c.expected_tail) << c.text_len;
  }
}

}  // namespace
