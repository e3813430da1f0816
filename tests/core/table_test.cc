// table_test.cc - the two core library files opened directly, as the
// loader opens them: exported symbols, the init symbol and its context, the
// function table against the slot map, and the lifecycle words called in
// their own forms.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "jvop/core_abi.h"
#include "slot_map_size.h"

namespace {

struct Library {
  const char *path;
  const char *init_symbol;
  const char *other_symbol;
  bool primary;
};

// Test names show the library, not the bytes of the record.
void PrintTo(const Library &lib, std::ostream *os) {
  *os << (lib.primary ? "primary" : "secondary");
}

const Library kSecondary{JVOP_SECONDARY_CORE, "N_lib_init", "lib_init", false};
const Library kPrimary{JVOP_PRIMARY_CORE, "lib_init", "N_lib_init", true};

class Table : public ::testing::TestWithParam<Library> {
 protected:
  void SetUp() override {
    dl_ = dlopen(GetParam().path, RTLD_NOW);
    ASSERT_NE(dl_, nullptr) << dlerror();
    init_ = reinterpret_cast<zyn_core_init_fn>(dlsym(dl_, GetParam().init_symbol));
    ASSERT_NE(init_, nullptr);
  }
  void TearDown() override {
    if (dl_ != nullptr) dlclose(dl_);
  }

  void *open_context(const char *dir) {
    ZYN_STATUS st{};
    void *ctx = init_(nullptr, &st, dir, nullptr, 0);
    EXPECT_NE(ctx, nullptr);
    EXPECT_EQ(st.major_code, 0);
    return ctx;
  }
  static void *const *table_of(void *ctx) { return *static_cast<void *const *const *>(ctx); }
  template <typename F>
  static F word(void *ctx, int w) {
    return reinterpret_cast<F>(table_of(ctx)[w]);
  }
  int32_t cleanup(void *ctx) {
    ZYN_STATUS st{};
    return word<zyn_core_status_fn>(ctx, ZYN_W_CLEANUP)(ctx, &st);
  }
  int last_word() const {
    return GetParam().primary ? test_common::kPrimaryLastWord : test_common::kSecondaryLastWord;
  }

  void *dl_ = nullptr;
  zyn_core_init_fn init_ = nullptr;
};

TEST_P(Table, ExportsOnlyItsInitSymbol) {
  EXPECT_EQ(dlsym(dl_, GetParam().other_symbol), nullptr);
  // Internal names of the core stay local.
  for (const char *name :
       {"_ZN4core13run_self_testEv", "_ZN4core12normal_tableEv", "_ZN4impl16AES_GCM_CTX_newEv"}) {
    EXPECT_EQ(dlsym(dl_, name), nullptr) << name;
  }
}

TEST_P(Table, EveryRowOfTheSlotMapIsFilled) {
  void *ctx = open_context("/opt/example/lib/N");
  void *const *t = table_of(ctx);
  std::string missing, beyond;
  // OS_helpers (609) has no sound meaning and stays null (docs/core.md).
#define ZYN_OP(W, FORM, R, NAME, PARAMS, ARGS) check(W, #NAME);
#define ZYN_OP0(W, FORM, R, NAME) check(W, #NAME);
  auto check = [&](int w, const char *name) {
    if (w > last_word()) return;  // never read through the primary library's slot
    if (t[w] == nullptr && std::strcmp(name, "OS_helpers") != 0) missing += std::string(name) + " ";
    if (t[w] != nullptr && std::strcmp(name, "OS_helpers") == 0) beyond += name;
  };
#include "jvop/zyn_slots.def"
  EXPECT_EQ(missing, "");
  EXPECT_EQ(beyond, "");
  for (int w : {ZYN_W_STATUS, ZYN_W_SET_VALUE, ZYN_W_GET_VALUE, ZYN_W_ATTACH, ZYN_W_CLEANUP,
                ZYN_W_SELF_TEST, ZYN_W_RANDOM_SEED}) {
    EXPECT_NE(t[w], nullptr) << "lifecycle word " << w;
  }
  EXPECT_EQ(t[ZYN_W_RESERVED], nullptr);

  // The table ends at the library's last word (its own value 18).
  int32_t last = 0;
  ZYN_STATUS st{};
  ASSERT_EQ(word<zyn_core_get_value_fn>(ctx, ZYN_W_GET_VALUE)(ctx, &st, 18, &last, 4), 0);
  EXPECT_EQ(last, last_word());
  EXPECT_EQ(cleanup(ctx), 0);
}

TEST_P(Table, MatchingOperationsGoStraightIntoLibcrypto) {
  void *crypto = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(crypto, nullptr);
  void *ctx = open_context(nullptr);
  void *const *t = table_of(ctx);
  EXPECT_EQ(t[41], dlsym(crypto, "EVP_DigestUpdate"));
  EXPECT_EQ(t[73], dlsym(crypto, "EVP_EncryptUpdate"));
  EXPECT_EQ(t[29], dlsym(crypto, "EVP_MD_CTX_reset"));       // EVP_MD_CTX_cleanup
  EXPECT_EQ(t[33], dlsym(crypto, "EVP_MD_get_size"));        // EVP_MD_size
  EXPECT_EQ(t[115], dlsym(crypto, "EVP_PKEY_decrypt_old"));  // 4-argument EVP_PKEY_decrypt
  EXPECT_EQ(t[505], dlsym(crypto, "EVP_PKEY_encrypt"));      // EVP_PKEY_encrypt_new
  EXPECT_NE(t[23], dlsym(crypto, "EVP_MD_CTX_free"));        // has an int result here
  EXPECT_EQ(cleanup(ctx), 0);
  dlclose(crypto);
}

TEST_P(Table, InitRemembersTheDirectoryOfTheFirstLoad) {
  void *first = open_context("/opt/example/lib/C");
  void *second = open_context(nullptr);  // already loaded: no directory
  EXPECT_NE(first, second);
  for (void *ctx : {first, second}) {
    char dir[64] = {};
    ZYN_STATUS st{};
    ASSERT_EQ(word<zyn_core_get_value_fn>(ctx, ZYN_W_GET_VALUE)(ctx, &st, 1, dir, sizeof dir), 0);
    EXPECT_STREQ(dir, "/opt/example/lib/C");
  }
  EXPECT_EQ(cleanup(first), 0);
  EXPECT_EQ(cleanup(second), 0);
  // A directory that cannot be held is refused with a status.
  const std::string huge(5000, 'd');
  ZYN_STATUS st{};
  EXPECT_EQ(init_(nullptr, &st, huge.c_str(), nullptr, 0), nullptr);
  EXPECT_EQ(st.major_code, 2);
}

TEST_P(Table, RandomSeedWordTakesTheLibrarysForm) {
  void *ctx = open_context(nullptr);
  unsigned char buf[32] = {};
  ZYN_STATUS st{};
  st.major_code = 99;
  if (GetParam().primary) {
    word<zyn_core_seed_plain_fn>(ctx, ZYN_W_RANDOM_SEED)(&st, sizeof buf, buf);
  } else {
    word<zyn_core_seed_ctx_fn>(ctx, ZYN_W_RANDOM_SEED)(ctx, &st, sizeof buf, buf);
  }
  EXPECT_EQ(st.major_code, 0);
  EXPECT_NE(std::string(reinterpret_cast<char *>(buf), sizeof buf), std::string(sizeof buf, '\0'));
  EXPECT_EQ(cleanup(ctx), 0);
}

TEST_P(Table, ApprovedAttachSwitchesOnlyThePrimaryTable) {
  void *ctx = open_context(nullptr);
  void *const *before = table_of(ctx);
  ZYN_STATUS st{};
  ASSERT_EQ(word<zyn_core_set_value_fn>(ctx, ZYN_W_SET_VALUE)(ctx, &st, 0, "on"), 0);
  ASSERT_EQ(word<zyn_core_status_fn>(ctx, ZYN_W_ATTACH)(ctx, &st), 0) << st.description;
  void *const *after = table_of(ctx);
  if (GetParam().primary) {
    EXPECT_NE(after, before);
    EXPECT_NE(after[19], before[19]);  // EVP_get_digestbyname checks the algorithm
    EXPECT_EQ(after[41], before[41]);  // EVP_DigestUpdate stays libcrypto's
  } else {
    EXPECT_EQ(after, before);
  }
  // A second attach is a warning, not a new state.
  EXPECT_EQ(word<zyn_core_status_fn>(ctx, ZYN_W_ATTACH)(ctx, &st), 1);
  EXPECT_EQ(word<zyn_core_status_fn>(ctx, ZYN_W_STATUS)(ctx, &st), 0);
  EXPECT_EQ(cleanup(ctx), 0);
}

INSTANTIATE_TEST_SUITE_P(Libraries, Table, ::testing::Values(kSecondary, kPrimary),
                         [](const ::testing::TestParamInfo<Library> &p) {
                           return std::string(p.param.primary ? "Primary" : "Secondary");
                         });

}  // namespace
