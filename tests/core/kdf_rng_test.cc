// kdf_rng_test.cc - PBKDF2, HKDF through the real HMAC, the SP 800-108 KDFs
// and the SP 800-90A DRBGs of both core libraries, through the shim.
#include "host.h"

namespace {

using host::Bytes;
using host::hex;
using host::ptr;
using host::to_hex;
using host::Vector;

// Adds nothing to LibTest, whose SetUp attaches a fresh handle and clears the error queue for each
// test. The separate type gives these tests a suite name of their own, which the instantiation at
// the end of the file needs.
class KdfRng : public host::LibTest {};

// Every field is read before the branch on the library, so run_vectors finds none unused even on
// the primary library, where no output is compared.
TEST_P(KdfRng, Pbkdf2MatchesRfc6070OnTheSecondaryLibrary) {
  const EVP_MD *sha1 = ZYN_EVP_get_digestbyname(h(), "SHA1");
  host::for_each_vector("pbkdf2.txt", [&](const Vector &v) {
    const Bytes pass = v.bytes("Password"), salt = v.bytes("Salt");
    const std::string want = v.text("Output");
    // The expected text sets the length asked for: two hex digits a byte, so 40 digits request 20
    // bytes.
    Bytes out(want.size() / 2);
    const int r = ZYN_PKCS5_PBKDF2_HMAC(h(), reinterpret_cast<const char *>(pass.data()),
                                        int(pass.size()), salt.data(), int(salt.size()),
                                        int(v.number("Iterations")), sha1, int(out.size()),
                                        out.data());
    if (secondary()) {
      EXPECT_EQ(r, 1);
      EXPECT_EQ(to_hex(out), want);
    } else {
      EXPECT_EQ(r, ZYN_NOT_OFFERED);  // beyond the primary library's table
    }
  });
}

TEST_P(KdfRng, HkdfMatchesRfc5869) {
  host::for_each_vector("hkdf.txt", [&](const Vector &v) {
    // Reading Case for the trace also marks it as used; otherwise the vector would fail for an
    // unchecked field.
    SCOPED_TRACE("case " + v.text("Case"));
    const EVP_MD *md = ZYN_EVP_get_digestbyname(h(), v.text("Digest").c_str());
    const Bytes ikm = v.bytes("IKM"), info = v.bytes("Info");
    // "<none>": no salt at all (a null pointer), which RFC 5869 2.2 defines
    // as HashLen zero bytes.
    const bool no_salt = v.text("Salt") == "<none>";
    // The marker is not hex, so passing it to bytes() would fail the test.
    const Bytes salt = no_salt ? Bytes() : v.bytes("Salt");
    // Three cases stay apart here: no salt is a null pointer, an empty salt is a non-null pointer
    // with length 0 (ptr never returns null), and a real salt points at its bytes.
    const unsigned char *salt_ptr = no_salt ? nullptr : ptr(salt);
    unsigned char prk[64];
    uint32_t prk_len = 0;
    // Success is reported by returning the output buffer, hence the comparison with prk. A failed
    // ASSERT leaves only this lambda, so the remaining vectors still run.
    ASSERT_EQ(ZYN_HKDF_Extract(h(), md, salt_ptr, salt.size(), ikm.data(), ikm.size(), prk,
                               &prk_len),
              prk);
    EXPECT_EQ(to_hex(prk, prk_len), v.text("PRK"));
    const std::string want = v.text("Output");
    Bytes okm(want.size() / 2);
    // Extract and expand in one call, starting again from the salt and IKM. The prk from above is
    // not passed in, so the two results are checked independently.
    ASSERT_EQ(ZYN_HKDF(h(), md, salt_ptr, salt.size(), ikm.data(), ikm.size(), ptr(info),
                       info.size(), okm.data(), uint32_t(okm.size())),
              okm.data());
    EXPECT_EQ(to_hex(okm), want);
  });
}

TEST_P(KdfRng, Sp800_108CounterModeMatchesRfc8009) {
  host::for_each_vector("kbkdf.txt", [&](const Vector &v) {
    const ZYN_KDF *kdf = ZYN_SP800_108_get_KDFbyname(h(), v.text("KDF").c_str());
    ASSERT_NE(kdf, nullptr);
    const Bytes key = v.bytes("Key"), label = v.bytes("Label"), context = v.bytes("Context");
    const std::string want = v.text("Output");
    Bytes out(want.size() / 2);
    ASSERT_EQ(ZYN_SP800_108_KDF(h(), kdf, key.data(), key.size(), ptr(label), label.size(),
                                ptr(context), context.size(), out.data(), out.size()),
              1);
    EXPECT_EQ(to_hex(out), want);
  });
}

TEST_P(KdfRng, Sp800_108NamesModesAndArguments) {
  const Bytes key16(16, 0x0f), key20(20, 0x0f), label = host::bytes("label"),
                                                context = host::bytes("context");
  // Every name of the family derives, deterministically, and the modes and
  // PRFs differ from each other.
  std::set<std::string> outputs;
  for (const char *mode : {"CTR", "FB"}) {
    for (const char *prf : {"HMAC-SHA1", "HMAC-SHA256", "HMAC-SHA384", "HMAC-SHA512", "CMAC-AES128",
                            "CMAC-AES192", "CMAC-AES256"}) {
      const std::string name = std::string("KDF-") + mode + "-" + prf;
      SCOPED_TRACE(name);
      const ZYN_KDF *kdf = ZYN_SP800_108_get_KDFbyname(h(), name.c_str());
      ASSERT_NE(kdf, nullptr);
      // A CMAC key must have exactly its cipher's key length: 24 bytes for AES-192, 32 for
      // AES-256. The HMAC names share the 16 bytes of AES-128.
      const size_t keylen = std::string(prf) == "CMAC-AES192"   ? 24
                            : std::string(prf) == "CMAC-AES256" ? 32
                                                                : 16;
      const Bytes key(keylen, 0x0f);
      // More than one block of every PRF: with the empty IV, feedback mode's
      // first block is counter mode's.
      Bytes a(80), b(80);
      // The longest PRF output here is the 64 bytes of HMAC-SHA512, so 80 bytes reach into a
      // second block for every name. With 64, both modes would give the same bytes for that PRF
      // and the set below would hold 13 entries.
      ASSERT_EQ(ZYN_SP800_108_KDF(h(), kdf, key.data(), key.size(), label.data(), label.size(),
                                  context.data(), context.size(), a.data(), a.size()),
                1);
      ASSERT_EQ(ZYN_SP800_108_KDF(h(), kdf, key.data(), key.size(), label.data(), label.size(),
                                  context.data(), context.size(), b.data(), b.size()),
                1);
      EXPECT_EQ(a, b);
      outputs.insert(to_hex(a));
    }
  }
  // The set drops duplicates, so 2 modes times 7 PRFs give 14 only if no two names derive the same
  // bytes.
  EXPECT_EQ(outputs.size(), 14u);

  EXPECT_EQ(ZYN_SP800_108_get_KDFbyname(h(), "KDF-CTR-HMAC-MD5"), nullptr);
  const ZYN_KDF *cmac = ZYN_SP800_108_get_KDFbyname(h(), "KDF-CTR-CMAC-AES128");
  Bytes out(16);
  // A CMAC key must fit its cipher; an empty output is refused.
  EXPECT_EQ(ZYN_SP800_108_KDF(h(), cmac, key20.data(), key20.size(), nullptr, 0, nullptr, 0,
                              out.data(), out.size()),
            0);
  EXPECT_EQ(ZYN_SP800_108_KDF(h(), cmac, key16.data(), key16.size(), nullptr, 0, nullptr, 0,
                              out.data(), 0),
            0);
  EXPECT_NE(ZYN_ERR_peek_error(h()), 0u);
  ZYN_ERR_clear_error(h());
}

// Each test creates and frees its own RNG_CTX; the fixture supplies the handle and the seeding
// helper. That helper returns 1 on success, and its negative codes tell a failed lookup (-1) from
// a refused nonce (-2).
class Drbg : public host::LibTest {
 protected:
  // instantiate seeds ctx with caller entropy and nonce.
  int instantiate(RNG_CTX *ctx, const char *name, const Bytes &entropy, const Bytes &nonce,
                  const Bytes &pers) {
    const ZYN_RNG *rng = ZYN_get_RNGbyname(h(), name);
    if (rng == nullptr) return -1;
    // The nonce has to be set before Init, which takes entropy and personalization but has no
    // nonce parameter. An empty nonce skips the control call.
    if (!nonce.empty() && ZYN_RNG_CTX_ctrl(h(), ctx, ZYN_RNG_CTRL_SET_NONCE, int(nonce.size()),
                                           const_cast<unsigned char *>(nonce.data())) != 1) {
      return -2;
    }
    return ZYN_RNG_CTX_Init(h(), ctx, rng, entropy.data(), entropy.size(),
                            pers.empty() ? nullptr : pers.data(), pers.size());
  }
};

TEST_P(Drbg, HmacDrbgMatchesCavpVectors) {
  host::for_each_vector("hmac_drbg.txt", [&](const Vector &v) {
    RNG_CTX *ctx = ZYN_RNG_CTX_new(h());
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(instantiate(ctx, v.text("Mechanism").c_str(), v.bytes("Entropy"), v.bytes("Nonce"),
                          v.bytes("Pers")),
              1);
    const std::string want = v.text("Output");
    Bytes out(want.size() / 2);
    // Both calls write to the same buffer, so only the second output is compared. The first still
    // matters, because it advances the state the second starts from.
    for (const char *adin : {"Adin1", "Adin2"}) {
      const Bytes a = v.bytes(adin);
      ASSERT_EQ(ZYN_RNG_Generate(h(), ctx, out.data(), out.size(), a.empty() ? nullptr : a.data(),
                                 a.size()),
                1);
    }
    EXPECT_EQ(to_hex(out), want);
    ZYN_RNG_CTX_free(h(), ctx);
  });
}

TEST_P(Drbg, EveryMechanismIsDeterministicOnGivenInputs) {
  const Bytes entropy(48, 0x31), nonce(16, 0x32), pers = host::bytes("pers"), adin(8, 7);
  const Bytes reseed_a(32, 0x41), reseed_b(32, 0x42);
  // run: instantiate, generate, reseed with the given entropy, generate.
  auto run = [&](const char *name, const Bytes &reseed) {
    Bytes out(64), after(32);
    RNG_CTX *ctx = ZYN_RNG_CTX_new(h());
    // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void and this
    // lambda returns the text.
    EXPECT_EQ(instantiate(ctx, name, entropy, nonce, pers), 1);
    EXPECT_EQ(ZYN_RNG_Generate(h(), ctx, out.data(), out.size(), adin.data(), adin.size()), 1);
    EXPECT_EQ(ZYN_RNG_ReSeed(h(), ctx, reseed.data(), reseed.size()), 1);
    EXPECT_EQ(ZYN_RNG_Generate(h(), ctx, after.data(), after.size(), nullptr, 0), 1);
    ZYN_RNG_CTX_free(h(), ctx);
    return to_hex(out) + "/" + to_hex(after);
  };
  std::set<std::string> outputs;
  for (const char *name : {"CTR_DRBG-AES-128", "CTR_DRBG-AES-192", "CTR_DRBG-AES-256",
                           "HASH_DRBG-SHA-1", "HASH_DRBG-SHA-256", "HASH_DRBG-SHA-512",
                           "HMAC_DRBG-SHA-1", "HMAC_DRBG-SHA-256", "HMAC_DRBG-SHA-512"}) {
    SCOPED_TRACE(name);
    const std::string a = run(name, reseed_a);
    EXPECT_EQ(run(name, reseed_a), a);
    const std::string b = run(name, reseed_b);
    // The first 64 bytes take 128 hex digits, so this prefix is exactly the output generated
    // before the reseed.
    EXPECT_EQ(a.substr(0, 128), b.substr(0, 128));  // same up to the reseed
    EXPECT_NE(a, b);                                // then the new entropy counts
    outputs.insert(a);
  }
  EXPECT_EQ(outputs.size(), 9u);
}

TEST_P(Drbg, SystemSeededInstancesDifferAndReseed) {
  const ZYN_RNG *rng = ZYN_get_RNGbyname(h(), "ctr_drbg-aes-256");  // names ignore case
  ASSERT_NE(rng, nullptr);
  RNG_CTX *a = ZYN_RNG_CTX_new(h());
  RNG_CTX *b = ZYN_RNG_CTX_new(h());
  // Null entropy with length 0 makes the library seed the instance itself, so two instances set up
  // alike must still differ.
  ASSERT_EQ(ZYN_RNG_CTX_Init(h(), a, rng, nullptr, 0, nullptr, 0), 1);
  ASSERT_EQ(ZYN_RNG_CTX_Init(h(), b, rng, nullptr, 0, nullptr, 0), 1);
  Bytes x(32), y(32);
  ASSERT_EQ(ZYN_RNG_Generate(h(), a, x.data(), x.size(), nullptr, 0), 1);
  ASSERT_EQ(ZYN_RNG_Generate(h(), b, y.data(), y.size(), nullptr, 0), 1);
  EXPECT_NE(x, y);
  EXPECT_EQ(ZYN_RNG_ReSeed(h(), a, nullptr, 0), 1);
  // A large request is served in the mechanism's chunks.
  Bytes big(200000);
  // SP 800-90A caps a single CTR_DRBG request at 65536 bytes, so 200000 bytes need at least four.
  EXPECT_EQ(ZYN_RNG_Generate(h(), a, big.data(), big.size(), nullptr, 0), 1);
  ZYN_RNG_CTX_free(h(), a);
  ZYN_RNG_CTX_free(h(), b);
}

TEST_P(Drbg, RefusesWhatItCannotDo) {
  EXPECT_EQ(ZYN_get_RNGbyname(h(), "DUAL_EC_DRBG"), nullptr);
  EXPECT_NE(ZYN_ERR_get_error(h()), 0u);
  RNG_CTX *ctx = ZYN_RNG_CTX_new(h());
  Bytes out(16);
  EXPECT_EQ(ZYN_RNG_Generate(h(), ctx, out.data(), out.size(), nullptr, 0), 0);  // not seeded
  const ZYN_RNG *rng = ZYN_get_RNGbyname(h(), "HMAC_DRBG-SHA-256");
  // Entropy below the security strength is refused.
  const Bytes short_entropy(8, 1);
  // 8 bytes are 64 bits, well under the 256-bit strength of SHA-256.
  EXPECT_EQ(ZYN_RNG_CTX_Init(h(), ctx, rng, short_entropy.data(), short_entropy.size(), nullptr, 0),
            0);
  // The length alone must cause the refusal: out holds 16 bytes, fewer than the 65 announced.
  EXPECT_EQ(ZYN_RNG_CTX_ctrl(h(), ctx, ZYN_RNG_CTRL_SET_NONCE, 65, out.data()), 0);
  EXPECT_EQ(ZYN_RNG_CTX_ctrl(h(), ctx, 99, 0, nullptr), 0);
  // Caller entropy, once used, is not drawn again: reseeding without new
  // entropy fails instead of repeating it.
  const Bytes entropy(32, 9);
  // The same context is used after the refusals above, so they must leave it able to be
  // initialized.
  ASSERT_EQ(ZYN_RNG_CTX_Init(h(), ctx, rng, entropy.data(), entropy.size(), nullptr, 0), 1);
  // The same call succeeds in the system-seeded test; what differs is where the instance got its
  // first entropy.
  EXPECT_EQ(ZYN_RNG_ReSeed(h(), ctx, nullptr, 0), 0);
  ZYN_RNG_CTX_free(h(), ctx);
  ZYN_ERR_clear_error(h());
}

// TEST_P bodies run only once instantiated; this yields a Secondary and a Primary run of each
// test.
JVOP_BOTH_LIBRARIES(KdfRng);
JVOP_BOTH_LIBRARIES(Drbg);

}  // namespace
