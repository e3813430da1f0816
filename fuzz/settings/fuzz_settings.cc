// fuzz_settings.cc - ZYN_GetValue and ZYN_SetValue on arbitrary ids, buffer
// lengths and texts.
//
// Input (see fuzz_settings_seeds.cc for the layout in bytes): the handle to
// use (none, a fresh handle without a library, one attached to the secondary
// core library, one attached to the primary), the call, flags (status record
// or none, null buffer or value), the value id, a signed buffer length and the
// value text. Buffers are allocated with exactly the length given, so the
// sanitizers see any write past them.
//
// Without a library the answer is computed here as well, from the documented
// rules, and must agree byte for byte: result, record and buffer. With a
// library the core library answers; then the record's text must still be
// terminated within its field and nothing may be written outside the buffer.
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/handle.h"
#include "../attached_handle.h"
#include "../input_reader.h"
#include "jvop/zyn.h"
#include "jvop_version.h"

namespace {

using fuzz_input::attached_handle;
using fuzz_input::Reader;
using fuzz_input::require;

bool text_terminated(const ZYN_STATUS &st) {
  return std::memchr(st.description, '\0', sizeof st.description) != nullptr;
}

struct Outcome {
  int32_t result;
  bool has_record;
  int32_t major, minor;
  std::string text;
};

// local_get_value is ZYN_GetValue's answer for a handle without a library:
// the result, the record and the buffer the call must leave.
Outcome local_get_value(bool has_status, int32_t id, bool null_buffer, int32_t length,
                        std::vector<uint8_t> *buffer) {
  Outcome o{has_status ? 2 : -2, has_status, -2, 10, "NUV is not initialized"};
  auto set = [&](int32_t major, int32_t minor, const char *text) {
    o.major = major;
    o.minor = minor;
    o.text = text;
  };
  if (length < 0 || (null_buffer && length > 0)) {
    // Nothing can be cleared: refused before the buffer is touched.
    set(2, 9, "Value does not meet the minimum size requirement (vop_wrap2)");
    o.result = -2;
    return o;
  }
  std::fill(buffer->begin(), buffer->end(), 0);
  auto put = [&](const std::string &text) {
    const size_t n = std::min(text.size(), buffer->size());
    if (n > 0) std::memcpy(buffer->data(), text.data(), n);
  };
  switch (id) {
    case 8:
    case 11:
    case 12:
    case 15:
    case 16:
    case 18:
    case 19:
      if (length <= 3) {
        set(2, 9, "Value does not meet the minimum size requirement (vop_wrap2)");
        o.result = -2;
      }
      return o;
    case 0:
      set(0, 0, "O.K.");
      if (length > 3) {
        put("off");
        o.result = 0;
      } else {
        set(1, 8, "Value has been truncated");
        o.result = 1;
      }
      return o;
    case 1: {
      set(0, 0, "O.K.");
      char dir[256];
      jvopnuvs8_path8_7_20(dir, sizeof dir);
      const std::string text = dir;
      o.result = 0;
      if (text.size() >= static_cast<size_t>(length)) {
        set(1, 8, "Value has been truncated");
        o.result = 1;
      }
      put(text);
      return o;
    }
    case 2:
      set(0, 0, "O.K.");
      o.result = 0;
      if (length <= static_cast<int32_t>(std::strlen(JVOP_FILE_VERSION))) {
        set(1, 8, "Value has been truncated");
        o.result = 1;
      }
      put(JVOP_FILE_VERSION);
      return o;
    default: return o;
  }
}

void check_record(const Outcome &want, const ZYN_STATUS &st) {
  if (!want.has_record) return;
  require(st.major_code == want.major && st.minor_code == want.minor);
  require(text_terminated(st) && want.text == st.description);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Reader in{data, size};
  const uint8_t which = in.byte();
  const uint8_t flags = in.byte();
  const int32_t id = (flags & 0x40) ? in.int32() : static_cast<int32_t>(in.byte() % 64);
  // Lengths mostly small, now and then anything an int16 holds.
  const int32_t length = (flags & 0x20) ? static_cast<int16_t>(in.int32() & 0xFFFF)
                                        : static_cast<int32_t>(in.byte()) - 16;
  const std::string text(reinterpret_cast<const char *>(in.p), in.n);
  const bool set_call = (flags & 1) != 0;
  const bool has_status = (flags & 2) == 0;
  const bool null_arg = (flags & 4) != 0;

  ZYN_HANDLE *handle = nullptr;
  bool own = false;
  switch (which & 3) {
    case 0: break;
    case 1: {
      handle = ZYN_Init(nullptr, nullptr);
      require(handle != nullptr);
      own = true;
      break;
    }
    default: handle = attached_handle((which & 3) == 3); break;
  }
  const bool has_library = handle != nullptr && !own;

  ZYN_STATUS st;
  std::memset(&st, 0x7E, sizeof st);  // no terminator anywhere to begin with
  ZYN_STATUS *stp = has_status ? &st : nullptr;

  if (set_call) {
    int32_t number = length;
    const void *value = nullptr;
    if (!null_arg)
      value = (id == ZYN_VALUE_ACTIVE_LIBS) ? static_cast<const void *>(&number)
                                            : static_cast<const void *>(text.c_str());
    const int32_t before = handle != nullptr ? handle->approved_mode : 0;
    const int32_t r = ZYN_SetValue(handle, stp, id, value);
    if (has_status) require(text_terminated(st));
    if (id == ZYN_VALUE_ACTIVE_LIBS) {
      require(r == (value == nullptr ? 2 : 0));
      // Keep both libraries allowed for the handles attached later.
      const int32_t both = 3;
      ZYN_SetValue(nullptr, nullptr, ZYN_VALUE_ACTIVE_LIBS, &both);
    } else if (!has_library) {
      require(r == 0);
      if (has_status)
        require(st.major_code == 0 && st.minor_code == 0 &&
                std::strcmp(st.description, "O.K.") == 0);
    }
    if (handle != nullptr) {
      int32_t want = before;
      if (id == ZYN_VALUE_FIPS_APPROVED_MODE && value != nullptr) {
        if (strcasecmp(text.c_str(), "on") == 0) want = 1;
        if (strcasecmp(text.c_str(), "off") == 0) want = 0;
      }
      require(handle->approved_mode == want);
      // The attached handles keep the mode they were attached with.
      if (has_library) handle->approved_mode = before;
    }
  } else {
    // Exactly length bytes (one byte for lengths of 0 or less, which must
    // not be written), guarded on both sides by the sanitizer's redzones.
    const size_t room = length > 0 ? static_cast<size_t>(length) : 1;
    std::vector<uint8_t> buf(room, 0xC3);
    const std::vector<uint8_t> before = buf;
    void *bp = null_arg ? nullptr : buf.data();
    const int32_t r = ZYN_GetValue(handle, stp, id, bp, length);
    if (has_status) require(text_terminated(st));
    if (handle == nullptr) {
      require(r == (has_status ? 2 : -2));
      require(buf == before);
      if (has_status) check_record({2, true, -2, 10, "NUV is not initialized"}, st);
    } else if (!has_library) {
      std::vector<uint8_t> want_buf = before;
      std::vector<uint8_t> *wp = &want_buf;
      std::vector<uint8_t> shrunk;
      if (length <= 0) {
        shrunk.clear();  // nothing may be cleared or written
        wp = &shrunk;
      }
      const Outcome want = local_get_value(has_status, id, null_arg, length, wp);
      require(r == want.result);
      check_record(want, st);
      if (length > 0 && !null_arg) require(buf == want_buf);
      if (length <= 0 || null_arg) require(buf == before);
    } else if (length <= 0 || null_arg) {
      // The core library may refuse or answer, but it has no room to write.
      if (length <= 0) require(buf == before);
    }
  }
  if (own) require(ZYN_Cleanup(handle, nullptr) == 1);
  return 0;
}
