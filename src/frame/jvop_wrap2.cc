// jvop_wrap2.cc - lifecycle and settings calls.
//
// A host creates a handle (ZYN_Init), may set values on it (ZYN_SetValue,
// above all the approved mode), attaches it (ZYN_Attach: the internal init
// chooses, finds and loads one core library into slot 0 or 1, then the
// library's attach entry is called), uses it, and releases it (ZYN_Cleanup).
//
// Process-wide settings: the active-libraries mask (bit value 1 allows the
// primary library, 2 the secondary; 3 at start; set by value 52 and, at the
// first internal init, by VOP_NUV_ACTIVE_LIBS) and the NUV_IGNORE_FIPS
// setting (read at the first ZYN_SetValue). The one-time reads are guarded by
// pthread_once and the settings are atomics, so concurrent first calls are
// safe; a host must still not run lifecycle calls on one handle from two
// threads at once.
#include <pthread.h>
#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/stubs.h"
#include "common/export.h"
#include "common/text.h"
#include "common/handle.h"
#include "frame/loaded.h"
#include "frame/loader.h"
#include "frame/search_order.h"
#include "frame/status.h"
#include "frame/tracer.h"
#include "jvop/core_abi.h"
#include "jvop_version.h"
#include "jvop/zyn.h"

namespace {

constexpr const char *kSource = "jvop_wrap2";
constexpr const char *kNotInitialized = "NUV is not initialized";
constexpr const char *kMinimumSize = "Value does not meet the minimum size requirement (vop_wrap2)";
constexpr const char *kTruncated = "Value has been truncated";
constexpr const char *kAllocationFailed = "Memory allocation failed (vop_wrap2)";
constexpr const char kVersion[] = JVOP_FILE_VERSION;

constexpr int kSecondarySlot = frame::kSecondaryCore.slot;
constexpr int kPrimarySlot = frame::kPrimaryCore.slot;
using frame::kAllowPrimary;
using frame::kAllowSecondary;
using frame::kDirBufferSize;

constexpr int kInstallPathArea = 256;

std::atomic<int32_t> g_active_libs{frame::kAllowBoth};
std::atomic<bool> g_ignore_fips{false};
pthread_once_t g_trace_once = PTHREAD_ONCE_INIT;
pthread_once_t g_ignore_fips_once = PTHREAD_ONCE_INIT;
pthread_once_t g_libs_check_once = PTHREAD_ONCE_INIT;

void open_trace_once() { frame::trace_open("morav step library", nullptr); }

void read_ignore_fips_once() {
  g_ignore_fips.store(frame::ignore_fips_from_text(secure_getenv("NUV_IGNORE_FIPS")),
                      std::memory_order_relaxed);
}

// Reads VOP_NUV_ACTIVE_LIBS into the mask; unset leaves the mask as it is.
void libs_check_once() {
  const char *v = secure_getenv("VOP_NUV_ACTIVE_LIBS");
  frame::trace_note(kSource, "libsCheck", "VOP_NUV_ACTIVE_LIBS", v != nullptr ? v : "(null)");
  if (v != nullptr) g_active_libs.store(frame::active_libs_from_text(v), std::memory_order_relaxed);
}

bool allowed(int32_t bit) { return (g_active_libs.load(std::memory_order_relaxed) & bit) != 0; }

// init_real chooses nothing itself: it loads the library named by choice into
// its slot, when the mask allows it. The caller's record gets the secondary
// load's report; a primary load reports into a scratch record, which is
// copied over when only the primary library ended up loaded.
void init_real(zyn_handle_st *h, ZYN_STATUS *st, int choice) {
  frame::trace_entry(kSource, "NUV_InitReal");
  frame::trace_entry(kSource, "libsCheck");
  pthread_once(&g_libs_check_once, libs_check_once);
  frame::trace_exit(kSource, "libsCheck");

  char *dir = static_cast<char *>(std::calloc(kDirBufferSize, 1));
  auto *scratch = static_cast<ZYN_STATUS *>(std::calloc(1, sizeof(ZYN_STATUS)));
  if (h == nullptr || dir == nullptr || scratch == nullptr) {
    frame::status_fill(st, 2, 15, kAllocationFailed);
  } else {
    frame::status_fill(st, -2, 10, kNotInitialized);
    frame::form_directory(h->install_dir, dir, frame::kSecondaryCore);
    if (allowed(kAllowSecondary) && choice == kSecondarySlot) {
      h->slot[kSecondarySlot] = frame::secondary_loader.libLoad(st, dir);
    }
    if (allowed(kAllowPrimary)) {
      frame::form_directory(h->install_dir, dir, frame::kPrimaryCore);
      if (choice == kPrimarySlot) {
        h->slot[kPrimarySlot] = frame::primary_loader.libLoad(scratch, dir);
      }
    }
    if (h->slot[kSecondarySlot] == nullptr && h->slot[kPrimarySlot] != nullptr) {
      frame::status_copy(st, scratch);
    }
  }
  std::free(dir);
  std::free(scratch);
  frame::trace_exit(kSource, "NUV_InitReal");
}

// release_slots hands every binding of the handle back to its loader.
int32_t release_slots(zyn_handle_st *h, ZYN_STATUS *st, int32_t result) {
  for (int slot = kSecondarySlot; slot <= kPrimarySlot; ++slot) {
    if (h->slot[slot] != nullptr) {
      result = frame::loader_for(slot).libCleanup(h->slot[slot], st);
      h->slot[slot] = nullptr;
    }
  }
  return result;
}

// first_bound is the slot a call with one answer asks: slot 0 when bound,
// else slot 1 when bound, else -1.
int first_bound(const zyn_handle_st *h) {
  if (h->slot[kSecondarySlot] != nullptr) return kSecondarySlot;
  if (h->slot[kPrimarySlot] != nullptr) return kPrimarySlot;
  return -1;
}

const char *mode_text(const zyn_handle_st *h) { return h->approved_mode == 1 ? "on" : "off"; }

// get_value_locally answers ZYN_GetValue for a handle without a library.
// result is what the call has said so far.
int32_t get_value_locally(ZYN_STATUS *st, int32_t id, void *buffer, int32_t length,
                          int32_t result) {
  if (length < 0 || (buffer == nullptr && length > 0)) {
    // Nothing can be cleared or written: refuse before touching the buffer.
    frame::status_fill(st, 2, 9, kMinimumSize);
    return -2;
  }
  auto *out = static_cast<char *>(buffer);
  auto size = static_cast<std::size_t>(length);
  if (size > 0) std::memset(out, 0, size);
  switch (id) {
    case 8:
    case 11:
    case 12:
    case 15:
    case 16:
    case 18:
    case 19:
      if (length <= 3) {
        frame::status_fill(st, 2, 9, kMinimumSize);
        return -2;
      }
      return result;
    case ZYN_VALUE_FIPS_APPROVED_MODE:
      frame::status_set_ok(st);
      if (length > 3) {
        std::memcpy(out, "off", sizeof "off");
        return 0;
      }
      frame::status_fill(st, 1, 8, kTruncated);
      return 1;
    case ZYN_VALUE_INSTALL_PATH: {
      frame::status_set_ok(st);
      char *area = static_cast<char *>(std::calloc(kInstallPathArea, 1));
      if (area == nullptr) {
        frame::status_fill(st, 2, 15, kAllocationFailed);
        return 2;
      }
      jvopnuvs8_path8_7_20(area, kInstallPathArea);
      std::size_t len = std::strlen(area);
      int32_t r = 0;
      if (len >= size) {
        frame::status_fill(st, 1, 8, kTruncated);
        r = 1;
      }
      // A zero-length buffer may be null: copy only when there is room.
      if (const std::size_t n = len < size ? len : size; n > 0) std::memcpy(out, area, n);
      std::free(area);
      return r;
    }
    case ZYN_VALUE_VERSION: {
      frame::status_set_ok(st);
      int32_t r = 0;
      std::size_t len = sizeof kVersion - 1;
      if (length <= static_cast<int32_t>(len)) {
        frame::status_fill(st, 1, 8, kTruncated);
        r = 1;
      }
      if (const std::size_t n = len < size ? len : size; n > 0) std::memcpy(out, kVersion, n);
      return r;
    }
    default: return result;
  }
}

}  // namespace

extern "C" {

JVOP_EXPORT ZYN_HANDLE *ZYN_Init(ZYN_STATUS *status, const char *install_dir) {
  pthread_once(&g_trace_once, open_trace_once);
  frame::trace_entry(kSource, "ZYN_Init");
  frame::status_set_ok(status);
  auto *h = static_cast<zyn_handle_st *>(std::calloc(1, sizeof(zyn_handle_st)));
  if (h == nullptr) {
    // A null handle with an O.K. record would read as success.
    frame::status_fill(status, 2, 15, kAllocationFailed);
  } else if (install_dir != nullptr) {
    jvop::copy_cut(h->install_dir, install_dir, kInstallDirMaxChars);
  }
  frame::trace_exit(kSource, "ZYN_Init");
  return h;
}

JVOP_EXPORT int32_t ZYN_Attach(ZYN_HANDLE *handle, ZYN_STATUS *status) {
  frame::status_fill(status, -2, 10, kNotInitialized);
  ZYN_STATUS scratch;
  std::memset(&scratch, 0, sizeof scratch);
  frame::status_fill(&scratch, -2, 10, kNotInitialized);
  frame::trace_entry(kSource, "ZYN_Attach");
  if (handle == nullptr) {
    frame::trace_exit_result(kSource, "ZYN_Attach", -2);
    return -2;
  }
  // A repeated attach first gives back what the handle holds, so nothing
  // leaks and a changed approved mode chooses afresh.
  if (handle->slot[kSecondarySlot] != nullptr || handle->slot[kPrimarySlot] != nullptr) {
    ZYN_STATUS release;
    std::memset(&release, 0, sizeof release);
    release_slots(handle, &release, 1);
  }
  int choice = frame::first_choice(handle->approved_mode == 1,
                                   g_ignore_fips.load(std::memory_order_relaxed));
  init_real(handle, status, choice);
  if (handle->slot[kSecondarySlot] == nullptr && handle->slot[kPrimarySlot] == nullptr) {
    init_real(handle, status, choice == kPrimarySlot ? kSecondarySlot : kPrimarySlot);
  }
  frame::trace_note(kSource, "ZYN_Attach", "internal NUV_FIPS_APPROVED_MODE set",
                    mode_text(handle));
  if (handle->slot[kSecondarySlot] != nullptr || handle->slot[kPrimarySlot] != nullptr) {
    ZYN_SetValue(handle, status, ZYN_VALUE_FIPS_APPROVED_MODE, mode_text(handle));
  }
  int32_t result = -2;
  int attached = -1;
  if (handle->slot[kPrimarySlot] != nullptr) {
    attached = kPrimarySlot;
  } else if (handle->slot[kSecondarySlot] != nullptr) {
    attached = kSecondarySlot;
  }
  if (attached >= 0) {
    frame::Loader &loader = frame::loader_for(attached);
    result = loader.libAttach(handle->slot[attached], status);
    if (static_cast<uint32_t>(result) > 1) {
      loader.libCleanup(handle->slot[attached], &scratch);
      handle->slot[attached] = nullptr;
    }
  }
  frame::trace_exit_result(kSource, "ZYN_Attach", result);
  return result;
}

JVOP_EXPORT int32_t ZYN_Cleanup(ZYN_HANDLE *handle, ZYN_STATUS *status) {
  frame::trace_entry(kSource, "ZYN_Cleanup");
  frame::status_fill(status, -2, 10, kNotInitialized);
  int32_t result = 1;
  if (handle != nullptr) {
    // Without a record of the caller's the bindings are still released,
    // through a scratch record, so the core libraries are cleaned up.
    ZYN_STATUS scratch;
    std::memset(&scratch, 0, sizeof scratch);
    result = release_slots(handle, status != nullptr ? status : &scratch, result);
  }
  std::free(handle);
  frame::trace_exit_result(kSource, "ZYN_Cleanup", result);
  return result;
}

JVOP_EXPORT int32_t ZYN_GetStatus(ZYN_HANDLE *handle, ZYN_STATUS *status) {
  frame::status_fill(status, 2, 10, "NUV is not initialized (vop_wrap2)");
  if (handle == nullptr) return -2;
  const int slot = first_bound(handle);
  if (slot < 0) return -2;
  return api::call_slot<ZYN_W_STATUS, api::Form::CTX, int32_t>(slot, handle->slot[slot], status);
}

JVOP_EXPORT int32_t ZYN_SelfTest(ZYN_HANDLE *handle, ZYN_STATUS *status) {
  if (handle == nullptr) return -2;
  const int slot = first_bound(handle);
  if (slot < 0) return -2;
  return api::call_slot<ZYN_W_SELF_TEST, api::Form::CTX, int32_t>(slot, handle->slot[slot], status);
}

JVOP_EXPORT void ZYN_GenerateRandomSeed(ZYN_HANDLE *handle, ZYN_STATUS *status, int32_t count,
                                        unsigned char *buffer) {
  if (status != nullptr) std::memset(status, 0, sizeof *status);
  if (handle == nullptr) return;
  // Both bound libraries are asked, secondary first; the stub set decides
  // whether the entry takes the context (secondary) or not (primary).
  for (int slot = kSecondarySlot; slot <= kPrimarySlot; ++slot) {
    if (const lib_binding *b = handle->slot[slot]) {
      api::call_slot<ZYN_W_RANDOM_SEED, api::Form::CTX, void>(slot, b, status, count, buffer);
    }
  }
}

JVOP_EXPORT int32_t ZYN_MemCheck_start(void) { return ZYN_NOT_OFFERED; }

JVOP_EXPORT int32_t ZYN_MemCheck_stop(void) { return ZYN_NOT_OFFERED; }

JVOP_EXPORT int32_t ZYN_SetValue(ZYN_HANDLE *handle, ZYN_STATUS *status, int32_t id,
                                 const void *value) {
  frame::trace_entry(kSource, "ZYN_SetValue");
  frame::status_set_ok(status);
  pthread_once(&g_ignore_fips_once, read_ignore_fips_once);

  if (id == ZYN_VALUE_ACTIVE_LIBS) {
    int32_t result = 0;
    if (value == nullptr) {
      // No integer to read: refuse and keep the mask.
      frame::status_fill(status, 2, 9, kMinimumSize);
      result = 2;
    } else {
      int32_t v;
      std::memcpy(&v, value, sizeof v);
      char text[16];
      std::snprintf(text, sizeof text, "%2d", static_cast<int>(v));
      frame::trace_note(kSource, "ZYN_SetValue", "VOP_NUV_ACTIVE_LIBS", text);
      g_active_libs.store(v & 3, std::memory_order_relaxed);
    }
    frame::trace_exit_result(kSource, "ZYN_SetValue", result);
    return result;
  }

  if (id == ZYN_VALUE_FIPS_APPROVED_MODE) {
    const char *text = static_cast<const char *>(value);
    frame::trace_note(kSource, "ZYN_SetValue", "NUV_FIPS_APPROVED_MODE in", text);
    if (handle != nullptr) {
      if (text != nullptr && strcasecmp(text, "on") == 0) {
        handle->approved_mode = 1;
      } else if (text != nullptr && strcasecmp(text, "off") == 0) {
        handle->approved_mode = 0;
      }
      frame::trace_note(kSource, "ZYN_SetValue", "NUV_FIPS_APPROVED_MODE set to",
                        mode_text(handle));
    }
  }

  int32_t result = 0;
  if (handle != nullptr) {
    lib_binding *secondary = handle->slot[kSecondarySlot];
    lib_binding *primary = handle->slot[kPrimarySlot];
    int32_t secondary_result = 2;
    int32_t primary_result = 0;
    ZYN_STATUS scratch;
    std::memset(&scratch, 0, sizeof scratch);
    if (secondary != nullptr) {
      secondary_result = frame::secondary_loader.libSetValue(secondary, status, id, value);
    }
    if (primary != nullptr) {
      primary_result = frame::primary_loader.libSetValue(primary, &scratch, id, value);
    }
    if (secondary != nullptr && primary != nullptr) {
      result = primary_result == 2 ? secondary_result : primary_result;
      if (secondary_result == 2 && primary_result != 2) frame::status_copy(status, &scratch);
    } else if (secondary != nullptr) {
      result = secondary_result;
    } else if (primary != nullptr) {
      result = primary_result;
    }
  }
  frame::trace_exit_result(kSource, "ZYN_SetValue", result);
  return result;
}

JVOP_EXPORT int32_t ZYN_GetValue(ZYN_HANDLE *handle, ZYN_STATUS *status, int32_t id, void *buffer,
                                 int32_t length) {
  frame::trace_entry(kSource, "ZYN_GetValue");
  int32_t result = -2;
  if (status != nullptr) {
    frame::status_fill(status, -2, 10, kNotInitialized);
    result = 2;
  }
  if (handle != nullptr) {
    // Every bound library answers, secondary first; the later answer stands.
    for (int slot = kSecondarySlot; slot <= kPrimarySlot; ++slot) {
      if (const lib_binding *b = handle->slot[slot]) {
        result = api::call_slot<ZYN_W_GET_VALUE, api::Form::CTX, int32_t>(slot, b, status, id,
                                                                          buffer, length);
      }
    }
    if (first_bound(handle) < 0) result = get_value_locally(status, id, buffer, length, result);
  }
  frame::trace_exit_result(kSource, "ZYN_GetValue", result);
  return result;
}

}  // extern "C"
