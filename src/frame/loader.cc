// loader.cc - the core library loader and its two library descriptors.
#include "frame/loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "api/stubs.h"
#include "frame/search_order.h"
#include "frame/status.h"
#include "jvop/core_abi.h"
#include "jvop_version.h"

namespace frame {

namespace {

// Identification texts: marker lines naming the library generation each
// instance serves. They are referenced at every load (mark_identity) so that
// they stay in the built file, where tools that read version markers find
// them.
constexpr char kSecondaryIdent[] =
    "@(#) FileDescription: libjvop8nuvs loader of the secondary core library libnuvlib085.so\n"
    "@(#) FileVersion: " JVOP_FILE_VERSION
    "\n"
    "@(#) ProductVersion: " JVOP_VERSION
    "\n"
    "@(#) ProductName: libjvop8nuvs\n";
constexpr char kPrimaryIdent[] =
    "@(#) FileDescription: libjvop8nuvs loader of the primary core library libnuvlib084.so\n"
    "@(#) FileVersion: 8.6.0.0\n"
    "@(#) ProductVersion: " JVOP_VERSION
    "\n"
    "@(#) ProductName: libjvop8nuvs\n";

constexpr LibDescriptor kSecondary = {kSecondaryCore.slot, kSecondaryCore.file,
                                      kSecondaryCore.init_symbol, kSecondaryIdent, 2};
constexpr LibDescriptor kPrimary = {kPrimaryCore.slot, kPrimaryCore.file, kPrimaryCore.init_symbol,
                                    kPrimaryIdent, 0};

constexpr std::size_t constexpr_strlen(const char *s) {
  std::size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}
static_assert(constexpr_strlen(kSecondary.file) == kLibraryFileChars);
static_assert(constexpr_strlen(kPrimary.file) == kLibraryFileChars);

constexpr const char *kDlopenUnknown =
    "Unknown failure during dlopen(), dlerror() reports no error";

// Guards the one-time creation of each instance's mutex against two first
// loads at once.
pthread_mutex_t g_create_lock = PTHREAD_MUTEX_INITIALIZER;

// The identification marks, one byte per instance; written, never read.
volatile unsigned char g_ident_mark[2];

using attach_fn = int32_t (*)(void *ctx, ZYN_STATUS *st);

}  // namespace

constinit Loader secondary_loader{kSecondary};
constinit Loader primary_loader{kPrimary};

class Loader::Lock {
 public:
  explicit Lock(pthread_mutex_t *m) : m_(m) { pthread_mutex_lock(m_); }
  ~Lock() { pthread_mutex_unlock(m_); }
  Lock(const Lock &) = delete;
  Lock &operator=(const Lock &) = delete;

 private:
  pthread_mutex_t *m_;
};

bool Loader::ensure_mutex() {
  pthread_mutex_lock(&g_create_lock);
  if (!mutex_created_) mutex_created_ = pthread_mutex_init(&mutex_, nullptr) == 0;
  bool ok = mutex_created_;
  pthread_mutex_unlock(&g_create_lock);
  return ok;
}

void Loader::mark_identity() {
  unsigned v = static_cast<unsigned char>(d_.ident_text[0]) |
               static_cast<unsigned char>(d_.ident_text[1]);
  v |= static_cast<unsigned>(getpid());
  v |= static_cast<unsigned>(pthread_self());
  g_ident_mark[d_.slot] = static_cast<unsigned char>(v & 0xFFu);
}

int32_t Loader::libInitSymbol(lib_binding *b, ZYN_STATUS *st, const char *dir) {
  void *sym = dlsym(file_, d_.init_symbol);
  if (sym != nullptr) {
    auto init = reinterpret_cast<zyn_core_init_fn>(sym);
    b->context = init(nullptr, st, dir, nullptr, 0);
  } else {
    dlerror();  // drop the lookup's pending error text
    statusWithName(st, 2, 3, "Symbol not found in library", d_.init_symbol);
  }
  if (b->context != nullptr) return 1;
  if (st->major_code != 0) return -2;
  statusWithName(st, 2, 3, "NUV shared library not initialized", d_.init_symbol);
  return -2;
}

bool Loader::search(lib_binding *b, ZYN_STATUS *st, const char *dir, char *path) {
  CandidateList list;
  if (!list.build(dir)) {
    status_fill(st, 4, 15, "Malloc failed");
    return false;
  }
  bool tried = false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    b->context = nullptr;
    b->reserved = nullptr;
    const char *candidate = list[i];
    std::size_t n = std::strlen(candidate);
    if (n > kMaxCandidateChars) continue;
    tried = true;
    std::memcpy(path, candidate, n);
    std::memcpy(path + n, d_.file, kLibraryFileChars + 1);
    file_ = dlopen(path, RTLD_NOW);
    if (file_ == nullptr) {
      // errno is read last: dlopen leaves it alone and dlerror sets it from
      // the failure, so only after dlerror does it say why the open failed.
      const char *text = dlerror();
      if (text == nullptr) text = kDlopenUnknown;
      status_fill(st, 4, 0, text);
      dlerror();
      st->minor_code = errno;
      continue;
    }
    if (libInitSymbol(b, st, candidate) != -2) {
      status_fill(st, 0, 0, "OK");
      return true;
    }
    dlclose(file_);
    file_ = nullptr;
  }
  if (!tried) {
    // Every candidate was too long for a path: there was nothing to open.
    status_fill(st, 2, 9, "Parameter is too large");
    st->aux_code = -1;
  }
  return tried;
}

// release_context hands a context that will not be bound back to the library.
void Loader::release_context(lib_binding *b) {
  ZYN_STATUS scratch;
  std::memset(&scratch, 0, sizeof scratch);
  api::call_slot<ZYN_W_CLEANUP, api::Form::CTX, int32_t>(d_.slot, b, &scratch);
}

lib_binding *Loader::libLoad(ZYN_STATUS *st, const char *dir) {
  if (!ensure_mutex()) {
    status_fill(st, 4, 15, "Failed to create Mutex");
    return nullptr;
  }
  Lock lock(&mutex_);
  mark_identity();
  if (st == nullptr) return nullptr;
  status_copy(st, &standing_);
  if (st->major_code != 0) return nullptr;
  if (dir == nullptr) dir = "";
  if (strnlen(dir, kMaxDirectoryChars + 1) > kMaxDirectoryChars) {
    status_fill(st, 2, 9, "Parameter is too large");
    st->aux_code = -1;
    return nullptr;
  }
  char *path = static_cast<char *>(std::calloc(kPathBufferSize, 1));
  auto *b = static_cast<lib_binding *>(std::calloc(1, sizeof(lib_binding)));
  if (path == nullptr || b == nullptr) {
    std::free(path);
    std::free(b);
    status_fill(st, 4, 15, "Malloc failed");
    return nullptr;
  }
  bool bound;
  if (file_ != nullptr) {
    // Already open for other bindings: a new context from the same file.
    libInitSymbol(b, st, nullptr);
    bound = b->context != nullptr;
    if (bound && st->major_code != 0) {
      // The init symbol made a context but reported failure: the load fails,
      // so the context goes back to the library instead of being lost.
      release_context(b);
      bound = false;
    }
  } else {
    bound = search(b, st, dir, path) && st->major_code == 0;
  }
  std::free(path);
  if (!bound) {
    std::free(b);
    return nullptr;
  }
  ++count_;
  return b;
}

int32_t Loader::libAttach(lib_binding *b, ZYN_STATUS *st) {
  if (b == nullptr) return -2;
  if (b->context == nullptr) {
    status_fill(st, 2, 0, "NUV_Attach called with NULL NUV context");
    return -2;
  }
  void *entry = api::core_entry<ZYN_W_ATTACH>(b->context);
  if (entry == nullptr) {
    // "unititialized" is the text hosts already compare against; it stays.
    status_fill(st, 2, 0, "NUV_Attach called with unititialized NUV context");
    return -2;
  }
  int32_t r = reinterpret_cast<attach_fn>(entry)(b->context, st);
  if (static_cast<uint32_t>(r) > 1 && st != nullptr && ensure_mutex()) {
    Lock lock(&mutex_);
    status_copy(&standing_, st);
  }
  return r;
}

int32_t Loader::libCleanup(lib_binding *b, ZYN_STATUS *st) {
  if (st == nullptr) return -2;
  status_fill(st, 0, 0, "OK");
  if (b == nullptr) {
    status_fill(st, 2, 10, "NUV has not been initialized");
    st->aux_code = -1;
    return 2;
  }
  // A binding exists only after a load, which created the mutex.
  bool locked = ensure_mutex();
  if (locked) pthread_mutex_lock(&mutex_);
  if (file_ != nullptr) api::call_slot<ZYN_W_CLEANUP, api::Form::CTX, int32_t>(d_.slot, b, st);
  b->context = nullptr;
  b->reserved = nullptr;
  --count_;
  std::free(b);
  if (count_ <= 0 && file_ != nullptr) {
    dlclose(file_);
    file_ = nullptr;
    count_ = 0;
  }
  if (locked) pthread_mutex_unlock(&mutex_);
  return st->major_code == 0 ? 1 : -2;
}

int32_t Loader::libSetValue(lib_binding *b, ZYN_STATUS *st, int32_t id, const void *value) {
  if (st == nullptr) return 2;
  status_fill(st, 0, 0, "OK");
  if (b == nullptr || b->context == nullptr) {
    status_fill(st, 2, 14,
                "Attempted to set an initialization value when NUV was in an uninitialized "
                "state");
    return d_.set_value_unbound_result;
  }
  void *entry = api::core_entry<ZYN_W_SET_VALUE>(b->context);
  if (entry == nullptr) return 0;
  return reinterpret_cast<zyn_core_set_value_fn>(entry)(b->context, st, id, value);
}

int32_t Loader::reference_count() {
  if (!ensure_mutex()) return count_;
  Lock lock(&mutex_);
  return count_;
}

bool Loader::file_open() {
  if (!ensure_mutex()) return file_ != nullptr;
  Lock lock(&mutex_);
  return file_ != nullptr;
}

}  // namespace frame
