// zyn_report.h - what zyn info and zyn doctor say about an attached handle:
// which core library serves it, its version, the libcrypto under it, and
// whether approved mode is really in force.
#ifndef JVOP_TOOLS_ZYN_REPORT_H
#define JVOP_TOOLS_ZYN_REPORT_H

#include <cstdint>
#include <string>

#include "jvop/zyn.h"
#include "zyn_lib.h"

namespace zyn {

// AttachFacts is the outcome of ZYN_Attach on a session and what the
// attached core library answers about itself.
struct AttachFacts {
  bool approved_requested = false;
  int32_t result = -2;
  ZYN_STATUS status{};
  bool attached = false;
  int slot = -1;             // 0 secondary, 1 primary, -1 unknown
  std::string core_file;     // the core library file mapped into the process
  std::string core_version;  // value 2, empty when not answered
  std::string core_mode;     // value 0, empty when not answered
  bool has_crypto = false;
  uint32_t crypto_number = 0;   // value 8: the libcrypto version number
  std::string crypto_path;      // libcrypto's file mapped into the process
  int approved_active = -1;     // value 11: 1 enforced, 0 not, -1 not answered
  bool ignore_fips = false;     // NUV_IGNORE_FIPS as the library reads it
  bool primary_allowed = true;  // by VOP_NUV_ACTIVE_LIBS
};

// Attach runs ZYN_Attach on the session and gathers the facts.
AttachFacts Attach(Session &s, bool approved_requested);

// CryptoVersionText renders a libcrypto version number as "3.0.17";
// CryptoVersionLine adds the number itself: "3.0.17 (0x30000110)".
std::string CryptoVersionText(uint32_t number);
std::string CryptoVersionLine(uint32_t number);

// ApprovedVerdict says whether approved mode is enforced on the handle, and
// in words why not.
struct ApprovedVerdict {
  bool enforced = false;
  std::string text;
};
ApprovedVerdict JudgeApproved(const AttachFacts &f);

// CoreRole names a slot: "secondary", "primary" or "unknown".
const char *CoreRole(int slot);

}  // namespace zyn

#endif  // JVOP_TOOLS_ZYN_REPORT_H
