// fakecore.cc - a stand-in core library for the frame tests.
//
// One source, built as several .so variants by compile definitions:
//   FAKE_NAME        "sec" or "pri": tags every record and log line
//   FAKE_SLOT        0 (secondary: init symbol N_lib_init, seed entry takes
//                    the context) or 1 (primary: lib_init, seed entry plain)
//   FAKE_INIT_KIND   0 normal, 1 no init symbol, 2 init returns null and
//                    leaves the record alone, 3 init returns null and fills
//                    the record with (2, 77, "fake <name> init refused"),
//                    4 init returns a context whose table pointer is null,
//                    5 init aborts the process (a core library that crashes
//                    while it initialises)
//   FAKE_NEEDS_DEP   when defined, the library needs libfake_dep.so, which
//                    is never installed beside it: its load fails as that
//                    of a core library with a missing dependency does
//
// Behaviour that tests change between calls comes from the environment,
// read at the time of each call (NAME is the FAKE_NAME):
//   FAKE_CORE_LOG            file that receives one line per call
//   FAKE_ATTACH_NAME         result of the attach entry (default 0); other
//                            than 0 and 1 also fills (2, 66, "fake NAME
//                            attach refused")
//   FAKE_INIT_MAJOR_NAME     init fills (value, 78, "fake NAME init warning")
//                            and still returns a context
//   FAKE_CLEANUP_MAJOR_NAME  cleanup fills (value, 88, "fake NAME cleanup")
//                            instead of major 0
//   FAKE_NO_ATTACH_NAME, FAKE_NO_SETVALUE_NAME   leave word 9 / word 5 empty
//                            in the tables of contexts made from then on
//
// Value 9000 of the set-value entry takes a pointer to two int32_t results,
// one per slot: the entry returns its own slot's and fills (result, 90 +
// slot, "fake NAME set 9000"). fake_live_contexts() reports how many
// contexts exist.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "jvop/core_abi.h"

#ifndef FAKE_NAME
#error "FAKE_NAME must be defined"
#endif
#ifndef FAKE_SLOT
#error "FAKE_SLOT must be defined"
#endif
#ifndef FAKE_INIT_KIND
#define FAKE_INIT_KIND 0
#endif

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

#ifdef FAKE_NEEDS_DEP
extern "C" int fake_dep_value(void);
#endif

namespace {

constexpr int kSlot = FAKE_SLOT;
constexpr const char *kName = FAKE_NAME;

struct Context {
  void **table;  // first word: the function table
  int id;
  void *words[ZYN_CORE_TABLE_WORDS];
};

std::atomic<int> g_next_id{1};
std::atomic<int> g_live{0};

const char *env(const char *what) {
  char name[64];
  std::snprintf(name, sizeof name, "FAKE_%s_%s", what, kName);
  return getenv(name);
}

void log_line(const char *fmt, ...) {
  const char *path = getenv("FAKE_CORE_LOG");
  if (path == nullptr || *path == '\0') return;
  char line[1024];
  int n = std::snprintf(line, sizeof line, "%s ", kName);
  va_list ap;
  va_start(ap, fmt);
  n += std::vsnprintf(line + n, sizeof line - static_cast<size_t>(n) - 1, fmt, ap);
  va_end(ap);
  if (n > static_cast<int>(sizeof line) - 2) n = static_cast<int>(sizeof line) - 2;
  line[n++] = '\n';
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t w = write(fd, line, static_cast<size_t>(n));
  (void)w;
  close(fd);
}

void fill(ZYN_STATUS *st, int32_t major, int32_t minor, const char *what) {
  if (st == nullptr) return;
  st->major_code = major;
  st->minor_code = minor;
  std::snprintf(st->description, sizeof st->description, "fake %s %s", kName, what);
}

int ctx_id(void *ctx) { return static_cast<Context *>(ctx)->id; }

int32_t status_entry(void *ctx, ZYN_STATUS *st) {
  log_line("status ctx=%d", ctx_id(ctx));
  fill(st, 0, 0, "status");
  return 21 + 10 * kSlot;
}

int32_t set_value_entry(void *ctx, ZYN_STATUS *st, int32_t id, const void *value) {
  if (id == 0) {
    log_line("set ctx=%d id=0 value=%s", ctx_id(ctx),
             value != nullptr ? static_cast<const char *>(value) : "(null)");
    return 0;
  }
  if (id == 9000 && value != nullptr) {
    int32_t results[2];
    std::memcpy(results, value, sizeof results);
    log_line("set ctx=%d id=9000", ctx_id(ctx));
    fill(st, results[kSlot], 90 + kSlot, "set 9000");
    return results[kSlot];
  }
  log_line("set ctx=%d id=%d", ctx_id(ctx), static_cast<int>(id));
  return 0;
}

int32_t get_value_entry(void *ctx, ZYN_STATUS *st, int32_t id, void *buf, int32_t len) {
  log_line("get ctx=%d id=%d len=%d", ctx_id(ctx), static_cast<int>(id), static_cast<int>(len));
  if (buf != nullptr && len > 0) {
    std::snprintf(static_cast<char *>(buf), static_cast<size_t>(len), "%s:%d", kName,
                  static_cast<int>(id));
  }
  fill(st, 0, 40 + kSlot, "get");
  return 40 + kSlot;
}

int32_t attach_entry(void *ctx, ZYN_STATUS *st) {
  const char *v = env("ATTACH");
  int32_t r = v != nullptr ? static_cast<int32_t>(std::atoi(v)) : 0;
  log_line("attach ctx=%d status=%s", ctx_id(ctx), st != nullptr ? "yes" : "null");
  if (r != 0 && r != 1) fill(st, 2, 66, "attach refused");
  return r;
}

int32_t cleanup_entry(void *ctx, ZYN_STATUS *st) {
  log_line("cleanup ctx=%d", ctx_id(ctx));
  const char *v = env("CLEANUP_MAJOR");
  if (v != nullptr) {
    fill(st, std::atoi(v), 88, "cleanup");
  } else {
    fill(st, 0, 0, "cleanup");
  }
  std::free(ctx);
  g_live.fetch_sub(1);
  return 0;
}

int32_t self_test_entry(void *ctx, ZYN_STATUS *st) {
  log_line("selftest ctx=%d", ctx_id(ctx));
  fill(st, 0, 0, "selftest");
  return 22 + 10 * kSlot;
}

void seed_fill(ZYN_STATUS *st, int32_t count, unsigned char *buf) {
  if (buf != nullptr && count > 0) {
    std::memset(buf, kSlot == 0 ? 0x5A : 0xC3, static_cast<size_t>(count));
  }
  fill(st, 0, 0, "seed");
}

void seed_ctx_entry(void *ctx, ZYN_STATUS *st, int32_t count, unsigned char *buf) {
  log_line("seed ctx=%d count=%d", ctx_id(ctx), static_cast<int>(count));
  seed_fill(st, count, buf);
}

void seed_plain_entry(ZYN_STATUS *st, int32_t count, unsigned char *buf) {
  log_line("seed plain count=%d", static_cast<int>(count));
  seed_fill(st, count, buf);
}

int md_size_entry(const void *) { return 200 + kSlot; }

int rand_bytes_entry(unsigned char *buf, int num) {
  if (buf != nullptr && num > 0) std::memset(buf, 0x11 * (kSlot + 1), static_cast<size_t>(num));
  return 1;
}

template <typename F>
void put(Context *c, int w, F *fn) {
  c->words[w] = reinterpret_cast<void *>(fn);
}

[[maybe_unused]] void *make_context(ZYN_STATUS *st, const char *dir) {
#ifdef FAKE_NEEDS_DEP
  if (fake_dep_value() != 1) return nullptr;
#endif
  auto *c = static_cast<Context *>(std::calloc(1, sizeof(Context)));
  if (c == nullptr) return nullptr;
  c->table = c->words;
  c->id = g_next_id.fetch_add(1);
  put(c, ZYN_W_STATUS, &status_entry);
  if (env("NO_SETVALUE") == nullptr) put(c, ZYN_W_SET_VALUE, &set_value_entry);
  put(c, ZYN_W_GET_VALUE, &get_value_entry);
  if (env("NO_ATTACH") == nullptr) put(c, ZYN_W_ATTACH, &attach_entry);
  put(c, ZYN_W_CLEANUP, &cleanup_entry);
  put(c, ZYN_W_SELF_TEST, &self_test_entry);
  if (kSlot == 0) {
    put(c, ZYN_W_RANDOM_SEED, &seed_ctx_entry);
  } else {
    put(c, ZYN_W_RANDOM_SEED, &seed_plain_entry);
  }
  put(c, 33, &md_size_entry);      // EVP_MD_size
  put(c, 111, &rand_bytes_entry);  // RAND_bytes
  g_live.fetch_add(1);
  log_line("init dir=%s ctx=%d", dir != nullptr ? dir : "(null)", c->id);
  if (const char *v = env("INIT_MAJOR")) fill(st, std::atoi(v), 78, "init warning");
  return c;
}

[[maybe_unused]] void *init_entry(void *reserved1, [[maybe_unused]] ZYN_STATUS *st, const char *dir,
                                  void *reserved2, int flags) {
  if (reserved1 != nullptr || reserved2 != nullptr || flags != 0) {
    log_line("init unexpected arguments");
  }
#if FAKE_INIT_KIND == 0
  return make_context(st, dir);
#elif FAKE_INIT_KIND == 5
  log_line("init dir=%s abort", dir != nullptr ? dir : "(null)");
  std::abort();
#elif FAKE_INIT_KIND == 4
  // No cleanup entry can be reached through a missing table, so the context
  // is not allocated: nothing is left behind when the file is closed.
  static Context no_table{};
  log_line("init dir=%s ctx=no-table", dir != nullptr ? dir : "(null)");
  return &no_table;
#else
  log_line("init dir=%s ctx=none", dir != nullptr ? dir : "(null)");
#if FAKE_INIT_KIND == 3
  fill(st, 2, 77, "init refused");
#endif
  return nullptr;
#endif
}

}  // namespace

extern "C" {
void *N_lib_init(void *r1, ZYN_STATUS *st, const char *dir, void *r2, int flags);
void *lib_init(void *r1, ZYN_STATUS *st, const char *dir, void *r2, int flags);
int fake_live_contexts(void);
}

#if FAKE_INIT_KIND != 1
#if FAKE_SLOT == 0
FAKE_EXPORT void *N_lib_init(void *r1, ZYN_STATUS *st, const char *dir, void *r2, int flags) {
  return init_entry(r1, st, dir, r2, flags);
}
#else
FAKE_EXPORT void *lib_init(void *r1, ZYN_STATUS *st, const char *dir, void *r2, int flags) {
  return init_entry(r1, st, dir, r2, flags);
}
#endif
#endif

// fake_live_contexts reports how many contexts of this library are alive.
FAKE_EXPORT int fake_live_contexts(void) { return g_live.load(); }
