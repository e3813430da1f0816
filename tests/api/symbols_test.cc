// symbols_test.cc - the shim's dynamic symbol table is exactly its interface.
//
// Reads `nm -D --defined-only` of the built library: every defined symbol is
// one of the lifecycle and settings calls, the forwarded operations of the
// slot map, the HKDF calls, the extension table and the install-location
// calls, each with the default version JVOPNUVS, plus the absolute symbol of
// that version. Nothing else may leave the library.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "slot_map_size.h"

namespace {

struct Symbol {
  char type;
  std::string version;  // after "@@" (default) or "@" (hidden), else empty
  bool default_version;
};

std::set<std::string> expected_names() {
  std::set<std::string> names = {"ZYN_Init",
                                 "ZYN_Attach",
                                 "ZYN_Cleanup",
                                 "ZYN_GetStatus",
                                 "ZYN_SelfTest",
                                 "ZYN_GetValue",
                                 "ZYN_SetValue",
                                 "ZYN_GenerateRandomSeed",
                                 "ZYN_MemCheck_start",
                                 "ZYN_MemCheck_stop",
                                 "ZYN_HKDF_Extract",
                                 "ZYN_HKDF_Expand",
                                 "ZYN_HKDF",
                                 "jvop_exp_init",
                                 "jvopnuvs8_loaded_from8_7_20",
                                 "jvopnuvs8_path8_7_20"};
#define ZYN_OP(W, FORM, R, NAME, PARAMS, ARGS) names.insert("ZYN_" #NAME);
#define ZYN_OP0(W, FORM, R, NAME) names.insert("ZYN_" #NAME);
#include "jvop/zyn_slots.def"
  return names;
}

TEST(Symbols, ExportedSetIsExactlyTheInterface) {
  const std::string cmd = std::string(JVOP_NM) + " -D --defined-only " + JVOP_SHIM_PATH;
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr) << cmd;
  std::map<std::string, Symbol> found;
  char line[1024];
  while (fgets(line, sizeof line, p) != nullptr) {
    std::istringstream ls(line);
    std::string addr, type, name;
    ls >> addr >> type >> name;
    ASSERT_FALSE(name.empty()) << line;
    Symbol s{type[0], "", false};
    if (auto at = name.find("@@"); at != std::string::npos) {
      s.version = name.substr(at + 2);
      s.default_version = true;
      name.resize(at);
    } else if (auto at1 = name.find('@'); at1 != std::string::npos) {
      s.version = name.substr(at1 + 1);
      name.resize(at1);
    }
    found[name] = s;
  }
  ASSERT_EQ(pclose(p), 0) << cmd;

  const std::set<std::string> want = expected_names();
  ASSERT_EQ(want.size(), 10u + test_common::kOperationCount + 3u + 1u + 2u);
  for (const std::string &name : want) {
    auto it = found.find(name);
    if (it == found.end()) {
      ADD_FAILURE() << "not exported: " << name;
      continue;
    }
    EXPECT_EQ(it->second.type, 'T') << name;
    EXPECT_EQ(it->second.version, "JVOPNUVS") << name;
    EXPECT_TRUE(it->second.default_version) << name;
  }
  for (const auto &[name, s] : found) {
    if (name == "JVOPNUVS") {
      EXPECT_EQ(s.type, 'A');
      continue;
    }
    EXPECT_TRUE(want.count(name)) << "exported but not part of the interface: " << name;
  }
  EXPECT_TRUE(found.count("JVOPNUVS")) << "the absolute version symbol is missing";
}

}  // namespace
