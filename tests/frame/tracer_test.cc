// tracer_test.cc - the trace switch, the file choice and the line formats.
//
// Each test is its own process (the trace is opened once per process). The
// shared directory is a private one given to trace_open_at, so the tests
// never touch the real /tmp/MORAV_CRYPTO.log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "frame/tracer.h"
#include "harness.h"

namespace {

class Tracer : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fh::make_temp_dir();
    cwd_ = root_ + "/cwd";
    tmp_ = root_ + "/tmp";
    fh::make_dirs(cwd_);
    fh::make_dirs(tmp_);
    ASSERT_EQ(chdir(cwd_.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir("/"), 0);
    fh::remove_tree(root_);
  }

  std::string local_log() const { return cwd_ + "/MORAV_CRYPTO.log"; }
  std::string shared_log() const { return tmp_ + "/MORAV_CRYPTO.log"; }
  void open_trace() { frame::trace_open_at("morav step library", nullptr, tmp_.c_str()); }

  std::string root_, cwd_, tmp_;
};

using fh::padded;

std::string body(const std::string &line, const std::string &source, char sep = ':') {
  return fh::trace_body(line, source, sep);
}

void expect_headers(const std::vector<std::string> &lines, std::size_t at, const std::string &stem,
                    const std::string &component) {
  ASSERT_GT(lines.size(), at + 1);
  static const std::regex date_re(
      "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
      "[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4} ");
  // Header 1: ",S:" then stem, component and the date text, single blanks.
  std::string h1 = lines[at];
  std::string expected = std::string(":") + padded("tracer", 16) + ":" + padded(std::to_string(getpid()), 8) + ",S:";
  EXPECT_EQ(h1.substr(16, expected.size()), expected) << h1;
  std::string rest = h1.substr(16 + expected.size());
  std::string lead = stem + " " + component + " ";
  EXPECT_EQ(rest.substr(0, lead.size()), lead);
  EXPECT_TRUE(std::regex_match(rest.substr(lead.size()), date_re)) << "[" << rest << "]";
  // Header 2: ",S,CLOCKS_PER_SEC=1000000".
  EXPECT_EQ(body(lines[at + 1], "tracer", ','), std::string("CLOCKS_PER_SEC=1000000")) << lines[at + 1];
}

TEST_F(Tracer, WithoutSwitchFileStaysOffForTheProcess) {
  open_trace();
  EXPECT_FALSE(frame::trace_on());
  EXPECT_FALSE(fh::exists(local_log()));
  EXPECT_FALSE(fh::exists(shared_log()));
  // A switch file that appears later changes nothing.
  fh::write_file(local_log(), "");
  frame::trace_entry("jvop_wrap2", "f");
  frame::trace_note("jvop_wrap2", "f", "a", "b");
  frame::trace_exit("jvop_wrap2", "f");
  EXPECT_EQ(fh::read_file(local_log()), "");
}

TEST_F(Tracer, LocalFileGetsHeadersAndIndentedLines) {
  fh::write_file(local_log(), "");
  open_trace();
  ASSERT_TRUE(frame::trace_on());
  frame::trace_entry("jvop_wrap2", "outer");
  frame::trace_note("jvop_wrap2", "outer", "label", "value");
  frame::trace_entry("loaded", "inner");
  frame::trace_note("loaded", "inner", "l", nullptr);
  frame::trace_exit("loaded", "inner");
  frame::trace_exit_result("jvop_wrap2", "outer", -5);
  frame::trace_entry("jvop_wrap2", "again");
  frame::trace_exit("jvop_wrap2", "again");

  std::vector<std::string> lines = fh::lines_of(fh::read_file(local_log()));
  ASSERT_EQ(lines.size(), 10u);
  expect_headers(lines, 0, "MORAV_CRYPTO", "morav step library");
  EXPECT_EQ(body(lines[2], "jvop_wrap2"), ">outer");
  EXPECT_EQ(body(lines[3], "jvop_wrap2"), " !outer label value");
  EXPECT_EQ(body(lines[4], "loaded"), " >inner");
  EXPECT_EQ(body(lines[5], "loaded"), "  !inner l (null)");
  EXPECT_EQ(body(lines[6], "loaded"), " <inner");
  EXPECT_EQ(body(lines[7], "jvop_wrap2"), "<outer (-5)");
  EXPECT_EQ(body(lines[8], "jvop_wrap2"), ">again");  // depth is 0 again
  EXPECT_EQ(body(lines[9], "jvop_wrap2"), "<again");
  EXPECT_FALSE(fh::exists(shared_log()));
}

TEST_F(Tracer, IndentationStopsAt40) {
  fh::write_file(local_log(), "");
  open_trace();
  for (int i = 0; i < 42; ++i) frame::trace_entry("s", "f");
  frame::trace_note("s", "f", "n", "v");
  for (int i = 0; i < 40; ++i) frame::trace_exit("s", "f");
  std::vector<std::string> lines = fh::lines_of(fh::read_file(local_log()));
  ASSERT_EQ(lines.size(), 2u + 42 + 1 + 40);
  for (int i = 0; i < 42; ++i) {
    int w = i < 40 ? i : 40;
    EXPECT_EQ(body(lines[2 + i], "s"), std::string(w, ' ') + ">f") << i;
  }
  EXPECT_EQ(body(lines[44], "s"), std::string(40, ' ') + "!f n v");
  // Entries beyond 40 did not raise the depth; each exit lowers it.
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(body(lines[45 + i], "s"), std::string(39 - i, ' ') + "<f") << i;
  }
}

TEST_F(Tracer, LaterOpenOnlyRepeatsHeaders) {
  fh::write_file(local_log(), "");
  frame::trace_open_at(nullptr, nullptr, tmp_.c_str());
  frame::trace_open_at("second", nullptr, tmp_.c_str());
  std::vector<std::string> lines = fh::lines_of(fh::read_file(local_log()));
  ASSERT_EQ(lines.size(), 4u);
  expect_headers(lines, 0, "MORAV_CRYPTO", "unknown");
  expect_headers(lines, 2, "MORAV_CRYPTO", "second");
}

TEST_F(Tracer, NamedFileIsOpenedWithoutProbe) {
  frame::trace_open_at("c", "mytrace", tmp_.c_str());
  std::vector<std::string> lines = fh::lines_of(fh::read_file(cwd_ + "/mytrace.log"));
  ASSERT_EQ(lines.size(), 2u);
  expect_headers(lines, 0, "mytrace", "c");
}

TEST_F(Tracer, SharedFileIsUsedWhenTheCurrentDirectoryHasNone) {
  fh::write_file(shared_log(), "");
  open_trace();
  frame::trace_entry("s", "f");
  frame::trace_exit("s", "f");
  std::vector<std::string> lines = fh::lines_of(fh::read_file(shared_log()));
  ASSERT_EQ(lines.size(), 4u);
  expect_headers(lines, 0, "MORAV_CRYPTO", "morav step library");
  EXPECT_EQ(body(lines[2], "s"), ">f");
  EXPECT_FALSE(fh::exists(local_log()));
}

// Shared-directory entries that must not switch tracing on.
TEST_F(Tracer, SharedSymlinkIsRefused) {
  std::string target = root_ + "/target.log";
  fh::write_file(target, "");
  ASSERT_EQ(symlink(target.c_str(), shared_log().c_str()), 0);
  open_trace();
  EXPECT_FALSE(frame::trace_on());
  EXPECT_EQ(fh::read_file(target), "");
}

TEST_F(Tracer, SharedFifoIsRefusedWithoutBlocking) {
  ASSERT_EQ(mkfifo(shared_log().c_str(), 0600), 0);
  open_trace();
  EXPECT_FALSE(frame::trace_on());
}

TEST_F(Tracer, SharedFileOfAnotherUserIsRefused) {
  fh::write_file(shared_log(), "");
  uid_t other = geteuid() == 65534 ? 65533 : 65534;
  if (chown(shared_log().c_str(), other, static_cast<gid_t>(-1)) != 0) {
    GTEST_SKIP() << "cannot give a file to another user here";
  }
  open_trace();
  EXPECT_FALSE(frame::trace_on());
  EXPECT_EQ(fh::read_file(shared_log()), "");
}

TEST_F(Tracer, SharedFileIsCreatedExclusivelyWhenTheLocalOneCannotBeAppended) {
  // A directory passes the read probe but cannot be opened for appending.
  fh::make_dirs(local_log());
  open_trace();
  frame::trace_entry("s", "f");
  frame::trace_exit("s", "f");
  struct stat sb;
  ASSERT_EQ(lstat(shared_log().c_str(), &sb), 0);
  EXPECT_TRUE(S_ISREG(sb.st_mode));
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
  std::vector<std::string> lines = fh::lines_of(fh::read_file(shared_log()));
  ASSERT_EQ(lines.size(), 4u);
  expect_headers(lines, 0, "MORAV_CRYPTO", "morav step library");
}

TEST_F(Tracer, FallsBackToStandardErrorWhenNoFileCanBeOpened) {
  fh::make_dirs(local_log());
  std::string target = root_ + "/planted.log";
  ASSERT_EQ(symlink(target.c_str(), shared_log().c_str()), 0);  // dangling
  std::string err_path = root_ + "/stderr.txt";
  std::fflush(stderr);
  int saved = dup(2);
  FILE *err = std::fopen(err_path.c_str(), "w");
  ASSERT_NE(err, nullptr);
  dup2(fileno(err), 2);
  open_trace();
  frame::trace_entry("s", "f");
  frame::trace_exit("s", "f");
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::fclose(err);
  EXPECT_FALSE(fh::exists(target));  // the planted link was not followed
  std::vector<std::string> lines = fh::lines_of(fh::read_file(err_path));
  ASSERT_GE(lines.size(), 4u);
  expect_headers(lines, 0, "MORAV_CRYPTO", "morav step library");
  EXPECT_EQ(body(lines[2], "s"), ">f");
}

}  // namespace
