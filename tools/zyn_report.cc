// zyn_report.cc - see zyn_report.h.
#include "zyn_report.h"

#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/search_order.h"
#include "zyn_checks.h"

namespace zyn {
namespace {

// Value ids the core libraries answer beyond the shim's own.
constexpr int32_t kValueCryptoVersion = 8;
constexpr int32_t kValueApprovedActive = 11;

// Leaves *out untouched when the library returns a nonzero code, so a caller's string keeps its
// earlier content, empty in a fresh AttachFacts.
bool TextValue(Session &s, int32_t id, std::string *out) {
  char buf[1024] = {0};
  ZYN_STATUS st{};
  // The length passed is one short of the buffer, so the zero in its last byte stays and the text
  // is terminated even when the value fills the rest.
  int32_t rc = ZYN_GetValue(s.get(), &st, id, buf, sizeof buf - 1);
  if (rc != 0) return false;
  *out = std::string(buf, strnlen(buf, sizeof buf));
  return true;
}

bool IntValue(Session &s, int32_t id, int32_t *out) {
  int32_t v = 0;
  ZYN_STATUS st{};
  if (ZYN_GetValue(s.get(), &st, id, &v, sizeof v) != 0) return false;
  *out = v;
  return true;
}

// Walks the loaded objects and returns the path of the first whose name contains name_part, or an
// empty string when none does. The nonzero return from the callback is what ends the walk.
std::string MappedFile(const char *name_part) {
  struct Search {
    const char *part;
    std::string found;
  } search{name_part, {}};
  dl_iterate_phdr(
      [](struct dl_phdr_info *info, size_t, void *data) {
        auto *s = static_cast<Search *>(data);
        if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, s->part) != nullptr) {
          s->found = info->dlpi_name;
          return 1;
        }
        return 0;
      },
      &search);
  return search.found;
}

}  // namespace

const char *CoreRole(int slot) {
  if (slot == frame::kPrimaryCore.slot) return frame::kPrimaryCore.role;
  if (slot == frame::kSecondaryCore.slot) return frame::kSecondaryCore.role;
  return "unknown";
}

AttachFacts Attach(Session &s, bool approved_requested) {
  AttachFacts f;
  f.approved_requested = approved_requested;
  f.ignore_fips = frame::ignore_fips_from_text(std::getenv("NUV_IGNORE_FIPS"));
  const char *mask = std::getenv("VOP_NUV_ACTIVE_LIBS");
  // An unset variable allows the primary; the null test has to come first, because only a set
  // value is parsed.
  f.primary_allowed = mask == nullptr ||
                      (frame::active_libs_from_text(mask) & frame::kAllowPrimary) != 0;
  f.result = s.Attach();
  f.status = s.status();
  // Results 0 and 1 both count as attached; after any other, the fields below keep their defaults,
  // slot -1 included.
  f.attached = f.result == 0 || f.result == 1;
  if (!f.attached) return f;
  for (const std::string &core : LoadedCoreLibraries()) {
    for (const frame::CoreLibrary *c : {&frame::kSecondaryCore, &frame::kPrimaryCore}) {
      const std::string file = c->file;
      // Suffix match on the path. The size test guards the subtraction, which would wrap for a
      // path shorter than the file name. If several paths match, the last one sets slot and
      // core_file.
      if (core.size() >= file.size() &&
          core.compare(core.size() - file.size(), file.size(), file) == 0) {
        f.slot = c->slot;
        f.core_file = core;
      }
    }
  }
  TextValue(s, ZYN_VALUE_VERSION, &f.core_version);
  TextValue(s, ZYN_VALUE_FIPS_APPROVED_MODE, &f.core_mode);
  int32_t v = 0;
  if (IntValue(s, kValueCryptoVersion, &v)) {
    f.has_crypto = true;
    f.crypto_number = static_cast<uint32_t>(v);
  }
  f.crypto_path = MappedFile("/libcrypto.so");
  // Any answer other than 1 is stored as 0; -1 remains only when the value could not be read.
  if (IntValue(s, kValueApprovedActive, &v)) f.approved_active = v == 1 ? 1 : 0;
  return f;
}

std::string CryptoVersionText(uint32_t n) {
  // Version numbers of libcrypto 3: major in the top four bits, then eight
  // bits of minor, eight unused, eight of patch and four of status.
  char buf[64];
  // For 0x30000110 the shifts give 3, 0 and 0x11, which is 17, hence "3.0.17".
  std::snprintf(buf, sizeof buf, "%u.%u.%u", n >> 28, (n >> 20) & 0xffu, (n >> 4) & 0xffu);
  return buf;
}

std::string CryptoVersionLine(uint32_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, " (0x%08x)", n);
  return CryptoVersionText(n) + buf;
}

// The order of the tests matters: each message relies on the earlier cases being ruled out, and
// only one branch yields enforced = true.
ApprovedVerdict JudgeApproved(const AttachFacts &f) {
  if (!f.attached) return {false, "not enforced: no core library is attached"};
  if (!f.approved_requested) return {false, "not enforced: not requested"};
  // Has to precede the comparison with the primary's slot, since -1 differs from it too and would
  // be reported as the secondary.
  if (f.slot < 0) {
    return {false,
            "not known to be enforced: the attached core library's file was not found among "
            "the loaded files"};
  }
  if (f.slot != frame::kPrimaryCore.slot) {
    // Tested before ignore_fips, so the mask is the reason given when both apply.
    if (!f.primary_allowed) {
      return {false,
              "not enforced: VOP_NUV_ACTIVE_LIBS does not allow the primary core library, "
              "and the secondary does not enforce it"};
    }
    if (f.ignore_fips) {
      return {false,
              "not enforced: NUV_IGNORE_FIPS puts the secondary core library first, and it "
              "does not enforce it"};
    }
    return {false,
            "not enforced: the handle fell back to the secondary core library, which does "
            "not enforce it"};
  }
  if (f.approved_active == 1) return {true, "enforced by the primary core library"};
  if (f.approved_active == 0) {
    return {false,
            "not enforced: the primary core library reports it as not in force (value 11 "
            "is 0)"};
  }
  return {false, "not known to be enforced: the primary core library does not answer value 11"};
}

}  // namespace zyn
