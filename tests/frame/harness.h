// harness.h - shared pieces of the frame tests: temporary install trees with
// the fake core libraries, the shim loaded from such a tree, the fake
// libraries' call log, and the dlopen spy's controls (record or fail dlopen
// and pthread_mutex_init on request).
#ifndef JVOP_TESTS_FRAME_HARNESS_H
#define JVOP_TESTS_FRAME_HARNESS_H

#include <cstddef>
#include <string>
#include <vector>

#include "dlopen_spy.h"
#include "jvop/zyn.h"

namespace fh {

// Paths of the build products (from compile definitions).
std::string shim_path();
std::string fake_path(const std::string &variant);  // sec, pri, sec_noinit, ...

// make_temp_dir creates a fresh directory and returns its canonical path.
std::string make_temp_dir();
void remove_tree(const std::string &path);
void make_dirs(const std::string &path);
void copy_file(const std::string &from, const std::string &to);
void write_file(const std::string &path, const std::string &text);
std::string read_file(const std::string &path);
bool exists(const std::string &path);
std::vector<std::string> lines_of(const std::string &text);

// live_contexts asks a loaded fake library how many contexts it holds; -1
// when that file is not loaded.
int live_contexts(const std::string &fake_file);

// is_mapped reports whether a file of that path is mapped into the process.
bool is_mapped(const std::string &path);

// Install-tree layout of the core libraries below a base directory.
std::string secondary_file(const std::string &base);  // base/N/nuv/nuvlib/libnuvlib085.so
std::string primary_file(const std::string &base);    // base/C/nuv/nuvlib/libnuvlib084.so

// Clears the variables the library reads, so a test starts from a known
// environment, and points the fakes' log at log_path.
void reset_environment(const std::string &log_path);

// Tree is a temporary directory with the shim copied to <root>/lib (unless
// with_shim is false) and the fakes' call log at <root>/fake.log; removed at
// destruction.
class Tree {
 public:
  explicit Tree(bool with_shim = true);
  ~Tree();
  Tree(const Tree &) = delete;
  Tree &operator=(const Tree &) = delete;

  const std::string &root() const { return root_; }
  const std::string &lib() const { return lib_; }
  std::string shim() const { return lib_ + "/libjvop8nuvs.so"; }
  // Places a fake variant as the secondary / primary library below base
  // (default: the shim's directory).
  void put_secondary(const std::string &variant, const std::string &base = "");
  void put_primary(const std::string &variant, const std::string &base = "");
  std::vector<std::string> log() const;
  void clear_log() const;

 private:
  std::string root_;
  std::string lib_;
};

// Shim holds the entry points of a shim copy loaded with dlopen.
struct Shim {
  decltype(&::ZYN_Init) Init;
  decltype(&::ZYN_Attach) Attach;
  decltype(&::ZYN_Cleanup) Cleanup;
  decltype(&::ZYN_GetStatus) GetStatus;
  decltype(&::ZYN_SelfTest) SelfTest;
  decltype(&::ZYN_GenerateRandomSeed) GenerateRandomSeed;
  decltype(&::ZYN_MemCheck_start) MemCheck_start;
  decltype(&::ZYN_MemCheck_stop) MemCheck_stop;
  decltype(&::ZYN_SetValue) SetValue;
  decltype(&::ZYN_GetValue) GetValue;
  decltype(&::ZYN_RAND_bytes) RAND_bytes;
  decltype(&::ZYN_EVP_MD_size) EVP_MD_size;
  decltype(&::jvopnuvs8_loaded_from8_7_20) loaded_from;
  decltype(&::jvopnuvs8_path8_7_20) path;

  // load opens the shim file and resolves every entry; aborts the test
  // program when that fails.
  static Shim load(const std::string &path);
};

// describe renders a record's codes and text as (major, minor, "text").
std::string describe(const ZYN_STATUS &st);

// padded pads s with blanks to width.
std::string padded(const std::string &s, std::size_t width);

// trace_body checks the four leading columns of a trace line (a clock of 16
// characters, the source, this process's pid, the tag "S" with sep before and
// after it) and returns what follows them; a mismatch fails the test.
std::string trace_body(const std::string &line, const std::string &source, char sep = ':');

// The dlopen and pthread_mutex_init interposer (tests/common/dlopen_spy.h).
using test_common::fail_dlopen_silently;
using test_common::fail_mutex_init;
using test_common::record_dlopen;
using test_common::recorded_dlopens;

}  // namespace fh

#endif  // JVOP_TESTS_FRAME_HARNESS_H
