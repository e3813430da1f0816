// handle.h - the inside of a context handle and of a library binding.
//
// Both the lifecycle calls, which fill a handle's slots, and the exported
// operations, which only read them, need these types; they live here, below
// both, so neither folder depends on the other for them.
#ifndef JVOP_COMMON_HANDLE_H
#define JVOP_COMMON_HANDLE_H

#include <cstddef>
#include <cstdint>

#include "jvop/zyn.h"

// A library binding: the record a handle slot points to. Its first word holds
// the library context returned by the core library's init symbol; the second
// word stays zero.
struct lib_binding {
  void *context;
  void *reserved;
};

inline constexpr std::size_t kInstallDirSize = 1024;
inline constexpr std::size_t kInstallDirMaxChars = 255;

// The context handle. Field order is fixed: slot 0 (secondary library), slot 1
// (primary library), the approved-mode flag, the install directory.
struct zyn_handle_st {
  lib_binding *slot[2];
  int32_t approved_mode;
  char install_dir[kInstallDirSize];
};

static_assert(offsetof(zyn_handle_st, slot) == 0);
static_assert(offsetof(zyn_handle_st, approved_mode) == 2 * sizeof(void *));
static_assert(sizeof(lib_binding) == 2 * sizeof(void *));

#endif  // JVOP_COMMON_HANDLE_H
