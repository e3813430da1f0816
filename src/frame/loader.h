// loader.h - finds, opens, initialises, attaches and releases a core library.
//
// One loader, instantiated twice by a library descriptor: the secondary
// library (handle slot 0, libnuvlib085.so, init symbol N_lib_init) and the
// primary library (slot 1, libnuvlib084.so, init symbol lib_init). Each
// instance keeps process-wide state: the open file, a reference count of the
// live library bindings (the file is closed with the last one), and a standing
// status that every load starts from. The standing status is O.K. until the
// library refuses an attach; from then on every load of that library fails at
// once with the refusing attach's record, for the rest of the process.
//
// The instance's mutex is held across the whole of libLoad and libCleanup, so
// concurrent first loads and releases of one library are serialised: a load
// never sees a file that a release is closing. The init symbol and the
// cleanup entry of the core library therefore run under that mutex and must
// not call back into the lifecycle calls for the same library.
#ifndef JVOP_FRAME_LOADER_H
#define JVOP_FRAME_LOADER_H

#include <pthread.h>

#include <cstdint>

#include "common/handle.h"
#include "frame/search_order.h"
#include "jvop/zyn.h"

namespace frame {

// LibDescriptor is what distinguishes the two instances.
struct LibDescriptor {
  int slot;                          // handle slot the library serves
  const char *file;                  // appended to each candidate directory
  const char *init_symbol;           // exported by the core library
  const char *ident_text;            // identification text (file version inside)
  int32_t set_value_unbound_result;  // libSetValue without binding or context
};

class Loader {
 public:
  constexpr explicit Loader(const LibDescriptor &d) : d_(d) {}
  Loader(const Loader &) = delete;
  Loader &operator=(const Loader &) = delete;

  // libLoad returns a new library binding holding a library context of this
  // library, or null; the record receives the outcome: (0, 0, "OK") on
  // success. dir is the directory searched first (then the entries of
  // LD_LIBRARY_PATH and their parents, then dir again). A record is required.
  lib_binding *libLoad(ZYN_STATUS *st, const char *dir);

  // libAttach calls the library's attach entry (word 9) and returns its
  // result, or -2 without binding, context or entry. A result other than 0
  // and 1 makes the record the library's standing status.
  int32_t libAttach(lib_binding *b, ZYN_STATUS *st);

  // libCleanup calls the library's cleanup entry (word 11), frees the binding
  // and closes the file with the last binding. Returns 1 when the record says
  // success, -2 otherwise; 2 for a null binding; -2 without a record, in which
  // case nothing is released.
  int32_t libCleanup(lib_binding *b, ZYN_STATUS *st);

  // libSetValue forwards a value to the library's set-value entry (word 5).
  // Returns the library's result, 0 when it has no such entry, 2 without a
  // record, and the descriptor's value without binding or context.
  int32_t libSetValue(lib_binding *b, ZYN_STATUS *st, int32_t id, const void *value);

  // Observers, for tests: the live bindings and whether the file is open.
  int32_t reference_count();
  bool file_open();

 private:
  class Lock;
  bool ensure_mutex();
  int32_t libInitSymbol(lib_binding *b, ZYN_STATUS *st, const char *dir);
  // search tries the candidates in order; false when none could be tried
  // (the record then says why).
  bool search(lib_binding *b, ZYN_STATUS *st, const char *dir, char *path);
  void mark_identity();
  void release_context(lib_binding *b);

  const LibDescriptor &d_;
  void *file_ = nullptr;
  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
  bool mutex_created_ = false;
  int32_t count_ = 0;
  ZYN_STATUS standing_ = {0, 0, "O.K.", 0};
};

extern Loader secondary_loader;  // slot 0
extern Loader primary_loader;    // slot 1

// loader_for returns the instance serving handle slot 0 or 1.
inline Loader &loader_for(int slot) { return slot == 0 ? secondary_loader : primary_loader; }

}  // namespace frame

#endif  // JVOP_FRAME_LOADER_H
