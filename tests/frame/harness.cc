// harness.cc - see harness.h.
#include "harness.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <ftw.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#ifndef FAKECORE_DIR
#error "FAKECORE_DIR must be defined"
#endif
#ifndef SHIM_PATH
#define SHIM_PATH ""
#endif

namespace fh {

namespace {

// Prints the text for errno, so it has to run before another call can change it. It aborts instead
// of recording a gtest failure, which also works from constructors and from functions that return
// a value.
void die(const std::string &what) {
  std::fprintf(stderr, "harness: %s: %s\n", what.c_str(), std::strerror(errno));
  std::abort();
}

}  // namespace

std::string shim_path() { return SHIM_PATH; }

std::string fake_path(const std::string &variant) {
  return std::string(FAKECORE_DIR) + "/libfake_" + variant + ".so";
}

std::string make_temp_dir() {
  const char *tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                     "/jvop-frame-XXXXXX";
  // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer with its
  // own terminator.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) die("mkdtemp");
  // Tests compare these paths with /proc/self/maps and with the directories the shim hands to a
  // library. Both can show resolved names, so a symlink in TMPDIR would break the comparisons.
  char resolved[PATH_MAX];
  if (realpath(buf.data(), resolved) == nullptr) die("realpath");
  return resolved;
}

void remove_tree(const std::string &path) {
  // FTW_DEPTH visits the contents before their directory, which must be empty when it is removed.
  // FTW_PHYS removes symlinks themselves and does not follow them.
  nftw(
      path.c_str(),
      [](const char *p, const struct stat *, int, struct FTW *) {
        ::remove(p);
        // Zero continues the walk even when a removal failed, so cleaning up is best effort.
        return 0;
      },
      16, FTW_DEPTH | FTW_PHYS);
}

void make_dirs(const std::string &path) {
  // Starting at 1 skips the leading slash: "/a/b" creates "/a" at i = 2 and "/a/b" at i = 4.
  // Directories that already exist are accepted.
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) die("mkdir " + part);
    }
  }
}

void copy_file(const std::string &from, const std::string &to) {
  // The target must contain a slash, since the part before the last one is taken as its directory.
  make_dirs(to.substr(0, to.rfind('/')));
  std::ifstream in(from, std::ios::binary);
  if (!in) die("open " + from);
  // Truncating lets a test put another variant at the same path. The old file must no longer be
  // mapped then, because the mapping would lose its pages.
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  // Inserting from an empty source sets failbit, so copying an empty file ends here too.
  if (!out) die("write " + to);
  chmod(to.c_str(), 0755);
}

void write_file(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) die("write " + path);
}

// A file that cannot be opened reads as empty text. Tree::log() relies on this when no fake has
// written a line yet.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// lstat does not follow links, so a dangling symlink counts as existing.
bool exists(const std::string &path) {
  struct stat sb;
  return lstat(path.c_str(), &sb) == 0;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

bool is_mapped(const std::string &path) {
  for (const std::string &line : lines_of(read_file("/proc/self/maps"))) {
    // The columns before the path hold no slash, so the first one starts the path. The rest of the
    // line must match exactly, which is why callers need a canonical absolute path.
    std::size_t at = line.find('/');
    if (at != std::string::npos && line.compare(at, std::string::npos, path) == 0) return true;
  }
  return false;
}

int live_contexts(const std::string &fake_file) {
  // RTLD_NOLOAD never loads the file. It only takes one more reference on a library already
  // present, and the dlclose below gives that back so the count does not keep the file open.
  void *h = dlopen(fake_file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return -1;
  auto fn = reinterpret_cast<int (*)()>(dlsym(h, "fake_live_contexts"));
  int n = fn != nullptr ? fn() : -1;
  dlclose(h);
  return n;
}

std::string secondary_file(const std::string &base) {
  return base + "/N/nuv/nuvlib/libnuvlib085.so";
}

std::string primary_file(const std::string &base) { return base + "/C/nuv/nuvlib/libnuvlib084.so"; }

void reset_environment(const std::string &log_path) {
  // The FAKE_ names end in the tag that each fake appends when it looks up its settings. A new
  // per-library variable must be added here for both tags.
  for (const char *name :
       {"LD_LIBRARY_PATH", "VOP_NUV_ACTIVE_LIBS", "NUV_IGNORE_FIPS", "NUV_DISABLE_AUTOPATH",
        "FAKE_ATTACH_sec", "FAKE_ATTACH_pri", "FAKE_INIT_MAJOR_sec", "FAKE_INIT_MAJOR_pri",
        "FAKE_CLEANUP_MAJOR_sec", "FAKE_CLEANUP_MAJOR_pri", "FAKE_NO_ATTACH_sec",
        "FAKE_NO_ATTACH_pri", "FAKE_NO_SETVALUE_sec", "FAKE_NO_SETVALUE_pri"}) {
    unsetenv(name);
  }
  setenv("FAKE_CORE_LOG", log_path.c_str(), 1);
}

// lib_ is built from root_, so root_ must stay declared first in the class.
Tree::Tree(bool with_shim) : root_(make_temp_dir()), lib_(root_ + "/lib") {
  make_dirs(lib_);
  if (with_shim) copy_file(shim_path(), shim());
  reset_environment(root_ + "/fake.log");
}

Tree::~Tree() { remove_tree(root_); }

void Tree::put_secondary(const std::string &variant, const std::string &base) {
  copy_file(fake_path(variant), secondary_file(base.empty() ? lib_ : base));
}

void Tree::put_primary(const std::string &variant, const std::string &base) {
  copy_file(fake_path(variant), primary_file(base.empty() ? lib_ : base));
}

std::vector<std::string> Tree::log() const { return lines_of(read_file(root_ + "/fake.log")); }

// Removing the file is enough, because the fakes open the log anew with O_CREAT for each line.
void Tree::clear_log() const { ::remove((root_ + "/fake.log").c_str()); }

// F is deduced from the Shim field passed as out, so the cast takes the type declared for that
// entry point.
template <typename F>
static void resolve(void *h, const char *name, F &out) {
  void *p = dlsym(h, name);
  if (p == nullptr) {
    std::fprintf(stderr, "harness: %s missing: %s\n", name, dlerror());
    std::abort();
  }
  out = reinterpret_cast<F>(p);
}

Shim Shim::load(const std::string &path) {
  // The handle is neither stored nor closed, so the resolved pointers stay valid until the process
  // ends. RTLD_NOW makes unresolved functions fail here and not in the middle of a test.
  void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    std::fprintf(stderr, "harness: dlopen %s: %s\n", path.c_str(), dlerror());
    std::abort();
  }
  Shim s{};
  resolve(h, "ZYN_Init", s.Init);
  resolve(h, "ZYN_Attach", s.Attach);
  resolve(h, "ZYN_Cleanup", s.Cleanup);
  resolve(h, "ZYN_GetStatus", s.GetStatus);
  resolve(h, "ZYN_SelfTest", s.SelfTest);
  resolve(h, "ZYN_GenerateRandomSeed", s.GenerateRandomSeed);
  resolve(h, "ZYN_MemCheck_start", s.MemCheck_start);
  resolve(h, "ZYN_MemCheck_stop", s.MemCheck_stop);
  resolve(h, "ZYN_SetValue", s.SetValue);
  resolve(h, "ZYN_GetValue", s.GetValue);
  resolve(h, "ZYN_RAND_bytes", s.RAND_bytes);
  resolve(h, "ZYN_EVP_MD_size", s.EVP_MD_size);
  resolve(h, "jvopnuvs8_loaded_from8_7_20", s.loaded_from);
  resolve(h, "jvopnuvs8_path8_7_20", s.path);
  return s;
}

std::string describe(const ZYN_STATUS &st) {
  std::ostringstream s;
  // strnlen bounds the read to the field, so a record filled with a test pattern and no terminator
  // can still be printed.
  s << "(" << st.major_code << ", " << st.minor_code << ", \""
    << std::string(st.description, strnlen(st.description, sizeof st.description)) << "\")";
  return s.str();
}

std::string padded(const std::string &s, std::size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

std::string trace_body(const std::string &line, const std::string &source, char sep) {
  static const std::regex clock_re("^ *[0-9]+$");
  // The smallest line has 16 clock characters, a colon, 16 for the source, a colon, 8 for the pid
  // and 3 for the tag with its separators: 45 in all.
  if (line.size() < 16 + 1 + 16 + 1 + 8 + 3) {
    ADD_FAILURE() << "short line: " << line;
    return "";
  }
  EXPECT_TRUE(std::regex_match(line.substr(0, 16), clock_re)) << line;
  std::string expected = ":" + padded(source, 16) + ":" + padded(std::to_string(getpid()), 8) +
                         sep + "S" + sep;
  // EXPECT does not stop the function, so the text after the columns is returned even after a
  // mismatch. With a source of up to 16 characters and a pid of up to 8 digits, expected is 29
  // long and the cut falls at 45, within the length checked above.
  EXPECT_EQ(line.substr(16, expected.size()), expected) << line;
  return line.substr(16 + expected.size());
}
}  // namespace fh
