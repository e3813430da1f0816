// dispatch_test.cc - every forwarded operation, over every handle state, through
// the shim, against the recording fake core.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/dispatch.h"
#include "recording_core.h"
#include "slot_map_size.h"

namespace {

using fake::calls;
using fake::to_word;

// sentinel is the value passed as parameter i: distinct per position and type
// class, and using the full width of 64-bit parameters.
template <typename T>
T sentinel(int i) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(uintptr_t{0x7a5e00001000} + uintptr_t(i) * 0x10);
  } else if constexpr (sizeof(T) >= 8) {
    return static_cast<T>((uint64_t(i) + 1) << 32 | uint64_t(100 + i));
  } else {
    return static_cast<T>(100 + i);
  }
}

enum class Kind { kInteger, kPointer, kNone };

// What one call of an export with sentinel arguments gave, and what the
// fake libraries would answer for it.
struct Outcome {
  Kind kind = Kind::kNone;
  uint64_t result = 0;
  uint64_t from_lib[2] = {0, 0};
  uint64_t no_library = 0;   // -2 converted to the result type, or null
  uint64_t not_offered = 0;  // -3 converted to the result type, or null
  std::vector<uint64_t> args;
};

template <typename R, typename... A, std::size_t... I>
Outcome invoke(R (*fn)(ZYN_HANDLE *, A...), ZYN_HANDLE *h, int w, std::index_sequence<I...>) {
  Outcome o;
  o.args = {to_word(sentinel<A>(int(I)))...};
  if constexpr (std::is_void_v<R>) {
    fn(h, sentinel<A>(int(I))...);
  } else {
    o.kind = std::is_pointer_v<R> ? Kind::kPointer : Kind::kInteger;
    o.result = to_word(fn(h, sentinel<A>(int(I))...));
    o.from_lib[0] = to_word(fake::answer<R>(0, w));
    o.from_lib[1] = to_word(fake::answer<R>(1, w));
    if constexpr (!std::is_pointer_v<R>) {
      o.no_library = to_word(static_cast<R>(-2));
      o.not_offered = to_word(static_cast<R>(-3));
    }
  }
  return o;
}

template <typename R, typename... A>
Outcome invoke(R (*fn)(ZYN_HANDLE *, A...), ZYN_HANDLE *h, int w) {
  return invoke(fn, h, w, std::index_sequence_for<A...>{});
}

template <typename R, typename... A>
constexpr int param_count(R (*)(ZYN_HANDLE *, A...)) {
  return int(sizeof...(A));
}

template <typename R, typename... A>
constexpr Kind kind_of(R (*)(ZYN_HANDLE *, A...)) {
  return std::is_void_v<R> ? Kind::kNone : std::is_pointer_v<R> ? Kind::kPointer : Kind::kInteger;
}

struct Op {
  int w;
  const char *name;
  api::Form form;
  Kind kind;
  int params;
  api::Kind dispatch;  // as the exported function was built
  Outcome (*run)(ZYN_HANDLE *h);
};

#define ZYN_OP(W, FORM, R, NAME, PARAMS, ARGS) \
  {W,                                          \
   "ZYN_" #NAME,                               \
   api::Form::FORM,                            \
   kind_of(&ZYN_##NAME),                       \
   param_count(&ZYN_##NAME),                   \
   api::kKindOf<W, R>,                         \
   [](ZYN_HANDLE *h) { return invoke(&ZYN_##NAME, h, W); }},
#define ZYN_OP0(W, FORM, R, NAME) ZYN_OP(W, FORM, R, NAME, (), ())
const Op kOps[] = {
#include "jvop/zyn_slots.def"
};

std::string hex(uint64_t v) {
  std::ostringstream s;
  s << "0x" << std::hex << v;
  return s.str();
}

// typed_rows reads slot_map.tsv, the slot map typed from the text's tables
// rather than expanded from the .def: W, exported name, passed count ("ctx +
// caller arguments" for context form), fallback ("-2", "0" or "none") and
// dispatch kind ("first-available", "every-available" or "slot-0-only").
// An unreadable file or a row of another width gives no rows.
const std::vector<std::vector<std::string>> &typed_rows() {
  static const std::vector<std::vector<std::string>> rows = [] {
    std::vector<std::vector<std::string>> out;
    std::ifstream in(JVOP_SLOT_MAP_TSV);
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) continue;
      std::vector<std::string> cols;
      std::istringstream ls(line);
      for (std::string col; std::getline(ls, col, '\t');) cols.push_back(col);
      if (cols.size() != 5) return std::vector<std::vector<std::string>>{};
      out.push_back(cols);
    }
    return out;
  }();
  return rows;
}

// kind_name is the typed table's name of a dispatch kind.
const char *kind_name(api::Kind k) {
  switch (k) {
    case api::Kind::FIRST_AVAILABLE: return "first-available";
    case api::Kind::EVERY_AVAILABLE: return "every-available";
    case api::Kind::SLOT0_ONLY: return "slot-0-only";
  }
  return "?";
}

TEST(SlotMap, MatchesTypedTable) {
  const auto &rows = typed_rows();
  ASSERT_EQ(rows.size(), std::size(kOps)) << JVOP_SLOT_MAP_TSV << " unreadable or malformed";
  ASSERT_EQ(rows.size(), test_common::kOperationCount);
  int prev_w = ZYN_W_SELF_TEST;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Op &op = kOps[i];
    const std::string passed = op.form == api::Form::CTX ? "ctx + caller arguments"
                                                         : std::to_string(op.params);
    const std::string fallback = op.kind == Kind::kNone      ? "none"
                                 : op.kind == Kind::kPointer ? "0"
                                                             : "-2";
    EXPECT_EQ(rows[i][0], std::to_string(op.w)) << "row " << i << " " << op.name;
    EXPECT_EQ(rows[i][1], op.name) << "W " << op.w;
    EXPECT_EQ(rows[i][2], passed) << op.name;
    EXPECT_EQ(rows[i][3], fallback) << op.name;
    EXPECT_EQ(rows[i][4], kind_name(op.dispatch)) << op.name;
    EXPECT_EQ(op.w % 2, 1) << op.name;
    EXPECT_GT(op.w, prev_w) << op.name;
    EXPECT_NE(op.w, ZYN_W_RANDOM_SEED) << op.name;
    prev_w = op.w;
  }
  EXPECT_EQ(prev_w, test_common::kSecondaryLastWord);
}

// The fake libraries: library 0 with a full table (to word 609), library 1
// with a table that ends after word 561, a library of each size whose table
// is all null, and contexts whose table pointer is null. Every table ends right before an
// unreadable page.
class Dispatch : public ::testing::Test {
 public:
  Dispatch() {
    fake::fill<0>(full0_.words(), ZYN_CORE_TABLE_WORDS - 1);
    fake::fill<1>(short1_.words(), ZYN_CORE_PRIMARY_LAST_WORD);
    calls().clear();
  }
  ~Dispatch() override { fake::on_call() = nullptr; }

  const void *context_of(int lib) const { return lib == 0 ? &lib0_ : &lib1_; }

  fake::GuardedTable full0_{ZYN_CORE_TABLE_WORDS};
  fake::GuardedTable short1_{ZYN_CORE_PRIMARY_LAST_WORD + 1};
  fake::GuardedTable empty0_{ZYN_CORE_TABLE_WORDS};
  fake::GuardedTable empty1_{ZYN_CORE_PRIMARY_LAST_WORD + 1};
  fake::Library lib0_{full0_.words()};
  fake::Library lib1_{short1_.words()};
  fake::Library lib0_empty_{empty0_.words()};
  fake::Library lib1_empty_{empty1_.words()};
  fake::Library lib0_no_table_{nullptr};
  fake::Library lib1_no_table_{nullptr};
  lib_binding b0_{&lib0_, nullptr};
  lib_binding b1_{&lib1_, nullptr};
  lib_binding b0_no_context_{nullptr, nullptr};
  lib_binding b1_no_context_{nullptr, nullptr};
  lib_binding b0_no_entries_{&lib0_empty_, nullptr};
  lib_binding b1_no_entries_{&lib1_empty_, nullptr};
  lib_binding b0_no_table_{&lib0_no_table_, nullptr};
  lib_binding b1_no_table_{&lib1_no_table_, nullptr};
};

enum class Res { kLib0, kLib1, kNoLibrary, kNotOffered };

struct Expect {
  std::vector<int> libs;  // the libraries called, in order
  Res result;             // ignored for operations without result
};

struct Scenario {
  const char *name;
  bool null_handle;
  lib_binding Dispatch::*slot0;
  lib_binding Dispatch::*slot1;
  Expect first_available, every_available, slot0_only;
};

// The handle states and, per dispatch kind, which libraries are called and
// what comes back.
const Scenario kScenarios[] = {
    {"null handle",
     true,
     nullptr,
     nullptr,
     {{}, Res::kNoLibrary},
     {{}, Res::kNoLibrary},
     {{}, Res::kNoLibrary}},
    {"both slots empty",
     false,
     nullptr,
     nullptr,
     {{}, Res::kNoLibrary},
     {{}, Res::kNoLibrary},
     {{}, Res::kNotOffered}},
    {"slot 0 only",
     false,
     &Dispatch::b0_,
     nullptr,
     {{0}, Res::kLib0},
     {{0}, Res::kLib0},
     {{0}, Res::kLib0}},
    {"slot 1 only",
     false,
     nullptr,
     &Dispatch::b1_,
     {{1}, Res::kLib1},
     {{1}, Res::kLib1},
     {{}, Res::kNotOffered}},
    {"both slots",
     false,
     &Dispatch::b0_,
     &Dispatch::b1_,
     {{0}, Res::kLib0},
     {{0, 1}, Res::kLib0},
     {{0}, Res::kLib0}},
    {"slot 0 without context, slot 1 bound",
     false,
     &Dispatch::b0_no_context_,
     &Dispatch::b1_,
     {{}, Res::kNoLibrary},
     {{1}, Res::kLib1},
     {{}, Res::kNoLibrary}},
    {"slot 0 without entries, slot 1 bound",
     false,
     &Dispatch::b0_no_entries_,
     &Dispatch::b1_,
     {{}, Res::kNoLibrary},
     {{1}, Res::kLib1},
     {{}, Res::kNoLibrary}},
    {"slot 1 only, without context",
     false,
     nullptr,
     &Dispatch::b1_no_context_,
     {{}, Res::kNoLibrary},
     {{}, Res::kNoLibrary},
     {{}, Res::kNotOffered}},
    {"slot 1 only, without entries",
     false,
     nullptr,
     &Dispatch::b1_no_entries_,
     {{}, Res::kNoLibrary},
     {{}, Res::kNoLibrary},
     {{}, Res::kNotOffered}},
    {"slot 0 without table, slot 1 bound",
     false,
     &Dispatch::b0_no_table_,
     &Dispatch::b1_,
     {{}, Res::kNoLibrary},
     {{1}, Res::kLib1},
     {{}, Res::kNoLibrary}},
    {"slot 1 only, without table",
     false,
     nullptr,
     &Dispatch::b1_no_table_,
     {{}, Res::kNoLibrary},
     {{}, Res::kNoLibrary},
     {{}, Res::kNotOffered}},
};

TEST_F(Dispatch, EveryOperationOverEveryHandleState) {
  // What each operation should do comes from the typed kind, so a wrong rule
  // in dispatch.h cannot agree with itself here.
  const auto &rows = typed_rows();
  ASSERT_EQ(rows.size(), std::size(kOps));
  for (const Scenario &sc : kScenarios) {
    zyn_handle_st handle{};
    handle.slot[0] = sc.slot0 ? &(this->*sc.slot0) : nullptr;
    handle.slot[1] = sc.slot1 ? &(this->*sc.slot1) : nullptr;
    for (std::size_t row = 0; row < std::size(kOps); ++row) {
      const Op &op = kOps[row];
      SCOPED_TRACE(std::string(sc.name) + ", " + op.name + " (W " + std::to_string(op.w) + ")");
      const std::string &kind = rows[row][4];
      ASSERT_TRUE(kind == "slot-0-only" || kind == "every-available" || kind == "first-available")
          << kind;
      const Expect &want = kind == "slot-0-only"       ? sc.slot0_only
                           : kind == "every-available" ? sc.every_available
                                                       : sc.first_available;
      calls().clear();
      const Outcome got = op.run(sc.null_handle ? nullptr : &handle);

      ASSERT_EQ(calls().size(), want.libs.size());
      for (std::size_t i = 0; i < want.libs.size(); ++i) {
        const fake::Call &c = calls()[i];
        EXPECT_EQ(c.lib, want.libs[i]);
        EXPECT_EQ(c.w, op.w);
        EXPECT_EQ(c.with_context, op.form == api::Form::CTX);
        if (c.with_context) {
          EXPECT_EQ(c.context, context_of(c.lib));
        }
        EXPECT_EQ(c.args, got.args);
      }
      if (op.kind == Kind::kNone) continue;
      uint64_t expected = 0;
      switch (want.result) {
        case Res::kLib0: expected = got.from_lib[0]; break;
        case Res::kLib1: expected = got.from_lib[1]; break;
        case Res::kNoLibrary: expected = got.no_library; break;
        case Res::kNotOffered: expected = got.not_offered; break;
      }
      EXPECT_EQ(hex(got.result), hex(expected));
    }
  }
}

TEST_F(Dispatch, UnsignedResultsFallBackToMinusTwoOfTheirType) {
  zyn_handle_st handle{};
  handle.slot[0] = &b0_no_entries_;
  EXPECT_EQ(ZYN_ERR_get_error(&handle), static_cast<unsigned long>(-2));
  EXPECT_EQ(ZYN_ERR_peek_error(&handle), static_cast<unsigned long>(-2));
  EXPECT_EQ(ZYN_ERR_peek_last_error(nullptr), static_cast<unsigned long>(-2));
  EXPECT_EQ(ZYN_EC_POINT_point2oct(&handle, nullptr, nullptr, 0, nullptr, 0, nullptr),
            static_cast<size_t>(-2));
  handle.slot[0] = nullptr;
  EXPECT_EQ(ZYN_EVP_PKEY_get1_tls_encodedpoint(&handle, nullptr, nullptr), static_cast<size_t>(-3));
  EXPECT_TRUE(calls().empty());
}

// Every-available: slot 1 is read only after slot 0's library has returned.
TEST_F(Dispatch, EveryAvailableReadsSlot1AfterSlot0Returns) {
  zyn_handle_st handle{};
  handle.slot[0] = &b0_;
  fake::on_call() = [&](int lib, int) {
    if (lib == 0) handle.slot[1] = &b1_;
  };
  ZYN_EVP_PKEY_free(&handle, nullptr);
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_EQ(calls()[1].lib, 1);

  calls().clear();
  fake::on_call() = [&](int lib, int) {
    if (lib == 0) handle.slot[1] = nullptr;
  };
  ZYN_EVP_MD_do_all_sorted(&handle, nullptr, nullptr);
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].lib, 0);
}

// The random-seed word: context form through the slot-0 set, plain form with
// the same three arguments through the slot-1 set.
TEST_F(Dispatch, RandomSeedFormDependsOnStubSet) {
  using SeedSig = void (*)(ZYN_HANDLE *, ZYN_STATUS *, int32_t, unsigned char *);
  full0_.words()[ZYN_W_RANDOM_SEED] = reinterpret_cast<void *>(
      &fake::Entry<0, ZYN_W_RANDOM_SEED, SeedSig>::with_context);
  short1_.words()[ZYN_W_RANDOM_SEED] = reinterpret_cast<void *>(
      &fake::Entry<1, ZYN_W_RANDOM_SEED, SeedSig>::plain);
  ZYN_STATUS st{};
  unsigned char buf[8] = {};
  const std::vector<uint64_t> args = {to_word(&st), 7, to_word(&buf[0])};

  api::stub<api::kSecondary, ZYN_W_RANDOM_SEED, api::Form::CTX, void>(&b0_, &st, int32_t{7}, buf);
  api::stub<api::kPrimary, ZYN_W_RANDOM_SEED, api::Form::CTX, void>(&b1_, &st, int32_t{7}, buf);
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_TRUE(calls()[0].with_context);
  EXPECT_EQ(calls()[0].context, &lib0_);
  EXPECT_EQ(calls()[0].args, args);
  EXPECT_FALSE(calls()[1].with_context);
  EXPECT_EQ(calls()[1].lib, 1);
  EXPECT_EQ(calls()[1].args, args);

  // Without a context or an entry nothing is called.
  calls().clear();
  api::stub<api::kPrimary, ZYN_W_RANDOM_SEED, api::Form::CTX, void>(&b1_no_context_, &st,
                                                                    int32_t{7}, buf);
  api::stub<api::kSecondary, ZYN_W_RANDOM_SEED, api::Form::CTX, void>(&b0_no_entries_, &st,
                                                                      int32_t{7}, buf);
  EXPECT_TRUE(calls().empty());
}

}  // namespace
