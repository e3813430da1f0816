// wrapped_alloc.cc - see wrapped_alloc.h.
#include "wrapped_alloc.h"

#include <cstdlib>
#include <map>

extern "C" {
// With --wrap the linker sends calls of calloc to __wrap_calloc and resolves __real_calloc to the
// real one; free works the same way.
void *__real_calloc(size_t n, size_t size);
void __real_free(void *p);
void *__wrap_calloc(size_t n, size_t size);
void __wrap_free(void *p);
}

namespace test_common {

namespace {

struct Window {
  bool active = false;
  int fail_at = -1;
  AllocTrack seen;
  std::map<void *, std::size_t> *live = nullptr;  // block -> size
};
Window g_window;

}  // namespace

void track_allocs(int fail_at) {
  if (g_window.live == nullptr) g_window.live = new std::map<void *, std::size_t>;
  g_window.live->clear();
  g_window.fail_at = fail_at;
  g_window.seen = AllocTrack{};
  g_window.active = true;
}

// Needs an earlier track_allocs, which creates the map.
AllocTrack end_tracking() {
  g_window.active = false;
  g_window.seen.live = g_window.live->size();
  return g_window.seen;
}

}  // namespace test_common

using test_common::g_window;

extern "C" void *__wrap_calloc(size_t n, size_t size) {
  if (!g_window.active) return __real_calloc(n, size);
  // The refused call is counted too: with fail_at 2 the third calloc returns null and calls
  // becomes 3.
  if (g_window.seen.calls++ == g_window.fail_at) return nullptr;
  void *p = __real_calloc(n, size);
  if (p != nullptr) {
    g_window.active = false;  // the map's own allocations are not tracked
    (*g_window.live)[p] = n * size;
    g_window.active = true;
  }
  return p;
}

extern "C" void __wrap_free(void *p) {
  if (g_window.active && p != nullptr) {
    // Blocks missing from the map, such as those allocated before the window, go to the real free
    // without a look at their bytes.
    auto it = g_window.live->find(p);
    if (it != g_window.live->end()) {
      const auto *bytes = static_cast<const unsigned char *>(p);
      // Done while the block is still allocated; the break counts it once, however many bytes are
      // not zero.
      for (std::size_t i = 0; i < it->second; ++i) {
        if (bytes[i] != 0) {
          ++g_window.seen.unwiped;
          break;
        }
      }
      g_window.active = false;
      g_window.live->erase(it);
      g_window.active = true;
    }
  }
  __real_free(p);
}
