// random_bridge.cc - random bytes for the post-quantum code, drawn through the
// library's own exported interface on a private context handle.
//
// The first draw of the process creates the handle with ZYN_Init (no install
// directory, so the core libraries are looked for where the library finds its
// own file), attaches it with ZYN_Attach and registers the exit handler that
// releases it. A mutex serialises that set-up, so two threads that draw first
// at the same moment make one handle between them; later draws only read the
// handle and call ZYN_RAND_bytes, whose thread safety is the core library's.
#include "pq/random_bridge.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "jvop/zyn.h"
#include "jvop/zyn_ops.h"

namespace {

std::atomic<ZYN_HANDLE *> pq_random_handle{nullptr};
pthread_mutex_t g_setup_lock = PTHREAD_MUTEX_INITIALIZER;
// Set while an exit handler is registered that has not run yet, so a handle
// made after that handler ran (a draw from a later exit handler) is still
// released, and no handler is registered twice.
std::atomic<bool> g_exit_handler_pending{false};

// Requests are passed on in pieces that fit the toolkit's int count.
constexpr uint64_t kMaxPiece = uint64_t{1} << 30;

[[noreturn]] void give_up() {
  std::fputs("Could not initialize NUV, aborting\n", stdout);
  std::exit(1);
}

void release_at_exit() {
  g_exit_handler_pending.store(false);
  pq_random_cleanup();
}

// set_up makes and attaches the handle; it does not return on failure. The
// exit handler is registered before the attach result is looked at, so the
// exit of a failed set-up still releases what the attach left behind.
ZYN_HANDLE *set_up() {
  ZYN_STATUS status;
  std::memset(&status, 0, sizeof status);
  ZYN_HANDLE *handle = ZYN_Init(&status, nullptr);
  if (handle == nullptr) give_up();
  const int32_t attached = ZYN_Attach(handle, &status);
  // Published only once attached, so no other thread draws on it earlier.
  pq_random_handle.store(handle, std::memory_order_release);
  if (!g_exit_handler_pending.load()) {
    // atexit from a shared library is bound to that library (the C library
    // passes its __dso_handle), so the handler also runs if it is unloaded.
    if (std::atexit(release_at_exit) == 0) g_exit_handler_pending.store(true);
  }
  if (attached != 0 && attached != 1) give_up();
  return handle;
}

ZYN_HANDLE *handle_for_draw() {
  ZYN_HANDLE *handle = pq_random_handle.load(std::memory_order_acquire);
  if (handle != nullptr) return handle;
  pthread_mutex_lock(&g_setup_lock);
  handle = pq_random_handle.load(std::memory_order_acquire);
  if (handle == nullptr) handle = set_up();
  pthread_mutex_unlock(&g_setup_lock);
  return handle;
}

}  // namespace

int32_t pq_random_bytes(uint8_t *out, uint64_t len) {
  ZYN_HANDLE *handle = handle_for_draw();
  while (len > 0) {
    const uint64_t piece = len < kMaxPiece ? len : kMaxPiece;
    // A failed draw leaves the buffer unfilled; the callers have no failure
    // path, so no key material may come out of it.
    if (ZYN_RAND_bytes(handle, out, static_cast<int>(piece)) != 1) give_up();
    out += piece;
    len -= piece;
  }
  return 0;
}

void pq_random_cleanup() {
  ZYN_HANDLE *handle = pq_random_handle.exchange(nullptr, std::memory_order_acq_rel);
  if (handle == nullptr) return;
  ZYN_STATUS status;
  std::memset(&status, 0, sizeof status);
  ZYN_Cleanup(handle, &status);
}
