// symmetric_test.cc - digests, MACs, ciphers, AEAD, key wrap and Base64 of
// both core libraries, through the shim, against standard vectors.
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include "host.h"

namespace {

using host::Bytes;
using host::hex;
using host::ptr;
using host::to_hex;
using host::Vector;

// Each test runs known inputs through the ZYN_ calls and compares the results, mostly as
// lower-case hex, with values from vector files or written in place. The handle from h() is the
// first argument of each of those calls, so one test body serves both libraries that the fixtures
// are instantiated for at the end. The digest and crypt helpers create and free their own context
// per call, while Gcm's seal works on a context that the test has already given a key and an IV.
// Around the vectors sit checks of state rules: call order, IV reuse, length limits, and what is
// left in the output after a refusal.
class Symmetric : public host::LibTest {
 protected:
  // digest hashes msg in two updates (split at the middle).
  std::string digest(const EVP_MD *md, const Bytes &msg) {
    EVP_MD_CTX *ctx = ZYN_EVP_MD_CTX_new(h());
    // 64 bytes hold the largest digest in the SHA-2 family; len then says how many of them are
    // valid.
    unsigned char out[64];
    unsigned int len = 0;
    // Rounds down, so a 3-byte message goes in as 1 + 2 bytes, and a 1-byte message as an empty
    // update followed by the whole byte.
    const size_t half = msg.size() / 2;
    EXPECT_EQ(ZYN_EVP_DigestInit(h(), ctx, md), 1);
    EXPECT_EQ(ZYN_EVP_DigestUpdate(h(), ctx, ptr(msg), half), 1);
    EXPECT_EQ(ZYN_EVP_DigestUpdate(h(), ctx, ptr(msg) + half, msg.size() - half), 1);
    EXPECT_EQ(ZYN_EVP_DigestFinal(h(), ctx, out, &len), 1);
    EXPECT_EQ(ZYN_EVP_MD_CTX_free(h(), ctx), 1);
    return to_hex(out, len);
  }

  // crypt runs one EVP cipher over in, padding off.
  Bytes crypt(bool enc, const EVP_CIPHER *cipher, const Bytes &key, const Bytes &iv,
              const Bytes &in) {
    EVP_CIPHER_CTX *ctx = ZYN_EVP_CIPHER_CTX_new(h());
    // The 32 spare bytes leave room for output that Final may add behind what Update wrote; the
    // resize below trims to the real length.
    Bytes out(in.size() + 32);
    int len = 0, tail = 0;
    if (enc) {
      EXPECT_EQ(ZYN_EVP_EncryptInit(h(), ctx, cipher, key.data(), iv.data()), 1);
      // With padding off, Final adds and strips nothing, so a block mode such as CBC needs input
      // in whole 16-byte blocks, and the output can be compared directly with the published
      // blocks.
      EXPECT_EQ(ZYN_EVP_CIPHER_CTX_set_padding(h(), ctx, 0), 1);
      EXPECT_EQ(ZYN_EVP_EncryptUpdate(h(), ctx, out.data(), &len, in.data(), int(in.size())), 1);
      // Final continues at out + len, so the two pieces join without a gap and len + tail is the
      // total.
      EXPECT_EQ(ZYN_EVP_EncryptFinal(h(), ctx, out.data() + len, &tail), 1);
    } else {
      EXPECT_EQ(ZYN_EVP_DecryptInit(h(), ctx, cipher, key.data(), iv.data()), 1);
      EXPECT_EQ(ZYN_EVP_CIPHER_CTX_set_padding(h(), ctx, 0), 1);
      EXPECT_EQ(ZYN_EVP_DecryptUpdate(h(), ctx, out.data(), &len, in.data(), int(in.size())), 1);
      EXPECT_EQ(ZYN_EVP_DecryptFinal(h(), ctx, out.data() + len, &tail), 1);
    }
    EXPECT_EQ(ZYN_EVP_CIPHER_CTX_free(h(), ctx), 1);
    out.resize(size_t(len + tail));
    return out;
  }
};

TEST_P(Symmetric, DigestsMatchTheFipsExamples) {
  // A failing ASSERT inside the lambda returns from the lambda only, not from the test body. The
  // same holds for the other vector loops here.
  host::for_each_vector("digests.txt", [&](const Vector &v) {
    const EVP_MD *md = ZYN_EVP_get_digestbyname(h(), v.text("Digest").c_str());
    ASSERT_NE(md, nullptr);
    const std::string want = v.text("Output");
    // The expected value is hex with two digits per byte: 64 digits mean a 32-byte digest.
    EXPECT_EQ(ZYN_EVP_MD_size(h(), md), int(want.size() / 2));
    EXPECT_EQ(digest(md, v.bytes("Msg")), want);
  });
}

TEST_P(Symmetric, DigestContextOperations) {
  const EVP_MD *md = ZYN_EVP_get_digestbyname(h(), "SHA256");
  ASSERT_NE(md, nullptr);
  EXPECT_EQ(ZYN_EVP_MD_type(h(), md), NID_sha256);
  EXPECT_EQ(ZYN_EVP_MD_block_size(h(), md), 64);
  EXPECT_STREQ(ZYN_OBJ_nid2sn(h(), ZYN_EVP_MD_type(h(), md)), "SHA256");

  // A copy taken after "a" finishes "abc" on its own; the original is
  // unaffected; cleanup resets a context so it can be used again.
  EVP_MD_CTX *a = ZYN_EVP_MD_CTX_new(h());
  EVP_MD_CTX *b = ZYN_EVP_MD_CTX_new(h());
  // Only a is initialised. Context b gets its digest and its partial state from the copy, so it
  // can be updated without an Init of its own.
  ASSERT_EQ(ZYN_EVP_DigestInit(h(), a, md), 1);
  EXPECT_EQ(ZYN_EVP_MD_CTX_md(h(), a), md);
  ASSERT_EQ(ZYN_EVP_DigestUpdate(h(), a, "a", 1), 1);
  ASSERT_EQ(ZYN_EVP_MD_CTX_copy(h(), b, a), 1);
  ASSERT_EQ(ZYN_EVP_DigestUpdate(h(), b, "bc", 2), 1);
  unsigned char out[32];
  unsigned int len = 0;
  // The copy is finished first. If the two contexts shared state, the "bc" added to b or this
  // Final would spoil the digest of "a" taken from the original next.
  ASSERT_EQ(ZYN_EVP_DigestFinal(h(), b, out, &len), 1);
  EXPECT_EQ(to_hex(out, len), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  ASSERT_EQ(ZYN_EVP_DigestFinal(h(), a, out, &len), 1);
  EXPECT_EQ(to_hex(out, len), "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb");
  EXPECT_EQ(ZYN_EVP_MD_CTX_cleanup(h(), a), 1);
  // A null digest shows that cleanup removed the algorithm as well as the hash state.
  EXPECT_EQ(ZYN_EVP_MD_CTX_md(h(), a), nullptr);
  ZYN_EVP_MD_CTX_init(h(), b);
  EXPECT_EQ(ZYN_EVP_MD_CTX_md(h(), b), nullptr);
  EXPECT_EQ(digest(md, host::bytes("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(ZYN_EVP_MD_CTX_free(h(), a), 1);
  EXPECT_EQ(ZYN_EVP_MD_CTX_free(h(), b), 1);
}

TEST_P(Symmetric, HmacMatchesRfc4231) {
  host::for_each_vector("hmac.txt", [&](const Vector &v) {
    SCOPED_TRACE(v.text("Digest") + " case " + v.text("Case"));
    const EVP_MD *md = ZYN_EVP_get_digestbyname(h(), v.text("Digest").c_str());
    const Bytes key = v.bytes("Key"), msg = v.bytes("Msg");
    HMAC_CTX *ctx = ZYN_HMAC_CTX_new(h());
    ASSERT_NE(ctx, nullptr);
    unsigned char out[64];
    unsigned int len = 0;
    ASSERT_EQ(ZYN_HMAC_Init(h(), ctx, key.data(), int(key.size()), md), 1);
    ASSERT_EQ(ZYN_HMAC_Update(h(), ctx, msg.data(), msg.size()), 1);
    ASSERT_EQ(ZYN_HMAC_Final(h(), ctx, out, &len), 1);
    EXPECT_EQ(to_hex(out, len), v.text("Output"));
    // Null key and digest keep both for the next message.
    ASSERT_EQ(ZYN_HMAC_Init(h(), ctx, nullptr, 0, nullptr), 1);
    // The same message must give the same MAC again, which shows that the restart dropped the old
    // message state but kept the key and digest.
    ASSERT_EQ(ZYN_HMAC_Update(h(), ctx, msg.data(), msg.size()), 1);
    ASSERT_EQ(ZYN_HMAC_Final(h(), ctx, out, &len), 1);
    EXPECT_EQ(to_hex(out, len), v.text("Output"));
    ZYN_HMAC_CTX_free(h(), ctx);
  });
}

TEST_P(Symmetric, CmacMatchesSp800_38b) {
  host::for_each_vector("cmac.txt", [&](const Vector &v) {
    const EVP_CIPHER *cipher = ZYN_EVP_get_cipherbyname(h(), v.text("Cipher").c_str());
    ASSERT_NE(cipher, nullptr);
    const Bytes key = v.bytes("Key"), msg = v.bytes("Msg");
    CMAC_CTX *ctx = ZYN_CMAC_CTX_new(h());
    // A full CMAC is one cipher block, 16 bytes for AES.
    unsigned char out[16];
    size_t len = 0;
    ASSERT_EQ(ZYN_CMAC_Init(h(), ctx, key.data(), key.size(), cipher), 1);
    // The message may be empty, a case CMAC defines, so its pointer goes through ptr() while the
    // key's does not.
    ASSERT_EQ(ZYN_CMAC_Update(h(), ctx, ptr(msg), msg.size()), 1);
    ASSERT_EQ(ZYN_CMAC_Final(h(), ctx, out, &len), 1);
    EXPECT_EQ(to_hex(out, len), v.text("Output"));
    ZYN_CMAC_CTX_free(h(), ctx);
  });
}

TEST_P(Symmetric, AesCbcAndCtrMatchSp800_38a) {
  host::for_each_vector("aes_modes.txt", [&](const Vector &v) {
    const EVP_CIPHER *cipher = ZYN_EVP_get_cipherbyname(h(), v.text("Cipher").c_str());
    ASSERT_NE(cipher, nullptr);
    const Bytes key = v.bytes("Key"), iv = v.bytes("IV");
    // Ties the cipher found by name to the vector: an AES-256 name must come with a 32-byte key,
    // for instance.
    EXPECT_EQ(ZYN_EVP_CIPHER_key_length(h(), cipher), int(key.size()));
    EXPECT_EQ(ZYN_EVP_CIPHER_iv_length(h(), cipher), 16);
    EXPECT_EQ(to_hex(crypt(true, cipher, key, iv, v.bytes("Plaintext"))), v.text("Ciphertext"));
    // Decrypts the published ciphertext rather than the output of the step before, so each
    // direction is checked on its own.
    EXPECT_EQ(to_hex(crypt(false, cipher, key, iv, v.bytes("Ciphertext"))), v.text("Plaintext"));
  });
}

TEST_P(Symmetric, AesGcmThroughTheCipherInterface) {
  host::for_each_vector("gcm.txt", [&](const Vector &v) {
    SCOPED_TRACE("case " + v.text("Case"));
    const Bytes key = v.bytes("Key"), iv = v.bytes("IV"), aad = v.bytes("AAD"),
                pt = v.bytes("Plaintext");
    // H and GHASH are read but not compared here; the GHASH test below uses them.
    v.text("H");
    v.text("GHASH");
    // A 16-byte key selects AES-128 and any other length AES-256, so the vector file must hold no
    // 24-byte keys for this test.
    const EVP_CIPHER *cipher = ZYN_EVP_get_cipherbyname(h(), key.size() == 16 ? "AES-128-GCM"
                                                                              : "AES-256-GCM");
    EVP_CIPHER_CTX *ctx = ZYN_EVP_CIPHER_CTX_new(h());
    // Sets the cipher alone. The IV length has to be changed between this call and the one that
    // passes the IV, because GCM otherwise takes 12 bytes.
    ASSERT_EQ(ZYN_EVP_EncryptInit(h(), ctx, cipher, nullptr, nullptr), 1);
    ASSERT_EQ(ZYN_EVP_CIPHER_CTX_ctrl(h(), ctx, EVP_CTRL_GCM_SET_IVLEN, int(iv.size()), nullptr),
              1);
    // A null cipher keeps the one already chosen; the key and IV are now read with the length just
    // set.
    ASSERT_EQ(ZYN_EVP_EncryptInit(h(), ctx, nullptr, key.data(), iv.data()), 1);
    // The extra 16 bytes also keep the buffer from being empty when there is no plaintext. That
    // matters because a null output pointer marks the input as associated data.
    Bytes ct(pt.size() + 16);
    int len = 0, tail = 0;
    if (!aad.empty()) {
      // A null output feeds associated data. It has to come before the plaintext, and the len it
      // reports is overwritten by the next update.
      ASSERT_EQ(ZYN_EVP_EncryptUpdate(h(), ctx, nullptr, &len, aad.data(), int(aad.size())), 1);
    }
    ASSERT_EQ(ZYN_EVP_EncryptUpdate(h(), ctx, ct.data(), &len, ptr(pt), int(pt.size())), 1);
    ASSERT_EQ(ZYN_EVP_EncryptFinal(h(), ctx, ct.data() + len, &tail), 1);
    ct.resize(size_t(len + tail));
    unsigned char tag[16];
    // The tag exists only once EncryptFinal has completed the message.
    ASSERT_EQ(ZYN_EVP_CIPHER_CTX_ctrl(h(), ctx, EVP_CTRL_GCM_GET_TAG, 16, tag), 1);
    EXPECT_EQ(to_hex(ct), v.text("Ciphertext"));
    EXPECT_EQ(to_hex(tag, 16), v.text("Tag"));
    ZYN_EVP_CIPHER_CTX_free(h(), ctx);
  });
}

// Adds to Symmetric a helper for the dedicated AES_GCM_CTX interface, in which one update call
// takes both associated data and text and Final delivers or checks the tag.
class Gcm : public Symmetric {
 protected:
  // seal runs one message through an AES_GCM_CTX; the tag goes to tag.
  Bytes seal(AES_GCM_CTX *ctx, const Bytes &aad, const Bytes &pt, unsigned char *tag) {
    Bytes ct(pt.size());
    // Starts at -1 so that an update which never sets the length fails the check even for an empty
    // plaintext, where 0 is expected.
    int len = -1;
    EXPECT_EQ(ZYN_AES_GCM_EncryptUpdate(h(), ctx, ptr(aad), int(aad.size()), ptr(pt),
                                        int(pt.size()), ct.data(), &len),
              1);
    EXPECT_EQ(len, int(pt.size()));
    // GCM encrypts as a stream, so the update has already returned all of the ciphertext; Final
    // takes no output buffer and reports 0 bytes.
    EXPECT_EQ(ZYN_AES_GCM_EncryptFinal(h(), ctx, nullptr, &len, tag), 1);
    EXPECT_EQ(len, 0);
    return ct;
  }
};

TEST_P(Gcm, ContextMatchesTheGcmTestCases) {
  host::for_each_vector("gcm.txt", [&](const Vector &v) {
    SCOPED_TRACE("case " + v.text("Case"));
    const Bytes key = v.bytes("Key"), iv = v.bytes("IV"), aad = v.bytes("AAD"),
                pt = v.bytes("Plaintext"), ct = v.bytes("Ciphertext"), tag = v.bytes("Tag");
    v.text("H");
    v.text("GHASH");
    AES_GCM_CTX *ctx = ZYN_AES_GCM_CTX_new(h());
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(ZYN_AES_GCM_Init(h(), ctx, key.data(), int(key.size()), iv.data(), int(iv.size())),
              1);
    unsigned char got_tag[16];
    EXPECT_EQ(to_hex(seal(ctx, aad, pt, got_tag)), to_hex(ct));
    EXPECT_EQ(to_hex(got_tag, 16), to_hex(tag));
    unsigned char again[16] = {};
    // The finished context still holds the tag and can hand it out a second time.
    EXPECT_EQ(ZYN_AES_GCM_CTX_ctrl(h(), ctx, ZYN_AES_GCM_CTRL_GET_TAG, 16, again), 1);
    EXPECT_EQ(to_hex(again, 16), to_hex(tag));

    // Decryption with the same key and a fresh start with the IV.
    ASSERT_EQ(ZYN_AES_GCM_Init(h(), ctx, nullptr, 0, iv.data(), int(iv.size())), 1);
    Bytes back(ct.size());
    int len = 0;
    ASSERT_EQ(ZYN_AES_GCM_DecryptUpdate(h(), ctx, ptr(aad), int(aad.size()), ptr(ct),
                                        int(ct.size()), back.data(), &len),
              1);
    // The plaintext was already in back after the update. Only the result of this call tells
    // whether it is authentic.
    EXPECT_EQ(ZYN_AES_GCM_DecryptFinal(h(), ctx, nullptr, &len, tag.data(), 16), 1);
    EXPECT_EQ(to_hex(back), to_hex(pt));

    // A flipped tag bit is refused, with an entry in the error queue.
    Bytes bad = tag;
    // Changes the last byte, which a comparison that stopped early would miss.
    bad[15] ^= 0x80;
    // Empties the queue first, so the entry looked for below must come from the refused message.
    ZYN_ERR_clear_error(h());
    // The previous message is finished, so the IV has to be given again before another can start,
    // even with the same key.
    ASSERT_EQ(ZYN_AES_GCM_Init(h(), ctx, nullptr, 0, iv.data(), int(iv.size())), 1);
    ASSERT_EQ(ZYN_AES_GCM_DecryptUpdate(h(), ctx, ptr(aad), int(aad.size()), ptr(ct),
                                        int(ct.size()), back.data(), &len),
              1);
    EXPECT_EQ(ZYN_AES_GCM_DecryptFinal(h(), ctx, nullptr, &len, bad.data(), 16), 0);
    EXPECT_NE(ZYN_ERR_get_error(h()), 0u);
    ZYN_ERR_clear_error(h());
    ZYN_AES_GCM_CTX_free(h(), ctx);
  });
}

TEST_P(Gcm, ContextEnforcesOneMessagePerIv) {
  const Bytes key = hex("feffe9928665731c6d6a8f9467308308"), iv = hex("cafebabefacedbaddecaf888");
  const Bytes pt(32, 0x11), aad(8, 0x22);
  AES_GCM_CTX *ctx = ZYN_AES_GCM_CTX_new(h());
  unsigned char tag[16];
  Bytes out(64);
  int len = 0;
  // No key yet.
  EXPECT_EQ(ZYN_AES_GCM_Init(h(), ctx, nullptr, 0, iv.data(), 12), 0);
  // AES keys are 16, 24 or 32 bytes long, so 15 is refused.
  EXPECT_EQ(ZYN_AES_GCM_Init(h(), ctx, key.data(), 15, iv.data(), 12), 0);
  ASSERT_EQ(ZYN_AES_GCM_Init(h(), ctx, key.data(), 16, iv.data(), 12), 1);
  ASSERT_EQ(ZYN_AES_GCM_EncryptUpdate(h(), ctx, nullptr, 0, pt.data(), 16, out.data(), &len), 1);
  // AAD after data, and a change of direction, break the message rules.
  EXPECT_EQ(ZYN_AES_GCM_EncryptUpdate(h(), ctx, aad.data(), 8, nullptr, 0, nullptr, &len), 0);
  EXPECT_EQ(ZYN_AES_GCM_DecryptUpdate(h(), ctx, nullptr, 0, pt.data(), 16, out.data(), &len), 0);
  ASSERT_EQ(ZYN_AES_GCM_EncryptFinal(h(), ctx, nullptr, &len, tag), 1);
  // The IV was used; a second message needs a new one.
  EXPECT_EQ(ZYN_AES_GCM_EncryptUpdate(h(), ctx, nullptr, 0, pt.data(), 16, out.data(), &len), 0);
  // With no new message begun there is nothing to finish, so Final fails as well.
  EXPECT_EQ(ZYN_AES_GCM_EncryptFinal(h(), ctx, nullptr, &len, tag), 0);

  // A 96-bit tag length gives the first 12 bytes of the full tag.
  unsigned char full[16], short_tag[16] = {};
  ASSERT_EQ(ZYN_AES_GCM_Init(h(), ctx, nullptr, 0, iv.data(), 12), 1);
  // Takes the full tag before the length is shortened. Giving the same IV explicitly for both
  // messages makes their tags comparable.
  seal(ctx, aad, pt, full);
  EXPECT_EQ(ZYN_AES_GCM_CTX_ctrl(h(), ctx, ZYN_AES_GCM_CTRL_SET_TAGLEN, 12, nullptr), 1);
  // A refused length leaves the setting at 12, as the short tag below shows.
  EXPECT_EQ(ZYN_AES_GCM_CTX_ctrl(h(), ctx, ZYN_AES_GCM_CTRL_SET_TAGLEN, 11, nullptr), 0);
  ASSERT_EQ(ZYN_AES_GCM_Init(h(), ctx, nullptr, 0, iv.data(), 12), 1);
  // The 12-byte setting survived the Init in between, so the tag length belongs to the context and
  // not to one message.
  seal(ctx, aad, pt, short_tag);
  EXPECT_EQ(to_hex(short_tag, 12), to_hex(full, 12));
  // short_tag began as zeros, so four zero bytes at the end prove that Final wrote no more than
  // 12.
  EXPECT_EQ(to_hex(short_tag + 12, 4), "00000000");
  // Asking for more bytes than the set tag length is refused.
  EXPECT_EQ(ZYN_AES_GCM_CTX_ctrl(h(), ctx, ZYN_AES_GCM_CTRL_GET_TAG, 16, full), 0);
  // The calls meant to fail leave error entries; clearing them keeps later checks of the queue
  // independent of this test.
  ZYN_ERR_clear_error(h());
  ZYN_AES_GCM_CTX_free(h(), ctx);
}

TEST_P(Gcm, DeterministicIvIsFixedFieldThenCounter) {
  const Bytes key(16, 0x42), fixed = hex("a1b2c3d4");
  AES_GCM_CTX *ctx = ZYN_AES_GCM_CTX_new(h());
  unsigned char iv[12];
  EXPECT_EQ(ZYN_AES_GCM_GenerateIV_NIST(h(), ctx, iv, 12), 0);  // no fixed field yet
  // The fixed field must be exactly 4 bytes, which leaves 8 of the 12 IV bytes for the counter.
  EXPECT_EQ(ZYN_AES_GCM_CTX_ctrl(h(), ctx, ZYN_AES_GCM_CTRL_SET_IV_FIXED, 3,
                                 const_cast<unsigned char *>(fixed.data())),
            0);
  ASSERT_EQ(ZYN_AES_GCM_CTX_ctrl(h(), ctx, ZYN_AES_GCM_CTRL_SET_IV_FIXED, 4,
                                 const_cast<unsigned char *>(fixed.data())),
            1);
  // Sets the key without an IV, and the fixed field set before it stays in force. The IV comes
  // from the generator.
  ASSERT_EQ(ZYN_AES_GCM_Init(h(), ctx, key.data(), 16, nullptr, 0), 1);
  // A refused request does not use up a counter value: the next call still returns counter 0.
  EXPECT_EQ(ZYN_AES_GCM_GenerateIV_NIST(h(), ctx, iv, 16), 0);
  ASSERT_EQ(ZYN_AES_GCM_GenerateIV_NIST(h(), ctx, iv, 12), 1);
  EXPECT_EQ(to_hex(iv, 12), "a1b2c3d40000000000000000");
  // The generated IV is the context's next IV: this message uses it.
  const Bytes pt(20, 0x5a);
  unsigned char tag1[16], tag2[16];
  const Bytes ct1 = seal(ctx, {}, pt, tag1);
  // The counter rises by one with each generated IV, from ...00 to ...01, and the fixed field
  // stays the same.
  ASSERT_EQ(ZYN_AES_GCM_GenerateIV_NIST(h(), ctx, iv, 12), 1);
  EXPECT_EQ(to_hex(iv, 12), "a1b2c3d40000000000000001");
  // Gives the first generated IV explicitly. Equal ciphertext and tag then prove that the first
  // message really ran under the IV the generator returned.
  ASSERT_EQ(ZYN_AES_GCM_Init(h(), ctx, nullptr, 0, hex("a1b2c3d40000000000000000").data(), 12), 1);
  EXPECT_EQ(to_hex(seal(ctx, {}, pt, tag2)), to_hex(ct1));
  EXPECT_EQ(to_hex(tag2, 16), to_hex(tag1, 16));
  ZYN_AES_GCM_CTX_free(h(), ctx);

  unsigned char r1[12], r2[12];
  // This generator takes no context; two 12-byte results should differ, since a chance match has
  // odds of 1 in 2^96.
  EXPECT_EQ(ZYN_AES_GCM_GenerateIV(h(), r1, 12), 1);
  EXPECT_EQ(ZYN_AES_GCM_GenerateIV(h(), r2, 12), 1);
  EXPECT_NE(to_hex(r1, 12), to_hex(r2, 12));
  EXPECT_EQ(ZYN_AES_GCM_GenerateIV(h(), r1, 8), 0);  // below 96 random bits
  ZYN_ERR_clear_error(h());
}

TEST_P(Gcm, GhashMatchesTheGcmTestCases) {
  int checked = 0;
  host::for_each_vector("gcm.txt", [&](const Vector &v) {
    for (const char *f : {"Key", "IV", "Plaintext", "Tag", "Case"}) v.text(f);
    const Bytes hkey = v.bytes("H"), aad = v.bytes("AAD"), ct = v.bytes("Ciphertext");
    // Vectors without a GHASH value are skipped; the count checked after the loop makes sure that
    // this does not hide missing data.
    if (v.text("GHASH").empty()) return;
    // A || 0-pad || C || 0-pad || [len(A)]_64 || [len(C)]_64, lengths in bits.
    Bytes in = aad;
    // Rounds up to whole 16-byte blocks: 20 bytes become 32, while 0 and 16 stay as they are.
    in.resize((in.size() + 15) / 16 * 16);
    in.insert(in.end(), ct.begin(), ct.end());
    // The data before the ciphertext already fills whole blocks, so this pads only the ciphertext:
    // 32 + 60 = 92 bytes become 96.
    in.resize((in.size() + 15) / 16 * 16);
    for (uint64_t bits : {uint64_t(aad.size()) * 8, uint64_t(ct.size()) * 8}) {
      // Appends each length as 8 bytes, most significant first: 20 bytes are 160 bits, stored as
      // seven zero bytes and a0.
      for (int i = 7; i >= 0; --i) in.push_back(static_cast<unsigned char>(bits >> (8 * i)));
    }
    unsigned char out[16];
    // A null starting value begins the hash from zero.
    ZYN_GHASH(h(), hkey.data(), nullptr, in.data(), in.size(), out);
    EXPECT_EQ(to_hex(out, 16), v.text("GHASH"));
    // Chaining: the first 16 bytes, then the rest from that value.
    unsigned char part[16], rest[16];
    ZYN_GHASH(h(), hkey.data(), nullptr, in.data(), 16, part);
    // The length block guarantees at least 16 bytes of input, so this subtraction cannot go below
    // zero.
    ZYN_GHASH(h(), hkey.data(), part, in.data() + 16, in.size() - 16, rest);
    EXPECT_EQ(to_hex(rest, 16), v.text("GHASH"));
    ++checked;
  });
  // Fails if the file's GHASH entries go missing or change in number, which the early return would
  // otherwise let pass.
  EXPECT_EQ(checked, 4);

  // A final partial block counts as zero-padded.
  const Bytes hkey = hex("66e94bd4ef8a2c3b884cfa59ca342b2e");
  Bytes in(20, 0xab), padded = in;
  // The 20 bytes gain 12 zeros, which the function should supply by itself for the unpadded input.
  padded.resize(32, 0);
  unsigned char a[16], b[16];
  ZYN_GHASH(h(), hkey.data(), nullptr, in.data(), in.size(), a);
  ZYN_GHASH(h(), hkey.data(), nullptr, padded.data(), padded.size(), b);
  EXPECT_EQ(to_hex(a, 16), to_hex(b, 16));
}

TEST_P(Symmetric, AesCcmMatchesSp800_38c) {
  struct Case {
    // ct holds the ciphertext with the tag behind it, as the standard prints it: 32 + 14 = 46
    // bytes in the example below.
    Bytes key, nonce, aad, pt, ct;
    int taglen;
  };
  // The vectors are collected first so that the example built in code runs through the same
  // checks.
  std::vector<Case> cases;
  host::for_each_vector("ccm.txt", [&](const Vector &v) {
    v.text("Example");
    cases.push_back({v.bytes("Key"), v.bytes("Nonce"), v.bytes("AAD"), v.bytes("Plaintext"),
                     v.bytes("Ciphertext"), int(v.number("TagLen"))});
  });
  // Example C.4: 2^16 bytes of associated data 00 01 ... ff 00 01 ...
  Case c4{hex("404142434445464748494a4b4c4d4e4f"),
          hex("101112131415161718191a1b1c"),
          Bytes(65536),
          hex("202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f"),
          hex("69915dad1e84c6376a68c2967e4dab615ae0fd1faec44cc484828529463ccf72"
              "b4ac6bec93e8598e7f0dadbcea5b"),
          14};
  // The cast keeps the low byte, so the pattern starts again at 00 when i reaches 256. At 65536
  // bytes the associated data also needs CCM's longer length encoding, as the two-byte form ends
  // below 65280.
  for (size_t i = 0; i < c4.aad.size(); ++i) c4.aad[i] = static_cast<unsigned char>(i);
  cases.push_back(c4);

  for (const Case &c : cases) {
    SCOPED_TRACE(to_hex(c.nonce));
    Bytes out(c.pt.size()), tag(size_t(c.taglen));
    ASSERT_EQ(ZYN_AES_CCM_Encrypt(h(), c.key.data(), int(c.key.size()), c.nonce.data(),
                                  int(c.nonce.size()), c.aad.data(), c.aad.size(), c.pt.data(),
                                  c.pt.size(), out.data(), tag.data(), c.taglen),
              1);
    EXPECT_EQ(to_hex(out) + to_hex(tag), to_hex(c.ct));
    Bytes back(c.pt.size());
    EXPECT_EQ(ZYN_AES_CCM_Decrypt(h(), c.key.data(), int(c.key.size()), c.nonce.data(),
                                  int(c.nonce.size()), c.aad.data(), c.aad.size(), out.data(),
                                  out.size(), back.data(), tag.data(), c.taglen),
              1);
    EXPECT_EQ(back, c.pt);
    // A wrong tag: refused, and no plaintext is left behind.
    tag[0] ^= 1;
    EXPECT_EQ(ZYN_AES_CCM_Decrypt(h(), c.key.data(), int(c.key.size()), c.nonce.data(),
                                  int(c.nonce.size()), c.aad.data(), c.aad.size(), out.data(),
                                  out.size(), back.data(), tag.data(), c.taglen),
              0);
    // back still held the right plaintext from the successful call, so zeros here show that the
    // refused call overwrote it.
    EXPECT_EQ(back, Bytes(c.pt.size(), 0));
  }
  // Nonce and tag lengths outside SP 800-38C A.1 are refused.
  const Case &c = cases[0];
  Bytes out(c.pt.size()), tag(16);
  // The tag length of 4 is allowed, so the refusal must come from the 6-byte nonce; CCM takes 7 to
  // 13 bytes.
  EXPECT_EQ(ZYN_AES_CCM_Encrypt(h(), c.key.data(), 16, c.nonce.data(), 6, nullptr, 0, c.pt.data(),
                                c.pt.size(), out.data(), tag.data(), 4),
            0);
  // Here the nonce is valid and the tag length is not: CCM tags have an even length from 4 to 16.
  EXPECT_EQ(ZYN_AES_CCM_Encrypt(h(), c.key.data(), 16, c.nonce.data(), 7, nullptr, 0, c.pt.data(),
                                c.pt.size(), out.data(), tag.data(), 5),
            0);
  // An empty payload still authenticates the associated data.
  ASSERT_EQ(ZYN_AES_CCM_Encrypt(h(), c.key.data(), 16, c.nonce.data(), 7, c.aad.data(),
                                c.aad.size(), nullptr, 0, nullptr, tag.data(), 16),
            1);
  EXPECT_EQ(ZYN_AES_CCM_Decrypt(h(), c.key.data(), 16, c.nonce.data(), 7, c.aad.data(),
                                c.aad.size(), nullptr, 0, nullptr, tag.data(), 16),
            1);
  Bytes other_aad = c.aad;
  // Needs the first vector to have associated data. With no payload, the tag is the only thing
  // that can reveal this one-bit change.
  other_aad[0] ^= 1;
  EXPECT_EQ(ZYN_AES_CCM_Decrypt(h(), c.key.data(), 16, c.nonce.data(), 7, other_aad.data(),
                                other_aad.size(), nullptr, 0, nullptr, tag.data(), 16),
            0);
  ZYN_ERR_clear_error(h());
}

TEST_P(Symmetric, KeyWrapMatchesRfc3394And5649) {
  host::for_each_vector("keywrap.txt", [&](const Vector &v) {
    // KWP accepts a key of any non-zero byte length by padding it; plain KW takes whole 8-byte
    // units.
    const int pad = v.text("Mode") == "KWP" ? ZYN_KW_PAD : 0;
    const Bytes kek = v.bytes("KEK"), key = v.bytes("Key"), wrapped = v.bytes("Wrapped");
    Bytes out(wrapped.size());
    // len goes in as the room available and comes back as the number of bytes written, so it has
    // to be set before each call.
    size_t len = out.size();
    ASSERT_EQ(ZYN_SP800_38F_KW(h(), kek.data(), int(kek.size()), key.data(), key.size(), out.data(),
                               &len, ZYN_KW_WRAP | pad),
              1);
    out.resize(len);
    EXPECT_EQ(to_hex(out), to_hex(wrapped));
    // The wrapped size is more than enough for unwrapping, since the integrity value takes up 8
    // bytes: a 16-byte key wraps to 24.
    Bytes back(wrapped.size());
    len = back.size();
    ASSERT_EQ(ZYN_SP800_38F_KW(h(), kek.data(), int(kek.size()), wrapped.data(), wrapped.size(),
                               back.data(), &len, ZYN_KW_UNWRAP | pad),
              1);
    back.resize(len);
    // Compares the length too, so in KWP mode the padding must be gone: a 20-byte key is padded to
    // 24, wrapped to 32, and must return as 20.
    EXPECT_EQ(to_hex(back), to_hex(key));

    // Too little room: refused, *outlen tells the room needed.
    Bytes small(wrapped.size() - 1);
    len = small.size();
    EXPECT_EQ(ZYN_SP800_38F_KW(h(), kek.data(), int(kek.size()), key.data(), key.size(),
                               small.data(), &len, ZYN_KW_WRAP | pad),
              0);
    EXPECT_EQ(len, wrapped.size());
    // A damaged wrapping fails its integrity check and leaves nothing.
    Bytes damaged = wrapped;
    damaged[damaged.size() / 2] ^= 1;
    // Fills the buffer with a non-zero value so that zeros afterwards can only have been written
    // by the failed call.
    back.assign(wrapped.size(), 0xee);
    len = back.size();
    EXPECT_EQ(ZYN_SP800_38F_KW(h(), kek.data(), int(kek.size()), damaged.data(), damaged.size(),
                               back.data(), &len, ZYN_KW_UNWRAP | pad),
              0);
    EXPECT_EQ(len, 0u);
    // The first size - 8 bytes are the most that unwrapped data could occupy; the last 8 are not
    // checked.
    EXPECT_EQ(Bytes(back.begin(), back.begin() + long(wrapped.size() - 8)),
              Bytes(wrapped.size() - 8, 0));
  });
  // KW takes whole semiblocks of at least two; flags must name one direction.
  const Bytes kek(16, 1), key(20, 2);
  Bytes out(64);
  size_t len = out.size();
  // 20 bytes are two and a half semiblocks, so plain KW refuses them.
  EXPECT_EQ(ZYN_SP800_38F_KW(h(), kek.data(), 16, key.data(), 20, out.data(), &len, ZYN_KW_WRAP),
            0);
  // The failed call may have changed len, so the room is set again.
  len = out.size();
  // The 16-byte key is valid for KW, which leaves the two opposite direction flags as the reason
  // for refusal.
  EXPECT_EQ(ZYN_SP800_38F_KW(h(), kek.data(), 16, key.data(), 16, out.data(), &len,
                             ZYN_KW_WRAP | ZYN_KW_UNWRAP),
            0);
  ZYN_ERR_clear_error(h());
}

TEST_P(Symmetric, Base64MatchesRfc4648) {
  host::for_each_vector("base64.txt", [&](const Vector &v) {
    const Bytes text = v.bytes("Text");
    const std::string b64 = v.text("Base64");
    unsigned char enc[64] = {};
    // The result counts the characters without the closing zero byte: one input byte gives 4, two
    // of them "=" signs.
    EXPECT_EQ(ZYN_EVP_EncodeBlock(h(), enc, ptr(text), int(text.size())), int(b64.size()));
    // Reads up to the zero byte that EncodeBlock writes after the text.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(enc)), b64);

    // The streaming interface adds a newline after the last line.
    EVP_ENCODE_CTX *ctx = ZYN_EVP_ENCODE_CTX_new(h());
    int len = 0, tail = 0;
    ZYN_EVP_EncodeInit(h(), ctx);
    ZYN_EVP_EncodeUpdate(h(), ctx, enc, &len, ptr(text), int(text.size()));
    ZYN_EVP_EncodeFinal(h(), ctx, enc + len, &tail);
    // Short input stays buffered until EncodeFinal, so len may be 0 and all the text may come in
    // tail. Empty input gives no output and no newline.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(enc), size_t(len + tail)),
              b64.empty() ? "" : b64 + "\n");

    unsigned char dec[64];
    // The encoding context is used again for decoding; this call clears the earlier state.
    ZYN_EVP_DecodeInit(h(), ctx);
    len = tail = 0;
    // DecodeUpdate returns 0 once it has seen the end of the data, such as "=" padding, and 1 when
    // more may follow. Both are successes; a negative value is an error.
    EXPECT_GE(ZYN_EVP_DecodeUpdate(h(), ctx, dec, &len,
                                   reinterpret_cast<const unsigned char *>(b64.data()),
                                   int(b64.size())),
              0);
    EXPECT_EQ(ZYN_EVP_DecodeFinal(h(), ctx, dec + len, &tail), 1);
    // The streaming decoder leaves padding out of its count, so the length must match the text
    // exactly.
    EXPECT_EQ(to_hex(dec, size_t(len + tail)), to_hex(text));
    EXPECT_EQ(ZYN_EVP_ENCODE_CTX_free(h(), ctx), 1);
  });
  // Not Base64: refused.
  unsigned char dec[16];
  // Four characters make a whole group, so the length is valid and "*", which is outside the
  // alphabet, causes the refusal.
  EXPECT_EQ(ZYN_EVP_DecodeBlock(h(), dec, reinterpret_cast<const unsigned char *>("Zm9*"), 4), -1);
}

JVOP_BOTH_LIBRARIES(Symmetric);
// Gcm inherits the helpers of Symmetric but not its tests, as TEST_P registers tests by suite
// name. Each suite therefore needs its own instantiation to run.
JVOP_BOTH_LIBRARIES(Gcm);

}  // namespace
