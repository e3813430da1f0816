// slot_map_size.h - sizes derived from the slot map itself, for tests that
// would otherwise retype them.
#ifndef JVOP_TESTS_COMMON_SLOT_MAP_SIZE_H
#define JVOP_TESTS_COMMON_SLOT_MAP_SIZE_H

#include <cstddef>

#include "jvop/core_abi.h"

namespace test_common {

// kOperationCount is the number of forwarded operations: one per row of
// zyn_slots.def.
inline constexpr std::size_t kOperationCount = 0
#define ZYN_OP(W, FORM, R, NAME, PARAMS, ARGS) +1
#define ZYN_OP0(W, FORM, R, NAME) +1
#include "jvop/zyn_slots.def"
    ;

// kSecondaryLastWord and kPrimaryLastWord are the last table words each
// library is asked for.
inline constexpr int kSecondaryLastWord = ZYN_CORE_TABLE_WORDS - 1;
inline constexpr int kPrimaryLastWord = ZYN_CORE_PRIMARY_LAST_WORD;

}  // namespace test_common

#endif  // JVOP_TESTS_COMMON_SLOT_MAP_SIZE_H
