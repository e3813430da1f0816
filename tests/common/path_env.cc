// path_env.cc - skips a whole test program that CTest runs for an
// instruction-set path (JVOP_PQ_ISA) this processor does not have, so that a
// path is tested wherever it exists and never fails where it cannot run.
#include <gtest/gtest.h>

#include <cstdlib>

#include "pq/isa.h"

namespace {

class PathEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    jvop::pq_isa wanted;
    const char *name = std::getenv("JVOP_PQ_ISA");
    if (name != nullptr && jvop::pq_isa_parse(name, &wanted) && !jvop::pq_isa_available(wanted)) {
      GTEST_SKIP() << "this processor has no " << name << " path";
    }
  }
};

[[maybe_unused]] testing::Environment *const g_path_env = testing::AddGlobalTestEnvironment(
    new PathEnvironment);

}  // namespace
