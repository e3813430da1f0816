// fuzz_loader.cc - the secondary library's load from arbitrary LD_LIBRARY_PATH
// and directory texts (each up to 8 KiB and more).
//
// Input: a flags byte (1 leave LD_LIBRARY_PATH unset, 2 let the real dynamic
// loader try the paths), two bytes giving the length of the LD_LIBRARY_PATH
// text, that text, then the directory text; both end at their first NUL.
//
// This program defines dlopen, so the loader's calls land here: each path is
// recorded and, unless flag 2 is set, refused at once with ENOENT and no error
// text, which keeps every input fast and free of the file system. The
// recorded paths must be exactly the documented candidates in order (the
// directory; each LD_LIBRARY_PATH entry of two or more characters followed by
// its parent when it has a "/"; the directory again when the variable is set;
// candidates over 4068 characters skipped), each followed by the library's
// relative file, and the record must say why the load failed.
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/loader.h"
#include "jvop/zyn.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

bool g_intercept = false;
bool g_real = false;
std::vector<std::string> g_paths;

using dlopen_fn = void *(*)(const char *, int);

constexpr char kFile[] = "/nuv/nuvlib/libnuvlib085.so";
constexpr size_t kMaxCandidate = 4068;
constexpr size_t kMaxDirectory = 4095;

// expected_paths lists the documented candidates, each with the file name.
std::vector<std::string> expected_paths(const std::string &dir, const char *env) {
  std::vector<std::string> c{dir};
  if (env != nullptr) {
    const std::string e = env;
    size_t start = 0;
    while (true) {
      const size_t colon = e.find(':', start);
      const std::string entry = e.substr(start, colon == std::string::npos ? std::string::npos
                                                                           : colon - start);
      if (entry.size() >= 2) {
        c.push_back(entry);
        const size_t slash = entry.rfind('/');
        if (slash != std::string::npos) c.push_back(entry.substr(0, slash));
      }
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
    c.push_back(dir);
  }
  std::vector<std::string> paths;
  for (const std::string &s : c) {
    if (s.size() <= kMaxCandidate) paths.push_back(s + kFile);
  }
  return paths;
}

// set_library_path sets LD_LIBRARY_PATH through one static buffer: setenv
// keeps every value it was ever given, which over millions of inputs would
// fill the memory.
void set_library_path(const std::string &text) {
  static char entry[1 << 17];
  static const char kName[] = "LD_LIBRARY_PATH=";
  unsetenv("LD_LIBRARY_PATH");
  std::memcpy(entry, kName, sizeof kName - 1);
  const size_t n = std::min(text.size(), sizeof entry - sizeof kName);
  std::memcpy(entry + sizeof kName - 1, text.data(), n);
  entry[sizeof kName - 1 + n] = '\0';
  require(putenv(entry) == 0);
}

}  // namespace

extern "C" void *dlopen(const char *file, int mode) {
  static const dlopen_fn real = reinterpret_cast<dlopen_fn>(dlsym(RTLD_NEXT, "dlopen"));
  if (!g_intercept) return real(file, mode);
  require(file != nullptr && mode == RTLD_NOW);
  g_paths.emplace_back(file);
  if (g_real) return real(file, mode);
  errno = ENOENT;
  return nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  size_t env_len = static_cast<size_t>(data[1]) | static_cast<size_t>(data[2]) << 8;
  data += 3;
  size -= 3;
  if (env_len > size) env_len = size;
  const std::string env_text(reinterpret_cast<const char *>(data),
                             strnlen(reinterpret_cast<const char *>(data), env_len));
  const char *dir_start = reinterpret_cast<const char *>(data + env_len);
  const std::string dir(dir_start, strnlen(dir_start, size - env_len));

  const bool env_set = (flags & 1) == 0;
  if (env_set) set_library_path(env_text);
  g_real = (flags & 2) != 0;
  g_paths.clear();
  dlerror();  // no stale error text

  ZYN_STATUS st;
  std::memset(&st, 0x7E, sizeof st);
  g_intercept = true;
  lib_binding *b = frame::secondary_loader.libLoad(&st, dir.c_str());
  g_intercept = false;
  unsetenv("LD_LIBRARY_PATH");

  require(std::memchr(st.description, '\0', sizeof st.description) != nullptr);
  if (b != nullptr) {
    // Only the real loader can have found a library (a path that exists).
    require(g_real && st.major_code == 0);
    ZYN_STATUS done;
    require(frame::secondary_loader.libCleanup(b, &done) == 1);
    return 0;
  }
  require(frame::secondary_loader.reference_count() == 0);
  require(!frame::secondary_loader.file_open());
  if (dir.size() > kMaxDirectory) {
    require(g_paths.empty());
    require(st.major_code == 2 && st.minor_code == 9 && st.aux_code == -1);
    require(std::strcmp(st.description, "Parameter is too large") == 0);
    return 0;
  }
  const std::vector<std::string> want = expected_paths(dir, env_set ? env_text.c_str() : nullptr);
  // Every candidate was tried, in order: the search stops early only on a
  // library that loads, and none did.
  require(g_paths == want);
  if (want.empty()) {
    require(st.major_code == 2 && st.minor_code == 9 && st.aux_code == -1);
    require(std::strcmp(st.description, "Parameter is too large") == 0);
  } else if (!g_real) {
    require(st.major_code == 4 && st.minor_code == ENOENT);
    require(std::strcmp(st.description,
                        "Unknown failure during dlopen(), dlerror() reports no error") == 0);
  } else {
    require(st.major_code == 4 && st.description[0] != '\0');
  }
  return 0;
}
