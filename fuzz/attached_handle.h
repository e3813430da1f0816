// attached_handle.h - the handles the fuzz targets run their calls on.
#ifndef JVOP_FUZZ_ATTACHED_HANDLE_H
#define JVOP_FUZZ_ATTACHED_HANDLE_H

#include <cstdint>

#include "common/handle.h"
#include "input_reader.h"
#include "jvop/zyn.h"

namespace fuzz_input {

// attached_handle returns a handle attached to the staged secondary library
// (primary false) or primary library, made on the first call and kept for
// the whole run. The primary one is reached through the active-libraries
// mask rather than the approved mode, so both libraries offer every digest;
// the mask is set back to both libraries afterwards.
inline ZYN_HANDLE *attached_handle(bool primary) {
  static ZYN_HANDLE *handles[2] = {nullptr, nullptr};
  ZYN_HANDLE *&h = handles[primary ? 1 : 0];
  if (h == nullptr) {
    ZYN_STATUS st;
    h = ZYN_Init(&st, JVOP_STAGE_LIB);
    require(h != nullptr);
    if (primary) {
      const int32_t only_primary = 1;
      ZYN_SetValue(nullptr, nullptr, ZYN_VALUE_ACTIVE_LIBS, &only_primary);
    }
    require(ZYN_Attach(h, &st) == 0);
    const int32_t both = 3;
    ZYN_SetValue(nullptr, nullptr, ZYN_VALUE_ACTIVE_LIBS, &both);
    require(h->slot[primary ? 1 : 0] != nullptr);
  }
  return h;
}

}  // namespace fuzz_input

#endif  // JVOP_FUZZ_ATTACHED_HANDLE_H
