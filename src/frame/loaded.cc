// loaded.cc - install-location lookup.
#include "frame/loaded.h"

#include <dlfcn.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/export.h"
#include "common/text.h"
#include "frame/tracer.h"
#include "jvop/zyn.h"

namespace {

using jvop::copy_cut;

constexpr const char *kSource = "loaded";
constexpr const char *kFromName = "jvopnuvs8_loaded_from8_7_20";
constexpr const char *kPathName = "jvopnuvs8_path8_7_20";
constexpr std::size_t kWorkSize = 4096;
// realpath writes up to PATH_MAX bytes; the work buffers must hold them.
static_assert(PATH_MAX <= kWorkSize);

// resolve resolves path into out and writes the "realpath rv" note.
bool resolve(const char *path, char *out) {
  const char *rv = realpath(path, out);
  frame::trace_note(kSource, kFromName, "realpath rv", rv != nullptr ? rv : "NULL");
  return rv != nullptr;
}

}  // namespace

// jvopnuvs8_loaded_from8_7_20 returns a newly allocated copy of the canonical
// path of this library's file (release it with free), or null. When the
// dynamic loader does not know the file, or NUV_DISABLE_AUTOPATH is set (to
// anything, the empty text included), the default file path is resolved
// instead; when that fails too the result is null.
extern "C" JVOP_EXPORT char *jvopnuvs8_loaded_from8_7_20(void) {
  frame::trace_entry(kSource, kFromName);
  char *result = nullptr;
  char *path = static_cast<char *>(std::calloc(kWorkSize, 1));
  char *resolved = static_cast<char *>(std::calloc(kWorkSize, 1));
  if (path != nullptr && resolved != nullptr) {
    Dl_info info;
    std::memset(&info, 0, sizeof info);
    int rv = dladdr(reinterpret_cast<void *>(&jvopnuvs8_loaded_from8_7_20), &info);
    char rv_text[20];
    std::snprintf(rv_text, sizeof rv_text, "%0x", static_cast<unsigned>(rv));
    frame::trace_note(kSource, kFromName, "dladdr rv", rv_text);

    bool found = false;
    const char *disable = secure_getenv("NUV_DISABLE_AUTOPATH");
    if (disable != nullptr) {
      frame::trace_note(kSource, kFromName, "NUV_DISABLE_AUTOPATH", disable);
    } else if (rv != 0 && info.dli_fname != nullptr) {
      copy_cut(path, info.dli_fname, kWorkSize - 1);
      frame::trace_note(kSource, kFromName, "foundit", path);
      found = resolve(path, resolved);
      if (!found) resolved[0] = '\0';
    }
    if (!found) {
      copy_cut(path, frame::kDefaultLibraryFile, kWorkSize - 1);
      frame::trace_note(kSource, kFromName, "fallback to install dir", path);
      found = resolve(path, resolved);
    }
    if (found) {
      frame::trace_note(kSource, kFromName, "realpath", resolved);
      std::size_t len = strnlen(resolved, kWorkSize - 1);
      result = static_cast<char *>(std::calloc(len + 1, 1));
      if (result != nullptr) std::memcpy(result, resolved, len);
    }
  }
  std::free(path);
  std::free(resolved);
  frame::trace_note(kSource, kFromName, "path", result != nullptr ? result : "NULL");
  frame::trace_exit(kSource, kFromName);
  return result;
}

// jvopnuvs8_path8_7_20 writes the directory of this library's file into dst,
// cut to size - 1 characters and terminated, and returns the number of
// characters written: 0 when no path is known (dst then holds the empty
// text) and when size is 0 (nothing is written), -1 when dst is null or size
// negative (dst untouched).
extern "C" JVOP_EXPORT int jvopnuvs8_path8_7_20(char *dst, int size) {
  frame::trace_entry(kSource, kPathName);
  if (dst == nullptr || size < 0) {
    frame::trace_exit_result(kSource, kPathName, -1);
    return -1;
  }
  if (size == 0) {
    // The buffer has no room even for a terminator: report nothing.
    frame::trace_exit_result(kSource, kPathName, 0);
    return 0;
  }
  dst[0] = '\0';
  int result = 0;
  char *work = static_cast<char *>(std::calloc(kWorkSize, 1));
  if (work != nullptr) {
    char *runtime = jvopnuvs8_loaded_from8_7_20();
    frame::trace_note(kSource, kPathName, "runtimeName", runtime != nullptr ? runtime : "NULL");
    if (runtime != nullptr) {
      copy_cut(work, runtime, kWorkSize - 1);
      std::free(runtime);
      char *slash = std::strrchr(work, '/');
      if (slash != nullptr) {
        *slash = '\0';
        int n = std::snprintf(dst, static_cast<std::size_t>(size), "%.*s", size - 1, work);
        result = n < 0 ? 0 : n;
      }
    }
    std::free(work);
  }
  frame::trace_note(kSource, kPathName, "path", dst);
  frame::trace_exit_result(kSource, kPathName, result);
  return result;
}
