// lifecycle_test.cc - the core libraries' lifecycle words, values, self-test,
// random seed, error queue and approved mode, as a host sees them through
// the shim. Each test runs in its own process (gtest_discover_tests), so the
// process-wide settings of one do not reach another.
#include <openssl/obj_mac.h>
#include <openssl/opensslv.h>

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host.h"
#include "slot_map_size.h"

namespace {

using host::Bytes;
using host::Handle;
using host::Lib;

// Operations of the slot map up to a word, counted from the map itself.
int operations_up_to(int last_word) {
  int n = 0;
#define ZYN_OP(W, FORM, R, NAME, PARAMS, ARGS) n += (W) <= last_word;
#define ZYN_OP0(W, FORM, R, NAME) n += (W) <= last_word;
#include "jvop/zyn_slots.def"
  return n;
}

std::string shim_directory() {
  char dir[4096] = {};
  jvopnuvs8_path8_7_20(dir, sizeof dir);
  return dir;
}

class Lifecycle : public host::LibTest {};

TEST_P(Lifecycle, ValuesDescribeTheAttachedLibrary) {
  Handle &hd = handle_;
  EXPECT_EQ(hd.text_value(0), "off");
  EXPECT_EQ(hd.text_value(1), shim_directory() + (secondary() ? "/N" : "/C"));
  EXPECT_EQ(hd.text_value(2), host::version_of(GetParam()));
  EXPECT_EQ(uint32_t(hd.int_value(8)) >> 28, uint32_t(OPENSSL_VERSION_MAJOR));
  EXPECT_EQ(hd.int_value(11), 0);
  EXPECT_EQ(hd.int_value(12), 0);
  EXPECT_EQ(hd.int_value(15), 1);
  EXPECT_EQ(hd.int_value(16), 1);
  EXPECT_EQ(hd.int_value(18),
            secondary() ? test_common::kSecondaryLastWord : test_common::kPrimaryLastWord);
  // Every operation of the map is offered but ZYN_OS_helpers (documented).
  EXPECT_EQ(hd.int_value(19), secondary() ? operations_up_to(test_common::kSecondaryLastWord) - 1
                                          : operations_up_to(test_common::kPrimaryLastWord));

  // A second handle on the same library is a second context.
  Handle other;
  ASSERT_EQ(other.open(GetParam()), 0);
  EXPECT_EQ(hd.int_value(16), 2);
  other.close();
  EXPECT_EQ(hd.int_value(16), 1);
}

TEST_P(Lifecycle, ValueBuffersAndRefusals) {
  ZYN_STATUS st{};
  char small[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(ZYN_GetValue(h(), &st, 2, small, 4), 1);
  EXPECT_EQ(st.major_code, 1);
  EXPECT_STREQ(small, secondary() ? "8.7" : "8.6");
  // Around the text's own length: a buffer must hold the terminator too, so
  // exactly the length is still a cut (result 1), and the text is always
  // terminated within the buffer; nothing past it is written.
  const std::string version = host::version_of(GetParam());
  const int32_t n = static_cast<int32_t>(version.size());
  struct Case {
    int32_t len;
    int32_t result;
    std::string text;
  };
  for (const Case &c : {Case{n - 1, 1, version.substr(0, n - 2)},
                        Case{n, 1, version.substr(0, n - 1)}, Case{n + 1, 0, version}}) {
    SCOPED_TRACE("length " + std::to_string(c.len));
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(ZYN_GetValue(h(), &st, ZYN_VALUE_VERSION, buf, c.len), c.result);
    EXPECT_EQ(st.major_code, c.result);
    EXPECT_EQ(buf[c.len - 1], '\0');
    EXPECT_EQ(std::string(buf), c.text);
    EXPECT_EQ(buf[c.len], 'x');
  }
  int16_t tiny = 0;
  EXPECT_EQ(ZYN_GetValue(h(), &st, 11, &tiny, 2), 2);
  EXPECT_EQ(ZYN_GetValue(h(), &st, 77, small, 4), 2);
  EXPECT_STREQ(st.description, "Unknown value id");

  // (With only the primary library bound, the shim drops the library's
  // record of a set value and reports O.K.; the result carries the refusal.)
  EXPECT_EQ(ZYN_SetValue(h(), &st, 2, "9.9.9.9"), 2);
  if (secondary()) {
    EXPECT_STREQ(st.description, "Value is read-only");
  }
  EXPECT_EQ(ZYN_SetValue(h(), &st, 77, "x"), 2);
  EXPECT_EQ(ZYN_SetValue(h(), &st, 0, "maybe"), 2);
  // The approved mode is chosen before attach; afterwards only the value
  // in force is accepted.
  EXPECT_EQ(ZYN_SetValue(h(), &st, 0, "on"), 2);
  if (secondary()) {
    EXPECT_STREQ(st.description, "Approved mode can only be changed before attach");
  }
  EXPECT_EQ(ZYN_SetValue(h(), &st, 0, "OFF"), 0);
}

TEST_P(Lifecycle, StatusSelfTestAndSeed) {
  ZYN_STATUS st{};
  EXPECT_EQ(ZYN_GetStatus(h(), &st), 0);
  EXPECT_STREQ(st.description, "Library attached");
  EXPECT_EQ(ZYN_SelfTest(h(), &st), 0);
  EXPECT_EQ(st.major_code, 0);
  EXPECT_STREQ(st.description, "Self-test passed");
  EXPECT_EQ(handle_.int_value(12), 1);

  unsigned char a[48] = {}, b[48] = {};
  ZYN_GenerateRandomSeed(h(), &st, sizeof a, a);
  EXPECT_EQ(st.major_code, 0);
  EXPECT_STREQ(st.description, "Random seed generated");
  ZYN_GenerateRandomSeed(h(), &st, sizeof b, b);
  EXPECT_NE(host::to_hex(a, sizeof a), host::to_hex(b, sizeof b));
  EXPECT_NE(host::to_hex(a, sizeof a), std::string(96, '0'));
  ZYN_GenerateRandomSeed(h(), &st, -1, a);
  EXPECT_EQ(st.major_code, 2);
  ZYN_GenerateRandomSeed(h(), &st, 8, nullptr);
  EXPECT_EQ(st.major_code, 2);
}

TEST_P(Lifecycle, ErrorsComeBackThroughTheErrorQueue) {
  // One of the core's own refusals.
  size_t len = 0;
  EXPECT_EQ(ZYN_SP800_38F_KW(h(), nullptr, 16, nullptr, 0, nullptr, &len, ZYN_KW_WRAP), 0);
  const unsigned long e = ZYN_ERR_peek_error(h());
  ASSERT_NE(e, 0u);
  EXPECT_EQ(ZYN_ERR_peek_last_error(h()), e);
  EXPECT_STREQ(ZYN_ERR_lib_error_string(h(), e), "NUV core library");
  EXPECT_STREQ(ZYN_ERR_reason_error_string(h(), e), "invalid argument");
  EXPECT_EQ(ZYN_ERR_func_error_string(h(), e), nullptr);  // OpenSSL 3 keeps no function names
  char buf[256];
  EXPECT_NE(std::string(ZYN_ERR_error_string(h(), e, buf)).find("invalid argument"),
            std::string::npos);
  char cut[12];
  ZYN_ERR_error_string_n(h(), e, cut, sizeof cut);
  EXPECT_EQ(std::strlen(cut), sizeof cut - 1);
  EXPECT_EQ(ZYN_ERR_get_error(h()), e);
  EXPECT_EQ(ZYN_ERR_get_error(h()), 0u);

  // And one of libcrypto's, unchanged.
  EXPECT_EQ(ZYN_EVP_MD_size(h(), nullptr), -1);
  const unsigned long evp = ZYN_ERR_get_error(h());
  ASSERT_NE(evp, 0u);
  EXPECT_STREQ(ZYN_ERR_lib_error_string(h(), evp), "digital envelope routines");
  ZYN_ERR_remove_state(h(), 0);  // nothing to do in OpenSSL 3
  EXPECT_EQ(ZYN_EVP_MD_size(h(), nullptr), -1);
  ZYN_ERR_clear_error(h());
  EXPECT_EQ(ZYN_ERR_peek_error(h()), 0u);
}

TEST_P(Lifecycle, NonApprovedAlgorithmsOutsideApprovedMode) {
  // Without approved mode both libraries offer the legacy algorithms.
  EXPECT_NE(ZYN_EVP_get_digestbyname(h(), "MD5"), nullptr);
  const EVP_MD *md4 = ZYN_EVP_get_digestbyname(h(), "MD4");
  ASSERT_NE(md4, nullptr);
  EVP_MD_CTX *ctx = ZYN_EVP_MD_CTX_new(h());
  unsigned char out[16];
  unsigned int len = 0;
  ASSERT_EQ(ZYN_EVP_DigestInit(h(), ctx, md4), 1);
  ASSERT_EQ(ZYN_EVP_DigestFinal(h(), ctx, out, &len), 1);
  EXPECT_EQ(host::to_hex(out, len), "31d6cfe0d16ae931b73c59d7e0c089c0");  // RFC 1320 MD4("")
  ZYN_EVP_MD_CTX_free(h(), ctx);
  EXPECT_NE(ZYN_EVP_get_cipherbyname(h(), "DES-CBC"), nullptr);
  EXPECT_NE(ZYN_EVP_get_cipherbyname(h(), "BF-CBC"), nullptr);
  EXPECT_EQ(ZYN_OS_helpers(h()), nullptr);
}

JVOP_BOTH_LIBRARIES(Lifecycle);

int list_count(ZYN_HANDLE *h, const char *name) {
  struct Seen {
    const char *name;
    int n;
  } seen{name, 0};
  ZYN_EVP_MD_do_all_sorted(
      h,
      [](const EVP_MD *, const char *from, const char *, void *arg) {
        auto *s = static_cast<Seen *>(arg);
        if (from != nullptr && strcasecmp(from, s->name) == 0) ++s->n;
      },
      &seen);
  return seen.n;
}

TEST(ApprovedMode, PrimaryRefusesNonApprovedAlgorithms) {
  Handle approved;
  ASSERT_EQ(approved.open(Lib::kPrimary, true), 0) << approved.status().description;
  EXPECT_STREQ(approved.status().description, "Library attached in approved mode");
  ZYN_HANDLE *h = approved.get();
  EXPECT_EQ(approved.text_value(2), "8.6.0.0");
  EXPECT_EQ(approved.text_value(0), "on");
  EXPECT_EQ(approved.int_value(11), 1);
  EXPECT_EQ(approved.int_value(12), 1);  // the self-test ran at attach
  ZYN_ERR_clear_error(h);

  EXPECT_EQ(ZYN_EVP_get_digestbyname(h, "MD5"), nullptr);
  const unsigned long e = ZYN_ERR_get_error(h);
  ASSERT_NE(e, 0u);
  EXPECT_STREQ(ZYN_ERR_lib_error_string(h, e), "NUV core library");
  EXPECT_STREQ(ZYN_ERR_reason_error_string(h, e), "algorithm not approved in approved mode");
  for (const char *name : {"MD4", "RIPEMD160", "SM3"}) {
    EXPECT_EQ(ZYN_EVP_get_digestbyname(h, name), nullptr) << name;
  }
  for (const char *name : {"DES-CBC", "DES-EDE3-CBC", "RC4", "BF-CBC", "CAMELLIA-128-CBC",
                           "ChaCha20", "AES-128-OCB"}) {
    EXPECT_EQ(ZYN_EVP_get_cipherbyname(h, name), nullptr) << name;
  }
  unsigned char key[8];
  EXPECT_EQ(ZYN_DES_random_key(h, reinterpret_cast<DES_cblock *>(key)), 0);
  EXPECT_NE(ZYN_EVP_get_digestbyname(h, "SHA256"), nullptr);
  EXPECT_NE(ZYN_EVP_get_digestbyname(h, "SHA3-512"), nullptr);
  EXPECT_NE(ZYN_EVP_get_cipherbyname(h, "AES-256-GCM"), nullptr);
  EXPECT_NE(ZYN_EVP_get_cipherbyname(h, "id-aes128-wrap"), nullptr);
  EXPECT_EQ(ZYN_PKCS5_pbe_set(h, NID_pbeWithMD5AndDES_CBC, 2048, nullptr, 0), nullptr);
  EXPECT_EQ(list_count(h, "MD5"), 0);
  EXPECT_EQ(list_count(h, "SHA256"), 1);

  // An MD5 object from another handle's library is refused where it is used.
  Handle other;
  ASSERT_EQ(other.open(Lib::kSecondary), 0);
  const EVP_MD *md5 = ZYN_EVP_get_digestbyname(other.get(), "MD5");
  ASSERT_NE(md5, nullptr);
  EXPECT_EQ(list_count(other.get(), "MD5"), 1);
  EVP_MD_CTX *ctx = ZYN_EVP_MD_CTX_new(h);
  EXPECT_EQ(ZYN_EVP_DigestInit(h, ctx, md5), 0);
  EXPECT_EQ(ZYN_EVP_DigestInit(h, ctx, ZYN_EVP_get_digestbyname(h, "SHA256")), 1);
  ZYN_EVP_MD_CTX_free(h, ctx);
  HMAC_CTX *hmac = ZYN_HMAC_CTX_new(h);
  EXPECT_EQ(ZYN_HMAC_Init(h, hmac, "k", 1, md5), 0);
  ZYN_HMAC_CTX_free(h, hmac);
  unsigned char digest[16] = {}, sig[512];
  unsigned int siglen = 0;
  EXPECT_EQ(ZYN_RSA_sign(h, NID_md5, digest, 16, sig, &siglen, nullptr), 0);
  const EVP_CIPHER *des = ZYN_EVP_get_cipherbyname(other.get(), "DES-EDE3-CBC");
  ASSERT_NE(des, nullptr);
  EVP_CIPHER_CTX *cctx = ZYN_EVP_CIPHER_CTX_new(h);
  const Bytes k(24, 1), iv(8, 2);
  EXPECT_EQ(ZYN_EVP_EncryptInit(h, cctx, des, k.data(), iv.data()), 0);
  ZYN_EVP_CIPHER_CTX_free(h, cctx);
  EXPECT_NE(ZYN_ERR_peek_error(h), 0u);
  ZYN_ERR_clear_error(h);

  // Password-based encryption: PBES2 with AES runs, PBES2 with TDEA is
  // refused even when its parameters were made elsewhere.
  X509_ALGOR *aes_pbe = ZYN_PKCS5_pbe2_set(h, ZYN_EVP_get_cipherbyname(h, "AES-256-CBC"), 2048,
                                           nullptr, 0);
  ASSERT_NE(aes_pbe, nullptr);
  const Bytes plain = host::bytes("password-protected data");
  unsigned char *enc = nullptr, *dec = nullptr;
  int enc_len = 0, dec_len = 0;
  ASSERT_NE(ZYN_PKCS12_pbe_crypt(h, aes_pbe, "pw", 2, plain.data(), int(plain.size()), &enc,
                                 &enc_len, 1),
            nullptr);
  ASSERT_NE(ZYN_PKCS12_pbe_crypt(h, aes_pbe, "pw", 2, enc, enc_len, &dec, &dec_len, 0), nullptr);
  EXPECT_EQ(Bytes(dec, dec + dec_len), plain);
  ZYN_CRYPTO_free(h, enc);
  ZYN_CRYPTO_free(h, dec);
  EXPECT_EQ(ZYN_PKCS5_pbe2_set(h, des, 2048, nullptr, 0), nullptr);
  X509_ALGOR *des_pbe = ZYN_PKCS5_pbe2_set(other.get(), des, 2048, nullptr, 0);
  ASSERT_NE(des_pbe, nullptr);
  enc = nullptr;
  EXPECT_EQ(ZYN_PKCS12_pbe_crypt(h, des_pbe, "pw", 2, plain.data(), int(plain.size()), &enc,
                                 &enc_len, 1),
            nullptr);
  EXPECT_NE(ZYN_PKCS12_pbe_crypt(other.get(), des_pbe, "pw", 2, plain.data(), int(plain.size()),
                                 &enc, &enc_len, 1),
            nullptr);
  ZYN_CRYPTO_free(h, enc);
  ZYN_X509_ALGOR_free(h, aes_pbe);
  ZYN_X509_ALGOR_free(h, des_pbe);
  ZYN_ERR_clear_error(h);

  // HKDF over SHA-256 runs in approved mode (RFC 5869 case 1).
  const Bytes ikm(22, 0x0b), salt = host::hex("000102030405060708090a0b0c"),
                             info = host::hex("f0f1f2f3f4f5f6f7f8f9");
  Bytes okm(42);
  ASSERT_NE(ZYN_HKDF(h, ZYN_EVP_get_digestbyname(h, "SHA256"), salt.data(), salt.size(), ikm.data(),
                     ikm.size(), info.data(), info.size(), okm.data(), 42),
            nullptr);
  EXPECT_EQ(host::to_hex(okm),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
}

TEST(ApprovedMode, SecondaryKeepsEverything) {
  Handle hd;
  ASSERT_EQ(hd.open(Lib::kSecondary, true), 0);
  EXPECT_EQ(hd.text_value(2), "8.7.20.0");
  // Approved mode is noted but not enforced: value 0 says what is in force.
  EXPECT_EQ(hd.text_value(0), "off");
  EXPECT_EQ(hd.int_value(11), 0);
  EXPECT_NE(ZYN_EVP_get_digestbyname(hd.get(), "MD5"), nullptr);
}

TEST(ApprovedMode, FailingSelfTestRefusesTheAttach) {
  Handle hd;
  EXPECT_EQ(hd.open(Lib::kPrimary, true, JVOP_BROKEN_TREE), 2);
  EXPECT_EQ(hd.status().major_code, 2);
  EXPECT_STREQ(hd.status().description,
               "Self-test failed: AES-GCM; attach in approved mode refused");
  EXPECT_EQ(ZYN_EVP_get_digestbyname(hd.get(), "SHA256"), nullptr);  // nothing attached
}

TEST(ApprovedMode, FailingSelfTestIsNamedOutsideApprovedMode) {
  Handle hd;
  ASSERT_EQ(hd.open(Lib::kPrimary, false, JVOP_BROKEN_TREE), 0);
  ZYN_STATUS st{};
  EXPECT_EQ(ZYN_SelfTest(hd.get(), &st), 2);
  EXPECT_STREQ(st.description, "Self-test failed: AES-GCM");
  EXPECT_EQ(hd.int_value(12), -1);
  EXPECT_EQ(ZYN_GetStatus(hd.get(), &st), 2);
}

TEST(ActiveLibraries, EnvironmentChoosesThePrimaryLibrary) {
  // As a host would run it: VOP_NUV_ACTIVE_LIBS=1, no install directory.
  ASSERT_EQ(setenv("VOP_NUV_ACTIVE_LIBS", "1", 1), 0);
  ZYN_STATUS st{};
  ZYN_HANDLE *h = ZYN_Init(&st, nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(ZYN_Attach(h, &st), 0) << st.description;
  char version[16] = {};
  EXPECT_EQ(ZYN_GetValue(h, &st, ZYN_VALUE_VERSION, version, sizeof version), 0);
  EXPECT_STREQ(version, "8.6.0.0");
  EXPECT_EQ(ZYN_PKCS5_PBKDF2_HMAC(h, "p", 1, nullptr, 0, 1, nullptr, 1, nullptr), ZYN_NOT_OFFERED);
  EXPECT_EQ(ZYN_Cleanup(h, &st), 1);
  unsetenv("VOP_NUV_ACTIVE_LIBS");
}

}  // namespace
