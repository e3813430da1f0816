// dlopen_spy.cc - see dlopen_spy.h.
#include "dlopen_spy.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace test_common {

namespace {

// Statically initialised, so it never goes through the pthread_mutex_init
// interposer below. It guards the recorded paths and the counts.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
// Allocated on first use and never freed, so a dlopen made from an exit handler can still append
// to it.
std::vector<std::string> *g_recorded = nullptr;
std::atomic<bool> g_recording{false};
std::atomic<bool> g_dlopen_silent{false};
std::atomic<int> g_dlopen_errno{0};
std::atomic<bool> g_mutex_fail{false};

// handle keeps the latest handle seen for the suffix. While a library stays loaded, dlopen returns
// the same handle for it, so one value matches several closes.
struct Counted {
  std::string suffix;
  void *handle = nullptr;
  long opened = 0;
  long closed = 0;
};
Counted *g_counted = nullptr;  // kCountedFiles entries once counting starts
std::atomic<bool> g_counting{false};

// An empty suffix matches nothing, so a slot that was given no suffix stays at zero.
bool ends_with(const char *file, const std::string &suffix) {
  const std::size_t n = std::strlen(file);
  return !suffix.empty() && n >= suffix.size() &&
         std::strcmp(file + n - suffix.size(), suffix.c_str()) == 0;
}

class Locked {
 public:
  Locked() { pthread_mutex_lock(&g_lock); }
  ~Locked() { pthread_mutex_unlock(&g_lock); }
  Locked(const Locked &) = delete;
  Locked &operator=(const Locked &) = delete;
};

}  // namespace

void record_dlopen(bool on) {
  Locked lock;
  if (g_recorded == nullptr) g_recorded = new std::vector<std::string>;
  if (on) g_recorded->clear();
  // Set only once the vector exists, because dlopen appends through g_recorded without a null
  // check.
  g_recording = on;
}

std::vector<std::string> recorded_dlopens() {
  Locked lock;
  return g_recorded != nullptr ? *g_recorded : std::vector<std::string>{};
}

void fail_dlopen_silently(bool on, int err) {
  // Stored before the flag, so a dlopen on another thread that sees the flag also sees this errno.
  g_dlopen_errno = err;
  g_dlopen_silent = on;
}

void fail_mutex_init(bool on) { g_mutex_fail = on; }

void count_dlopens(const std::vector<std::string> &suffixes) {
  Locked lock;
  if (g_counted == nullptr) g_counted = new Counted[kCountedFiles];
  for (int i = 0; i < kCountedFiles; ++i) {
    g_counted[i] = Counted{};
    if (static_cast<std::size_t>(i) < suffixes.size()) g_counted[i].suffix = suffixes[i];
  }
  g_counting = true;
}

// file indexes the array directly and must be 0 to kCountedFiles - 1. Before counting starts the
// result is 0.
long dlopens_of(int file) {
  Locked lock;
  return g_counted != nullptr ? g_counted[file].opened : 0;
}

long dlcloses_of(int file) {
  Locked lock;
  return g_counted != nullptr ? g_counted[file].closed : 0;
}

}  // namespace test_common

using namespace test_common;

extern "C" void *dlopen(const char *file, int mode) noexcept {
  using dlopen_fn = void *(*)(const char *, int);
  static const dlopen_fn real = reinterpret_cast<dlopen_fn>(dlsym(RTLD_NEXT, "dlopen"));
  if (g_recording) {
    Locked lock;
    g_recorded->push_back(file != nullptr ? file : "(null)");
  }
  // The path is recorded by now, so a simulated failure still appears in the list. The real dlopen
  // is not called and so leaves no dlerror text.
  if (g_dlopen_silent) {
    errno = g_dlopen_errno;
    return nullptr;
  }
  // Called without g_lock, which is not recursive: a library constructor that calls dlopen would
  // otherwise deadlock here.
  void *h = real(file, mode);
  if (h != nullptr && file != nullptr && g_counting) {
    Locked lock;
    for (int i = 0; i < kCountedFiles; ++i) {
      if (ends_with(file, g_counted[i].suffix)) {
        g_counted[i].handle = h;
        ++g_counted[i].opened;
      }
    }
  }
  return h;
}

extern "C" int dlclose(void *h) noexcept {
  using dlclose_fn = int (*)(void *);
  static const dlclose_fn real = reinterpret_cast<dlclose_fn>(dlsym(RTLD_NEXT, "dlclose"));
  // The lock covers the counting alone and is released before the real close, since unloading can
  // run destructors that call dlclose again.
  if (g_counting) {
    Locked lock;
    for (int i = 0; i < kCountedFiles; ++i) {
      if (g_counted[i].handle != nullptr && h == g_counted[i].handle) ++g_counted[i].closed;
    }
  }
  return real(h);
}

extern "C" int pthread_mutex_init(pthread_mutex_t *m, const pthread_mutexattr_t *a) noexcept {
  using init_fn = int (*)(pthread_mutex_t *, const pthread_mutexattr_t *);
  static const init_fn real = reinterpret_cast<init_fn>(dlsym(RTLD_NEXT, "pthread_mutex_init"));
  if (g_mutex_fail) return ENOMEM;
  return real(m, a);
}
