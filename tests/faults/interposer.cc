// interposer.cc - libjvop_faults.so, see faults.h.
//
// Nothing here may allocate through the interposed functions (they would
// recurse), so the allocation table is a fixed open-addressing array guarded
// by a spin lock. The real functions are the next definitions after this
// object (the C library's, or under valgrind the replacements valgrind puts
// in their place, so that its leak check still sees every block); the few
// allocations made while those are being looked up come from a small static
// arena.
#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <pthread.h>
#include <stdint.h>
#include <string.h>

#include <atomic>

#include "faults.h"

namespace {

using malloc_fn = void *(*)(size_t);
using calloc_fn = void *(*)(size_t, size_t);
using realloc_fn = void *(*)(void *, size_t);
using free_fn = void (*)(void *);

malloc_fn g_malloc = nullptr;
calloc_fn g_calloc = nullptr;
realloc_fn g_realloc = nullptr;
free_fn g_free = nullptr;
std::atomic<bool> g_resolving{false};

// The arena serves allocations made while the real functions are looked up.
alignas(64) unsigned char g_arena[1 << 16];
std::atomic<size_t> g_arena_used{0};

void *arena_alloc(size_t size) {
  const size_t n = (size + 63) & ~size_t{63};
  const size_t at = g_arena_used.fetch_add(n);
  if (at + n > sizeof g_arena) return nullptr;
  return g_arena + at;  // static storage: zero-filled, never reused
}

bool in_arena(const void *p) {
  const auto *b = static_cast<const unsigned char *>(p);
  return b >= g_arena && b < g_arena + sizeof g_arena;
}

// resolve looks the real allocation functions up; false while a lookup is
// under way (the caller then takes memory from the arena).
bool resolve() {
  if (g_free != nullptr) return true;
  if (g_resolving.exchange(true)) return false;
  g_malloc = reinterpret_cast<malloc_fn>(dlsym(RTLD_NEXT, "malloc"));
  g_calloc = reinterpret_cast<calloc_fn>(dlsym(RTLD_NEXT, "calloc"));
  g_realloc = reinterpret_cast<realloc_fn>(dlsym(RTLD_NEXT, "realloc"));
  g_free = reinterpret_cast<free_fn>(dlsym(RTLD_NEXT, "free"));
  return true;
}

__attribute__((constructor)) void resolve_at_load() { resolve(); }

void *real_malloc(size_t size) { return resolve() ? g_malloc(size) : arena_alloc(size); }
void *real_calloc(size_t n, size_t size) {
  return resolve() ? g_calloc(n, size) : arena_alloc(n * size);
}
void *real_realloc(void *p, size_t size) {
  if (p != nullptr && in_arena(p)) {
    // An arena block moves to the heap; its size is unknown, so copy what
    // can be there.
    void *q = real_malloc(size);
    const size_t room = static_cast<size_t>(g_arena + sizeof g_arena -
                                            static_cast<unsigned char *>(p));
    if (q != nullptr) memcpy(q, p, size < room ? size : room);
    return q;
  }
  return resolve() ? g_realloc(p, size) : nullptr;
}
void real_free(void *p) {
  if (p == nullptr || in_arena(p)) return;
  if (resolve()) g_free(p);
}

// The watched object's executable segments.
constexpr int kMaxRanges = 8;
struct Range {
  uintptr_t lo, hi;
};
Range g_ranges[kMaxRanges];
std::atomic<int> g_range_count{0};

bool from_watched(const void *ret) {
  const auto a = reinterpret_cast<uintptr_t>(ret);
  const int n = g_range_count.load(std::memory_order_acquire);
  for (int i = 0; i < n; ++i) {
    if (a >= g_ranges[i].lo && a < g_ranges[i].hi) return true;
  }
  return false;
}

// Trigger decides, for the calls of one kind from the watched object,
// which of them fail.
struct Trigger {
  std::atomic<long> target{0};
  std::atomic<bool> persistent{false};
  std::atomic<long> calls{0};
  std::atomic<long> failed{0};
  std::atomic<int> err{ENOMEM};

  void arm(long n, bool keep, int e) {
    target.store(0);
    calls.store(0);
    failed.store(0);
    err.store(e);
    persistent.store(keep);
    target.store(n);
  }
  // fire counts one call and tells whether it must fail.
  bool fire() {
    const long i = calls.fetch_add(1) + 1;
    const long t = target.load();
    if (t <= 0) return false;
    if (i == t || (persistent.load() && i > t)) {
      failed.fetch_add(1);
      return true;
    }
    return false;
  }
};

Trigger g_alloc, g_dlopen, g_mutex;

// Table of live watched allocations: pointer and size, linear probing with
// backward-shift deletion. Pointers are stored disguised (XORed with a
// constant), so that a leak checker scanning this table does not count the
// blocks as still reachable.
constexpr size_t kSlots = 1u << 14;
constexpr uintptr_t kDisguise = 0xA5A5A5A5A5A5A5A5ull;
struct Slot {
  uintptr_t key;  // the pointer XOR kDisguise, or 0 for a free slot
  size_t size;
};
uintptr_t key_of(const void *p) { return reinterpret_cast<uintptr_t>(p) ^ kDisguise; }
Slot g_table[kSlots];
std::atomic_flag g_lock = ATOMIC_FLAG_INIT;
long g_live = 0;
size_t g_live_bytes = 0;
std::atomic<long> g_unwiped{0};

struct Guard {
  Guard() {
    while (g_lock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~Guard() { g_lock.clear(std::memory_order_release); }
};

size_t slot_of(const void *p) {
  auto h = reinterpret_cast<uintptr_t>(p);
  h ^= h >> 17;
  h *= 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(h >> 50) & (kSlots - 1);
}

void track(void *p, size_t size) {
  if (p == nullptr) return;
  Guard g;
  if (static_cast<size_t>(g_live) + 1 >= kSlots) return;  // full: stop tracking
  size_t i = slot_of(p);
  while (g_table[i].key != 0) i = (i + 1) & (kSlots - 1);
  g_table[i] = {key_of(p), size};
  ++g_live;
  g_live_bytes += size;
}

// untrack removes p when it is a watched block; with check_wipe it counts
// the block when it still holds a non-zero byte.
void untrack(void *p, bool check_wipe) {
  if (p == nullptr) return;
  const uintptr_t key = key_of(p);
  Guard g;
  size_t i = slot_of(p);
  while (g_table[i].key != key) {
    if (g_table[i].key == 0) return;
    i = (i + 1) & (kSlots - 1);
  }
  const auto *bytes = static_cast<const unsigned char *>(p);
  for (size_t j = 0; check_wipe && j < g_table[i].size; ++j) {
    if (bytes[j] != 0) {
      g_unwiped.fetch_add(1);
      break;
    }
  }
  --g_live;
  g_live_bytes -= g_table[i].size;
  g_table[i] = {0, 0};
  // Shift later entries of the same run back into the hole.
  size_t hole = i;
  for (size_t j = (i + 1) & (kSlots - 1); g_table[j].key != 0; j = (j + 1) & (kSlots - 1)) {
    const size_t home = slot_of(reinterpret_cast<void *>(g_table[j].key ^ kDisguise));
    const bool movable = (hole <= j) ? (home <= hole || home > j) : (home <= hole && home > j);
    if (movable) {
      g_table[hole] = g_table[j];
      g_table[j] = {0, 0};
      hole = j;
    }
  }
}

int find_object(struct dl_phdr_info *info, size_t, void *data) {
  const char *suffix = static_cast<const char *>(data);
  const char *name = info->dlpi_name;
  if (name == nullptr) return 0;
  const size_t n = strlen(name), s = strlen(suffix);
  if (n < s || strcmp(name + n - s, suffix) != 0) return 0;
  int count = 0;
  for (int i = 0; i < info->dlpi_phnum && count < kMaxRanges; ++i) {
    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) != 0) {
      g_ranges[count].lo = info->dlpi_addr + ph.p_vaddr;
      g_ranges[count].hi = info->dlpi_addr + ph.p_vaddr + ph.p_memsz;
      ++count;
    }
  }
  g_range_count.store(count, std::memory_order_release);
  return count > 0 ? 1 : 0;
}

template <typename F>
F next_symbol(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int faults_watch(const char *suffix) {
  g_range_count.store(0);
  return dl_iterate_phdr(find_object, const_cast<char *>(suffix));
}

__attribute__((visibility("default"))) void faults_fail_alloc(long n, int persistent) {
  g_alloc.arm(n, persistent != 0, ENOMEM);
}
__attribute__((visibility("default"))) long faults_alloc_calls(void) {
  return g_alloc.calls.load();
}
__attribute__((visibility("default"))) long faults_alloc_failed(void) {
  return g_alloc.failed.load();
}

__attribute__((visibility("default"))) void faults_fail_dlopen(long n, int persistent, int err) {
  g_dlopen.arm(n, persistent != 0, err);
}
__attribute__((visibility("default"))) long faults_dlopen_calls(void) {
  return g_dlopen.calls.load();
}

__attribute__((visibility("default"))) void faults_fail_mutex_init(long n, int persistent,
                                                                   int err) {
  g_mutex.arm(n, persistent != 0, err);
}
__attribute__((visibility("default"))) long faults_mutex_init_calls(void) {
  return g_mutex.calls.load();
}

__attribute__((visibility("default"))) long faults_outstanding(void) {
  Guard g;
  return g_live;
}
__attribute__((visibility("default"))) size_t faults_outstanding_bytes(void) {
  Guard g;
  return g_live_bytes;
}
__attribute__((visibility("default"))) long faults_unwiped_frees(void) { return g_unwiped.load(); }
__attribute__((visibility("default"))) void faults_reset_wipe_count(void) { g_unwiped.store(0); }

// --- the interposed functions ----------------------------------------------

__attribute__((visibility("default"))) void *malloc(size_t size) {
  if (!from_watched(__builtin_return_address(0))) return real_malloc(size);
  if (g_alloc.fire()) {
    errno = ENOMEM;
    return nullptr;
  }
  void *p = real_malloc(size);
  track(p, size);
  return p;
}

__attribute__((visibility("default"))) void *calloc(size_t n, size_t size) {
  if (!from_watched(__builtin_return_address(0))) return real_calloc(n, size);
  if (g_alloc.fire()) {
    errno = ENOMEM;
    return nullptr;
  }
  void *p = real_calloc(n, size);
  track(p, n * size);
  return p;
}

__attribute__((visibility("default"))) void *realloc(void *old, size_t size) {
  const bool watched = from_watched(__builtin_return_address(0));
  if (watched && g_alloc.fire()) {
    errno = ENOMEM;
    return nullptr;
  }
  // A resized block keeps its contents by design: no wipe check here.
  untrack(old, false);
  void *p = real_realloc(old, size);
  if (watched) track(p, size);
  return p;
}

__attribute__((visibility("default"))) void free(void *p) {
  untrack(p, true);
  real_free(p);
}

__attribute__((visibility("default"))) void *dlopen(const char *file, int mode) {
  using dlopen_fn = void *(*)(const char *, int);
  static const dlopen_fn real = next_symbol<dlopen_fn>("dlopen");
  if (from_watched(__builtin_return_address(0)) && g_dlopen.fire()) {
    errno = g_dlopen.err.load();
    return nullptr;
  }
  return real(file, mode);
}

__attribute__((visibility("default"))) int pthread_mutex_init(pthread_mutex_t *m,
                                                              const pthread_mutexattr_t *a) {
  using init_fn = int (*)(pthread_mutex_t *, const pthread_mutexattr_t *);
  static const init_fn real = next_symbol<init_fn>("pthread_mutex_init");
  if (from_watched(__builtin_return_address(0)) && g_mutex.fire()) return g_mutex.err.load();
  return real(m, a);
}

}  // extern "C"
