// exp_table_test.cc - the extension table as a host sees it: through the
// public header and the shared library only.
#include <argon2.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "jvop/zyn.h"

namespace {

// Checks the exported table by name and by use: rows are found with a linear search, their untyped
// pointers are cast to the signature the caller expects, and the functions are then run. The
// expected names are kept here in table order, so one list serves both the row-by-row comparison
// and the lookup of each name. A wrong cast would not be caught by the compiler, so the later
// tests call through the pointers and compare results with known values. No test depends on
// another having run first.
const char *const kNames[15] = {
    "crypto_kem_keypair",
    "crypto_kem_enc",
    "crypto_kem_dec",
    "crypto_sign_keypair",
    "crypto_sign",
    "crypto_sign_open",
    "to_DIL_CRYPTO_PUBLICKEYBYTES",
    "to_DIL_CRYPTO_SECRETKEYBYTES",
    "to_DIL_CRYPTO_BYTES",
    "to_BETA",
    "to_OMEGA",
    "argon2_hash",
    "argon2_verify",
    "argon2_error_message",
    "argon2_encodedlen",
};

// Lookup walks the table as the host protocol says: byte-exact names up to
// the end marker.
void *Lookup(const char *name) {
  // The null name is the only stop condition, so a table without its end marker would be read past
  // its end.
  for (const exp_entry *e = jvop_exp_init(); e->name != nullptr; ++e) {
    if (std::strcmp(e->name, name) == 0) return e->function;
  }
  return nullptr;
}

std::string Hex(const uint8_t *p, size_t n) {
  std::string s;
  // Two hex digits plus the terminator that snprintf writes for each byte.
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

TEST(ExpTable, FifteenNamedRowsInOrderThenEndMarker) {
  const exp_entry *t = jvop_exp_init();
  // Fatal, because the loop below dereferences the table.
  ASSERT_NE(t, nullptr);
  for (int i = 0; i < 15; ++i) {
    ASSERT_NE(t[i].name, nullptr) << "row " << i;
    EXPECT_STREQ(t[i].name, kNames[i]) << "row " << i;
    EXPECT_NE(t[i].function, nullptr) << kNames[i];
  }
  EXPECT_EQ(t[15].name, nullptr);
  EXPECT_EQ(t[15].function, nullptr);
  // No two rows share a function.
  for (int i = 0; i < 15; ++i) {
    // Starting at i + 1 compares each pair once, 105 pairs for 15 rows, and never a row with
    // itself.
    for (int j = i + 1; j < 15; ++j) EXPECT_NE(t[i].function, t[j].function) << i << " " << j;
  }
}

TEST(ExpTable, SamePointerOnEveryCall) {
  const exp_entry *first = jvop_exp_init();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(jvop_exp_init(), first);
}

TEST(ExpTable, NamesAreExactAndCaseSensitive) {
  // Each near miss breaks one kind of loose matching: trailing whitespace, changed case, or a bare
  // prefix such as "crypto_kem", which three rows begin with.
  for (const char *near : {"crypto_kem_keypair ", "Crypto_kem_keypair", "CRYPTO_SIGN",
                           "argon2_hash\t", "to_beta", "crypto_kem", ""}) {
    EXPECT_EQ(Lookup(near), nullptr) << "'" << near << "'";
  }
  for (const char *name : kNames) EXPECT_NE(Lookup(name), nullptr) << name;
}

TEST(ExpTable, Argon2RowsAreLibargon2s) {
  // decltype takes only the type from argon2.h; the function called is the one the table supplies.
  auto message = reinterpret_cast<decltype(&argon2_error_message)>(Lookup("argon2_error_message"));
  ASSERT_NE(message, nullptr);
  EXPECT_STREQ(message(ARGON2_OK), "OK");
  EXPECT_STREQ(message(ARGON2_OUTPUT_TOO_SHORT), "Output is too short");
  EXPECT_STREQ(message(ARGON2_VERIFY_MISMATCH), "The password does not match the supplied hash");
  EXPECT_STREQ(message(-1000), "Unknown error code");

  auto encodedlen = reinterpret_cast<decltype(&argon2_encodedlen)>(Lookup("argon2_encodedlen"));
  ASSERT_NE(encodedlen, nullptr);
  // An array rather than a pointer, so sizeof counts the text: 85 characters plus the terminator
  // give 86.
  const char kEncoded[] =
      "$argon2i$v=19$m=65536,t=2,p=1$c29tZXNhbHQ$wWKIMhR9lyDFvRz9YTZweHKfbftvj+qf+YFY4NeBbtA";
  // The length includes the terminator.
  EXPECT_EQ(encodedlen(2, 65536, 1, 8, 32, Argon2_i), sizeof kEncoded);
}

// Reference vector of the Argon2 reference implementation, version 1.3:
// argon2i, t = 2, m = 65536 KiB, p = 1, "password" / "somesalt", 32 bytes.
TEST(ExpTable, Argon2KnownAnswerThroughTheTable) {
  auto hash = reinterpret_cast<decltype(&argon2_hash)>(Lookup("argon2_hash"));
  auto verify = reinterpret_cast<decltype(&argon2_verify)>(Lookup("argon2_verify"));
  ASSERT_NE(hash, nullptr);
  ASSERT_NE(verify, nullptr);
  uint8_t out[32];
  char encoded[128];
  ASSERT_EQ(hash(2, 65536, 1, "password", 8, "somesalt", 8, out, sizeof out, encoded,
                 sizeof encoded, Argon2_i, ARGON2_VERSION_13),
            ARGON2_OK);
  EXPECT_EQ(Hex(out, sizeof out),
            "c1628832147d9720c5bd1cfd61367078729f6dfb6f8fea9ff98158e0d7816ed0");
  EXPECT_STREQ(encoded,
               "$argon2i$v=19$m=65536,t=2,p=1$c29tZXNhbHQ$"
               "wWKIMhR9lyDFvRz9YTZweHKfbftvj+qf+YFY4NeBbtA");
  EXPECT_EQ(verify(encoded, "password", 8, Argon2_i), ARGON2_OK);
  // Only the case of the first letter differs, so the encoded string still parses and the failure
  // comes from the hash comparison.
  EXPECT_EQ(verify(encoded, "Password", 8, Argon2_i), ARGON2_VERIFY_MISMATCH);
  // An output buffer below libargon2's minimum is its error, not a crash.
  EXPECT_EQ(hash(2, 65536, 1, "password", 8, "somesalt", 8, out, 3, nullptr, 0, Argon2_i,
                 ARGON2_VERSION_13),
            ARGON2_OUTPUT_TOO_SHORT);
}

TEST(ExpTable, KyberKeypairWithRankThree) {
  auto keypair = reinterpret_cast<jvop_kem_keypair_fn>(Lookup("crypto_kem_keypair"));
  auto enc = reinterpret_cast<jvop_kem_enc_fn>(Lookup("crypto_kem_enc"));
  auto dec = reinterpret_cast<jvop_kem_dec_fn>(Lookup("crypto_kem_dec"));
  ASSERT_NE(keypair, nullptr);
  // Guard bytes behind each buffer show that exactly 1088 and 2400 bytes are
  // written.
  std::vector<uint8_t> pk(1088 + 16, 0xA5), sk(2400 + 16, 0xA5);
  ASSERT_EQ(keypair(pk.data(), sk.data(), 3), 0);
  for (size_t i = 1088; i < pk.size(); ++i) ASSERT_EQ(pk[i], 0xA5) << i;
  for (size_t i = 2400; i < sk.size(); ++i) ASSERT_EQ(sk[i], 0xA5) << i;
  // The secret key carries the public key at offset 416k.
  EXPECT_EQ(0, std::memcmp(sk.data() + 416 * 3, pk.data(), 1088));
  // And the pair works.
  std::vector<uint8_t> ct(1152), ss1(32), ss2(32);
  ASSERT_EQ(enc(ct.data(), ss1.data(), pk.data(), 3), 0);
  ASSERT_EQ(dec(ss2.data(), ct.data(), sk.data(), 3), 0);
  EXPECT_EQ(ss1, ss2);
  // Rank 5 must be refused before anything is written, since these buffers are sized for rank 3.
  EXPECT_EQ(keypair(pk.data(), sk.data(), 5), 2);
}

TEST(ExpTable, DilithiumAccessorsThroughTheTable) {
  struct Row {
    const char *name;
    // Indexed directly by mode, 0 to 3.
    uint32_t values[4];
  };
  const Row rows[] = {
      {"to_DIL_CRYPTO_PUBLICKEYBYTES", {896, 1184, 1472, 1760}},
      {"to_DIL_CRYPTO_SECRETKEYBYTES", {2096, 2800, 3504, 3856}},
      {"to_DIL_CRYPTO_BYTES", {1487, 2044, 2701, 3366}},
      {"to_BETA", {375, 325, 275, 175}},
      {"to_OMEGA", {64, 80, 96, 120}},
  };
  for (const Row &r : rows) {
    auto fn = reinterpret_cast<jvop_dil_size_fn>(Lookup(r.name));
    ASSERT_NE(fn, nullptr) << r.name;
    for (int32_t mode = 0; mode < 4; ++mode) EXPECT_EQ(fn(mode), r.values[mode]) << r.name;
    // Modes just outside both ends of the range give 0; the negative one also covers a signed
    // argument that an upper-bound check alone would let through.
    EXPECT_EQ(fn(4), 0u) << r.name;
    EXPECT_EQ(fn(-1), 0u) << r.name;
  }
}

}  // namespace
