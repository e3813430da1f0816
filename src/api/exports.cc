// exports.cc - the forwarded operations, expanded from the slot map.
//
// Each ZYN_<name> behaves as the toolkit function <name> on the core library
// bound in the handle; see dispatch.h for how the slot is chosen.
#include "api/dispatch.h"
#include "common/export.h"

#define ZYN_UNPAREN(...) __VA_ARGS__
#define ZYN_OP(W, FORM, R, NAME, PARAMS, ARGS)                                  \
  extern "C" JVOP_EXPORT R ZYN_##NAME(ZYN_HANDLE *handle, ZYN_UNPAREN PARAMS) { \
    return api::dispatch<W, api::Form::FORM, R>(handle, ZYN_UNPAREN ARGS);      \
  }
#define ZYN_OP0(W, FORM, R, NAME)                           \
  extern "C" JVOP_EXPORT R ZYN_##NAME(ZYN_HANDLE *handle) { \
    return api::dispatch<W, api::Form::FORM, R>(handle);    \
  }
#include "jvop/zyn_slots.def"
