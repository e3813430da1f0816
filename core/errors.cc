// errors.cc - the core's own error-queue entries and status records.
//
// The core registers one error library with OpenSSL, so that its refusals
// land in the same error queue as libcrypto's and read back through
// ERR_get_error / ERR_error_string like any other entry. The strings stay
// registered for the life of the process: the core library is linked with
// -z nodelete, so they are never unmapped under OpenSSL's string table.
#include <cstring>

#include "core/core.h"

namespace core {
namespace {

ERR_STRING_DATA g_library_name[] = {
    {0, "NUV core library"},
    {0, nullptr},
};

ERR_STRING_DATA g_reasons[] = {
    {ERR_PACK(0, 0, kReasonNotApproved), "algorithm not approved in approved mode"},
    {ERR_PACK(0, 0, kReasonBadArgument), "invalid argument"},
    {ERR_PACK(0, 0, kReasonBufferTooSmall), "output buffer too small"},
    {ERR_PACK(0, 0, kReasonWrongState), "operation not allowed in this state"},
    {ERR_PACK(0, 0, kReasonIvExhausted), "IV invocation counter exhausted"},
    {ERR_PACK(0, 0, kReasonUnknownName), "unknown mechanism name"},
    {ERR_PACK(0, 0, kReasonAuthFailed), "authentication failed"},
    {0, nullptr},
};

int register_library() {
  // ERR_load_strings stamps the library into codes up to the first zero
  // code, so the reasons and the library's own name are loaded apart.
  const int lib = ERR_get_next_error_library();
  ERR_load_strings(lib, g_reasons);
  g_library_name[0].error = ERR_PACK(lib, 0, 0);
  ERR_load_strings(0, g_library_name);
  return lib;
}

}  // namespace

int error_library() {
  static const int lib = register_library();
  return lib;
}

void raise_error(int reason, const char *detail) {
  const int lib = error_library();
  if (detail != nullptr) {
    ERR_raise_data(lib, reason, "%s", detail);
  } else {
    ERR_raise(lib, reason);
  }
}

void set_status(ZYN_STATUS *st, int32_t major, int32_t minor, const char *text) {
  if (st == nullptr) return;
  st->major_code = major;
  st->minor_code = minor;
  std::memset(st->description, 0, sizeof st->description);
  if (text != nullptr) {
    std::strncpy(st->description, text, sizeof st->description - 1);
  }
  st->aux_code = 0;
}

}  // namespace core
