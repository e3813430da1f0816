// lifecycle.cc - the init symbol and the lifecycle words of one core library.
//
// Compiled once per library: JVOP_CORE_PRIMARY=1 gives the primary library
// (init symbol lib_init, version 8.6.0.0, table to word 561, random seed in
// plain form, approved mode enforced); 0 the secondary library (N_lib_init,
// 8.7.20.0, table to word 609, random seed in context form).
//
// A library context belongs to one library binding of the shim. Its first
// word is the table in force for that context: the normal table, the
// approved table once a primary context has attached in approved mode, or
// the error table (lifecycle words only) after such a context failed a later
// self-test.
#include <dlfcn.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "core/core.h"

#ifndef JVOP_CORE_PRIMARY
#error "JVOP_CORE_PRIMARY must be 0 (secondary library) or 1 (primary library)"
#endif

namespace core {
namespace {

constexpr bool kPrimary = JVOP_CORE_PRIMARY != 0;
constexpr int kWords = kPrimary ? kPrimaryWords : kSecondaryWords;
constexpr const char *kVersion = kPrimary ? "8.6.0.0" : "8.7.20.0";
// The file sits at <directory>/nuv/nuvlib/<file>, the directory being the one
// the shim passes to the init symbol.
constexpr const char *kRelativeDir = "/nuv/nuvlib";
constexpr size_t kDirSize = 4096;

// Value ids answered by get value (word 7).
enum ValueId : int32_t {
  kValueApprovedMode = 0,     // "on" / "off"
  kValueDirectory = 1,        // text
  kValueVersion = 2,          // text
  kValueCryptoVersion = 8,    // int32: OpenSSL_version_num() of the libcrypto in use
  kValueApprovedActive = 11,  // int32: 1 while approved mode is enforced
  kValueSelfTestState = 12,   // int32: 0 not run, 1 passed, -1 failed
  kValueAttached = 15,        // int32: 1 after a successful attach
  kValueLiveContexts = 16,    // int32: contexts of this library in the process
  kValueLastWord = 18,        // int32: last word of the function table
  kValueOperations = 19,      // int32: operations offered by the context's table
};

struct Context {
  void *const *table;  // first word: the function table in force
  bool approved_requested;
  bool attached;
  bool approved_active;
  int32_t self_test;  // 0 not run, 1 passed, -1 failed
  char directory[kDirSize];
};
static_assert(offsetof(Context, table) == 0, "the shim reads the table from the first word");

std::atomic<int32_t> g_live_contexts{0};
std::mutex g_dir_mutex;
char g_directory[kDirSize];  // the last directory given to the init symbol

Context *as_context(void *lib) { return static_cast<Context *>(lib); }

// own_directory derives the load directory from this file's own path when
// the init symbol was never told it: <dir>/nuv/nuvlib/<file> gives <dir>.
void own_directory(char *out, size_t size) {
  out[0] = '\0';
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&own_directory), &info) == 0 || info.dli_fname == nullptr) {
    return;
  }
  char path[PATH_MAX];
  if (realpath(info.dli_fname, path) == nullptr) return;
  char *slash = std::strrchr(path, '/');
  if (slash == nullptr) return;
  *slash = '\0';
  const size_t len = std::strlen(path);
  const size_t rel = std::strlen(kRelativeDir);
  if (len >= rel && std::strcmp(path + len - rel, kRelativeDir) == 0) path[len - rel] = '\0';
  std::snprintf(out, size, "%s", path);
}

// --- tables ---------------------------------------------------------------

int32_t status_entry(void *lib, ZYN_STATUS *st);
int32_t set_value_entry(void *lib, ZYN_STATUS *st, int32_t id, const void *value);
int32_t get_value_entry(void *lib, ZYN_STATUS *st, int32_t id, void *buf, int32_t len);
int32_t attach_entry(void *lib, ZYN_STATUS *st);
int32_t cleanup_entry(void *lib, ZYN_STATUS *st);
int32_t self_test_entry(void *lib, ZYN_STATUS *st);
void seed_fill(ZYN_STATUS *st, int32_t count, unsigned char *buf);
[[maybe_unused]] void seed_ctx_entry(void *lib, ZYN_STATUS *st, int32_t count, unsigned char *buf);
void context_opened();
void context_closed();

struct LibraryTables {
  void *normal[kWords] = {};
  void *approved[kWords] = {};
  void *error[kWords] = {};

  LibraryTables() {
    std::copy_n(normal_table(), kWords, normal);
    std::copy_n(approved_table(), kWords, approved);
    for (void **t : {normal, approved, error}) {
      t[ZYN_W_STATUS] = reinterpret_cast<void *>(&status_entry);
      t[ZYN_W_SET_VALUE] = reinterpret_cast<void *>(&set_value_entry);
      t[ZYN_W_GET_VALUE] = reinterpret_cast<void *>(&get_value_entry);
      t[ZYN_W_ATTACH] = reinterpret_cast<void *>(&attach_entry);
      t[ZYN_W_CLEANUP] = reinterpret_cast<void *>(&cleanup_entry);
      t[ZYN_W_SELF_TEST] = reinterpret_cast<void *>(&self_test_entry);
      if constexpr (kPrimary) {
        t[ZYN_W_RANDOM_SEED] = reinterpret_cast<void *>(&seed_fill);
      } else {
        t[ZYN_W_RANDOM_SEED] = reinterpret_cast<void *>(&seed_ctx_entry);
      }
    }
  }
};

const LibraryTables &library_tables() {
  static const LibraryTables t;
  return t;
}

// --- value helpers ----------------------------------------------------------

int32_t put_text(ZYN_STATUS *st, const char *text, void *buf, int32_t len) {
  auto *out = static_cast<char *>(buf);
  std::memset(out, 0, static_cast<size_t>(len));
  const size_t n = std::strlen(text);
  if (n < static_cast<size_t>(len)) {
    std::memcpy(out, text, n);
    set_status(st, 0, kMinorOk, "Value returned");
    return 0;
  }
  // Cut to fit, always terminated.
  if (len > 0) std::memcpy(out, text, static_cast<size_t>(len) - 1);
  set_status(st, 1, kMinorTruncated, "Value truncated to the buffer");
  return 1;
}

int32_t put_int(ZYN_STATUS *st, int32_t value, void *buf, int32_t len) {
  if (len < static_cast<int32_t>(sizeof value)) {
    set_status(st, 2, kMinorBadArgument, "Buffer too small for an integer value");
    return 2;
  }
  std::memset(buf, 0, static_cast<size_t>(len));
  std::memcpy(buf, &value, sizeof value);
  set_status(st, 0, kMinorOk, "Value returned");
  return 0;
}

// --- lifecycle words --------------------------------------------------------

int32_t status_entry(void *lib, ZYN_STATUS *st) {
  Context *ctx = as_context(lib);
  if (ctx == nullptr) {
    set_status(st, 2, kMinorBadArgument, "No library context");
    return 2;
  }
  if (ctx->self_test < 0) {
    set_status(st, 2, kMinorSelfTestFailed, "Self-test failed; cryptographic operations disabled");
    return 2;
  }
  if (!ctx->attached) {
    set_status(st, 1, kMinorNotAttached, "Library loaded, not attached");
    return 1;
  }
  set_status(st, 0, kMinorOk,
             ctx->approved_active ? "Library attached in approved mode" : "Library attached");
  return 0;
}

int32_t set_value_entry(void *lib, ZYN_STATUS *st, int32_t id, const void *value) {
  Context *ctx = as_context(lib);
  if (ctx == nullptr) {
    set_status(st, 2, kMinorBadArgument, "No library context");
    return 2;
  }
  switch (id) {
    case kValueApprovedMode: {
      const char *text = static_cast<const char *>(value);
      bool on = false;
      if (text != nullptr && strcasecmp(text, "on") == 0) {
        on = true;
      } else if (text == nullptr || strcasecmp(text, "off") != 0) {
        set_status(st, 2, kMinorBadArgument, "Approved mode takes \"on\" or \"off\"");
        return 2;
      }
      if (ctx->attached && on != ctx->approved_requested) {
        set_status(st, 2, kMinorTooLate, "Approved mode can only be changed before attach");
        return 2;
      }
      ctx->approved_requested = on;
      if (on && !kPrimary) {
        set_status(st, 0, kMinorOk, "Approved mode noted; this library restricts no algorithm");
      } else {
        set_status(st, 0, kMinorOk, on ? "Approved mode requested" : "Approved mode off");
      }
      return 0;
    }
    case kValueDirectory:
    case kValueVersion:
    case kValueCryptoVersion:
    case kValueApprovedActive:
    case kValueSelfTestState:
    case kValueAttached:
    case kValueLiveContexts:
    case kValueLastWord:
    case kValueOperations: set_status(st, 2, kMinorReadOnly, "Value is read-only"); return 2;
    default: set_status(st, 2, kMinorUnknownValue, "Unknown value id"); return 2;
  }
}

int32_t get_value_entry(void *lib, ZYN_STATUS *st, int32_t id, void *buf, int32_t len) {
  Context *ctx = as_context(lib);
  if (ctx == nullptr || buf == nullptr || len < 0) {
    set_status(st, 2, kMinorBadArgument, ctx == nullptr ? "No library context" : "No buffer");
    return 2;
  }
  switch (id) {
    case kValueApprovedMode:
      // Before attach: what was requested; after: what is enforced.
      return put_text(st,
                      (ctx->attached ? ctx->approved_active : ctx->approved_requested) ? "on"
                                                                                       : "off",
                      buf, len);
    case kValueDirectory: return put_text(st, ctx->directory, buf, len);
    case kValueVersion: return put_text(st, kVersion, buf, len);
    case kValueCryptoVersion:
      return put_int(st, static_cast<int32_t>(OpenSSL_version_num()), buf, len);
    case kValueApprovedActive: return put_int(st, ctx->approved_active ? 1 : 0, buf, len);
    case kValueSelfTestState: return put_int(st, ctx->self_test, buf, len);
    case kValueAttached: return put_int(st, ctx->attached ? 1 : 0, buf, len);
    case kValueLiveContexts: return put_int(st, g_live_contexts.load(), buf, len);
    case kValueLastWord: return put_int(st, kWords - 1, buf, len);
    case kValueOperations: return put_int(st, offered_operations(ctx->table, kWords - 1), buf, len);
    default: set_status(st, 2, kMinorUnknownValue, "Unknown value id"); return 2;
  }
}

// self_test_failed builds "Self-test failed: <name>" plus a suffix.
void self_test_failed(ZYN_STATUS *st, const char *name, const char *suffix) {
  char text[ZYN_STATUS_TEXT_SIZE];
  std::snprintf(text, sizeof text, "Self-test failed: %s%s", name, suffix);
  set_status(st, 2, kMinorSelfTestFailed, text);
}

int32_t attach_entry(void *lib, ZYN_STATUS *st) {
  Context *ctx = as_context(lib);
  if (ctx == nullptr) {
    set_status(st, 2, kMinorBadArgument, "No library context");
    return 2;
  }
  if (ctx->attached) {
    set_status(st, 1, kMinorOk, "Library already attached");
    return 1;
  }
  const LibraryTables &t = library_tables();
  if (kPrimary && ctx->approved_requested) {
    // Approved mode: the known-answer tests run before any service is offered.
    const char *failed = run_self_test();
    if (failed != nullptr) {
      ctx->self_test = -1;
      self_test_failed(st, failed, "; attach in approved mode refused");
      return 2;
    }
    ctx->self_test = 1;
    ctx->table = t.approved;
    ctx->approved_active = true;
  }
  ctx->attached = true;
  set_status(st, 0, kMinorOk,
             ctx->approved_active ? "Library attached in approved mode" : "Library attached");
  return 0;
}

int32_t cleanup_entry(void *lib, ZYN_STATUS *st) {
  Context *ctx = as_context(lib);
  if (ctx == nullptr) {
    set_status(st, 2, kMinorBadArgument, "No library context");
    return 2;
  }
  ctx->~Context();
  OPENSSL_clear_free(ctx, sizeof *ctx);
  context_closed();
  set_status(st, 0, kMinorOk, "Library context released");
  return 0;
}

int32_t self_test_entry(void *lib, ZYN_STATUS *st) {
  Context *ctx = as_context(lib);
  if (ctx == nullptr) {
    set_status(st, 2, kMinorBadArgument, "No library context");
    return 2;
  }
  const char *failed = run_self_test();
  if (failed != nullptr) {
    ctx->self_test = -1;
    // An approved-mode context stops offering operations (error state).
    if (ctx->approved_active) ctx->table = library_tables().error;
    self_test_failed(st, failed, "");
    return 2;
  }
  ctx->self_test = 1;
  set_status(st, 0, kMinorOk, "Self-test passed");
  return 0;
}

void seed_fill(ZYN_STATUS *st, int32_t count, unsigned char *buf) {
  if (count < 0 || (count > 0 && buf == nullptr)) {
    set_status(st, 2, kMinorBadArgument, "Invalid seed request");
    return;
  }
  if (count > 0 && RAND_priv_bytes(buf, count) != 1) {
    OPENSSL_cleanse(buf, static_cast<size_t>(count));
    set_status(st, 2, kMinorRandomFailed, "Random source failed");
    return;
  }
  set_status(st, 0, kMinorOk, "Random seed generated");
}

void seed_ctx_entry(void *lib, ZYN_STATUS *st, int32_t count, unsigned char *buf) {
  if (lib == nullptr) {
    set_status(st, 2, kMinorBadArgument, "No library context");
    return;
  }
  seed_fill(st, count, buf);
}

// The legacy provider makes the toolkit's older algorithms (MD4, DES, RC4,
// Blowfish, ...) available next to the default ones; the default provider
// stays the automatic fallback. It is held while this library has live
// contexts and released with the last one, so nothing of it outlives the
// library's use (a host's own objects keep their own references).
std::mutex g_provider_mutex;
OSSL_PROVIDER *g_legacy = nullptr;

void context_opened() {
  std::lock_guard<std::mutex> lock(g_provider_mutex);
  if (g_live_contexts.fetch_add(1) == 0 && g_legacy == nullptr) {
    g_legacy = OSSL_PROVIDER_try_load(nullptr, "legacy", 1);
    ERR_clear_error();  // a system without the legacy module still works
  }
}

void context_closed() {
  std::lock_guard<std::mutex> lock(g_provider_mutex);
  if (g_live_contexts.fetch_sub(1) == 1 && g_legacy != nullptr) {
    OSSL_PROVIDER_unload(g_legacy);
    g_legacy = nullptr;
  }
}

void *init(ZYN_STATUS *st, const char *directory) {
  if (directory != nullptr && std::strlen(directory) >= kDirSize) {
    set_status(st, 2, kMinorBadArgument, "Directory name too long");
    return nullptr;
  }
  (void)error_library();
  const LibraryTables &t = library_tables();
  void *mem = OPENSSL_zalloc(sizeof(Context));
  if (mem == nullptr) {
    set_status(st, 4, kMinorNoMemory, "Out of memory");
    return nullptr;
  }
  Context *ctx = new (mem) Context{};
  ctx->table = t.normal;
  {
    std::lock_guard<std::mutex> lock(g_dir_mutex);
    if (directory != nullptr) std::snprintf(g_directory, sizeof g_directory, "%s", directory);
    if (g_directory[0] == '\0') own_directory(g_directory, sizeof g_directory);
    std::memcpy(ctx->directory, g_directory, sizeof ctx->directory);
  }
  context_opened();
  set_status(st, 0, kMinorOk, "Library initialized");
  return ctx;
}

}  // namespace
}  // namespace core

// The init symbol: (null, status record, directory or null, null, 0).
#if JVOP_CORE_PRIMARY
#define JVOP_CORE_INIT_SYMBOL lib_init
#else
#define JVOP_CORE_INIT_SYMBOL N_lib_init
#endif
extern "C" __attribute__((visibility("default"))) void *JVOP_CORE_INIT_SYMBOL(
    void *reserved1, ZYN_STATUS *st, const char *directory, void *reserved2, int flags);
extern "C" void *JVOP_CORE_INIT_SYMBOL(void * /*reserved1*/, ZYN_STATUS *st, const char *directory,
                                       void * /*reserved2*/, int /*flags*/) {
  return core::init(st, directory);
}
