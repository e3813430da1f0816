// zyn_checks.h - known-answer and round-trip checks shared by zyn selftest
// and zyn demo. Each returns whether it passed and a short detail line.
#ifndef JVOP_TOOLS_ZYN_CHECKS_H
#define JVOP_TOOLS_ZYN_CHECKS_H

#include <string>
#include <vector>

#include "zyn_lib.h"

namespace zyn {

struct Check {
  bool ok = false;
  std::string detail;
};

// Through the core library attached to the session:
Check CheckSha256(Session &s);  // FIPS 180-4 example "abc"
Check CheckHmac(Session &s);    // RFC 4231 test case 1
Check CheckHkdf(Session &s);    // RFC 5869 test case 1
Check CheckAesGcm(Session &s);  // GCM test case 2 (AES-128), AES-256 round trip

// Through the extension table:
Check CheckKyber(unsigned k);         // key pair, encapsulation, decapsulation, altered ct
Check CheckDilithium(unsigned mode);  // key pair, sign, verify, altered message
Check CheckArgon2();                  // reference vector (argon2i), verify, wrong password
Check CheckTableSizes();              // accessors agree with zyn's file formats

// LoadedCoreLibraries lists the core library files loaded in this process.
std::vector<std::string> LoadedCoreLibraries();
// DescribeCore names the library generation of a core library file:
// "secondary library (slot 0), FILE" or "primary library (slot 1), FILE".
std::string DescribeCore(const std::string &file);

}  // namespace zyn

#endif  // JVOP_TOOLS_ZYN_CHECKS_H
