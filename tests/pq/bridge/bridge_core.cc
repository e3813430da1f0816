// bridge_core.cc - a minimal secondary core library for the bridge tests.
//
// It offers what the bridge reaches through the frame: the set-value, attach
// and clean-up words and RAND_bytes (word 111). Every call appends a line to
// the file named by BRIDGE_CORE_LOG. BRIDGE_CORE_ATTACH sets the attach
// result (default 0), BRIDGE_CORE_RAND the RAND_bytes result (default 1).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "jvop/core_abi.h"

namespace {

constexpr int kRandBytesWord = 111;

struct Context {
  void **table;
  void *words[ZYN_CORE_TABLE_WORDS];
};

unsigned g_counter = 0;

void log_line(const char *text) {
  const char *path = std::getenv("BRIDGE_CORE_LOG");
  if (path == nullptr) return;
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const ssize_t w = write(fd, text, std::strlen(text));
  (void)w;
  close(fd);
}

int env_int(const char *name, int fallback) {
  const char *v = std::getenv(name);
  return v != nullptr ? std::atoi(v) : fallback;
}

int32_t set_value_entry(void *, ZYN_STATUS *, int32_t, const void *) {
  log_line("set\n");
  return 0;
}

int32_t attach_entry(void *, ZYN_STATUS *st) {
  log_line("attach\n");
  const int r = env_int("BRIDGE_CORE_ATTACH", 0);
  if (r != 0 && r != 1 && st != nullptr) {
    st->major_code = 2;
    std::snprintf(st->description, sizeof st->description, "bridge core attach refused");
  }
  return r;
}

int32_t cleanup_entry(void *ctx, ZYN_STATUS *) {
  log_line("cleanup\n");
  std::free(ctx);
  return 0;
}

// Distinct bytes on every call, so the KEM sees fresh seeds.
int rand_bytes_entry(unsigned char *buf, int num) {
  char line[32];
  std::snprintf(line, sizeof line, "rand %d\n", num);
  log_line(line);
  for (int i = 0; i < num; ++i) {
    buf[i] = static_cast<unsigned char>(g_counter * 131 + static_cast<unsigned>(i) * 7 + 1);
  }
  ++g_counter;
  return env_int("BRIDGE_CORE_RAND", 1);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void *N_lib_init(void *, ZYN_STATUS *,
                                                                   const char *, void *, int);

void *N_lib_init(void *, ZYN_STATUS *, const char *, void *, int) {
  log_line("init\n");
  auto *c = static_cast<Context *>(std::calloc(1, sizeof(Context)));
  if (c == nullptr) return nullptr;
  c->table = c->words;
  c->words[ZYN_W_SET_VALUE] = reinterpret_cast<void *>(&set_value_entry);
  c->words[ZYN_W_ATTACH] = reinterpret_cast<void *>(&attach_entry);
  c->words[ZYN_W_CLEANUP] = reinterpret_cast<void *>(&cleanup_entry);
  c->words[kRandBytesWord] = reinterpret_cast<void *>(&rand_bytes_entry);
  return c;
}
