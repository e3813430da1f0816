// tracer_test.cc - the trace switch, the file choice and the line formats.
//
// Each test is its own process (the trace is opened once per process). The
// shared directory is a private one given to trace_open_at, so the tests
// never touch the real /tmp/MORAV_CRYPTO.log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iostream>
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

// expect_close_on_exec checks that the open trace is not inherited by the
// programs the host runs.
void expect_close_on_exec() {
  std::FILE *f = frame::trace_stream.load();
  ASSERT_NE(f, nullptr);
  const int flags = fcntl(fileno(f), F_GETFD);
  EXPECT_NE(flags, -1);
  EXPECT_TRUE((flags & FD_CLOEXEC) != 0);
}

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
  std::string expected = std::string(":") + padded("tracer", 16) + ":" +
                         padded(std::to_string(getpid()), 8) + ",S:";
  EXPECT_EQ(h1.substr(16, expected.size()), expected) << h1;
  std::string rest = h1.substr(16 + expected.size());
  std::string lead = stem + " " + component + " ";
  EXPECT_EQ(rest.substr(0, lead.size()), lead);
  EXPECT_TRUE(std::regex_match(rest.substr(lead.size()), date_re)) << "[" << rest << "]";
  // Header 2: ",S,CLOCKS_PER_SEC=1000000".
  EXPECT_EQ(body(lines[at + 1], "tracer", ','), std::string("CLOCKS_PER_SEC=1000000"))
      << lines[at + 1];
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

  expect_close_on_exec();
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
  expect_close_on_exec();
  std::vector<std::string> lines = fh::lines_of(fh::read_file(cwd_ + "/mytrace.log"));
  ASSERT_EQ(lines.size(), 2u);
  expect_headers(lines, 0, "mytrace", "c");
}

TEST_F(Tracer, SharedFileIsUsedWhenTheCurrentDirectoryHasNone) {
  fh::write_file(shared_log(), "");
  open_trace();
  expect_close_on_exec();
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

// A switch file that passes the probe but cannot be opened for appending: a
// read-only file of the process's own user. Mode bits do not bind root, so
// as root the trace is opened by a child running as an unprivileged user,
// to whom the test's directories are handed first.
class ReadOnlySwitch : public Tracer {
 protected:
  void SetUp() override {
    Tracer::SetUp();
    uid_ = geteuid() == 0 ? 65534 : geteuid();
    fh::write_file(local_log(), "");
    for (const std::string &p : {root_, cwd_, tmp_, local_log()}) {
      ASSERT_EQ(chown(p.c_str(), uid_, static_cast<gid_t>(-1)), 0) << p;
    }
    ASSERT_EQ(chmod(local_log().c_str(), 0400), 0);
  }
  // trace_in_child opens the trace and writes one call's lines in a child
  // process running as uid_; true when the child got that far.
  bool trace_in_child() {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      if (getuid() != uid_ && (setgid(uid_) != 0 || setuid(uid_) != 0)) _exit(3);
      open_trace();
      frame::trace_entry("s", "f");
      frame::trace_exit("s", "f");
      _exit(frame::trace_on() ? 0 : 4);
    }
    int status = 0;
    child_ = pid;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }
  // expect_child_trace checks the child's two headers and its call's lines.
  void expect_child_trace(const std::vector<std::string> &lines) const {
    ASSERT_GE(lines.size(), 4u);
    const std::string pid = std::string(":").append(padded(std::to_string(child_), 8));
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(lines[i].substr(33, pid.size()), pid) << lines[i];
    EXPECT_NE(lines[0].find(",S:MORAV_CRYPTO morav step library "), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(",S,CLOCKS_PER_SEC=1000000"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2].substr(lines[2].size() - 3), ":>f");
    EXPECT_EQ(lines[3].substr(lines[3].size() - 3), ":<f");
  }
  uid_t uid_ = 0;
  pid_t child_ = 0;
};

TEST_F(ReadOnlySwitch, SharedFileIsCreatedExclusively) {
  ASSERT_TRUE(trace_in_child());
  EXPECT_EQ(fh::read_file(local_log()), "");
  struct stat sb;
  ASSERT_EQ(lstat(shared_log().c_str(), &sb), 0);
  EXPECT_TRUE(S_ISREG(sb.st_mode));
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
  EXPECT_EQ(sb.st_uid, uid_);
  std::vector<std::string> lines = fh::lines_of(fh::read_file(shared_log()));
  EXPECT_EQ(lines.size(), 4u);
  expect_child_trace(lines);
}

TEST_F(ReadOnlySwitch, FallsBackToStandardErrorWhenNoFileCanBeOpened) {
  std::string target = root_ + "/planted.log";
  ASSERT_EQ(symlink(target.c_str(), shared_log().c_str()), 0);  // dangling
  std::string err_path = root_ + "/stderr.txt";
  std::fflush(stderr);
  int saved = dup(2);
  FILE *err = std::fopen(err_path.c_str(), "w");
  ASSERT_NE(err, nullptr);
  dup2(fileno(err), 2);
  const bool traced = trace_in_child();
  dup2(saved, 2);
  close(saved);
  std::fclose(err);
  ASSERT_TRUE(traced);
  EXPECT_FALSE(fh::exists(target));  // the planted link was not followed
  expect_child_trace(fh::lines_of(fh::read_file(err_path)));
}

// Entries named like the switch file in the current directory that are not
// a regular file of the process's own user: none switches tracing on, none
// is written to, and none blocks (a FIFO would block a plain open for
// reading forever). They count as no switch file at all.
TEST_F(Tracer, UnsafeLocalEntriesAreNoSwitch) {
  const std::string target = root_ + "/target.log";
  fh::write_file(target, "");
  const uid_t other = geteuid() == 65534 ? 65533 : 65534;
  struct Case {
    const char *name;
    std::function<bool(const std::string &)> make;  // false: not possible here
  };
  const Case cases[] = {
      {"symbolic link to a file of our own",
       [&](const std::string &p) { return symlink(target.c_str(), p.c_str()) == 0; }},
      {"FIFO", [](const std::string &p) { return mkfifo(p.c_str(), 0600) == 0; }},
      {"directory", [](const std::string &p) { return mkdir(p.c_str(), 0700) == 0; }},
      {"character device",
       [](const std::string &p) { return mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }},
      {"file of another user",
       [&](const std::string &p) {
         fh::write_file(p, "");
         return chown(p.c_str(), other, static_cast<gid_t>(-1)) == 0;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.make(local_log())) {
      std::remove(local_log().c_str());
      std::cout << "skipped, cannot be made here: " << c.name << "\n";
      continue;
    }
    open_trace();
    EXPECT_FALSE(frame::trace_on());
    EXPECT_FALSE(fh::exists(shared_log()));
    fh::remove_tree(local_log());
  }
  EXPECT_EQ(fh::read_file(target), "");
}

// With an unsafe entry in the current directory, a switch file in /tmp still
// switches tracing on, and the trace goes there, not through the link.
TEST_F(Tracer, LocalLinkLeavesTheSharedSwitchInCharge) {
  const std::string target = root_ + "/target.log";
  fh::write_file(target, "");
  ASSERT_EQ(symlink(target.c_str(), local_log().c_str()), 0);
  fh::write_file(shared_log(), "");
  open_trace();
  ASSERT_TRUE(frame::trace_on());
  EXPECT_EQ(fh::read_file(target), "");
  EXPECT_EQ(fh::lines_of(fh::read_file(shared_log())).size(), 2u);
}

}  // namespace
