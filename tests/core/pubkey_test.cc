// pubkey_test.cc - RSA, DSA, DH, ECDH, ECDSA, the DER forms of every key
// type and big-number arithmetic of both core libraries, through the shim.
// Domain parameters are fixed (data/params.txt); only RSA keys are
// generated, at 2048 bits.
#include <openssl/evp.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <utility>

#include "host.h"

namespace {

using host::Bytes;
using host::hex;
using host::to_hex;

// Scans the vector file on each call, and the first entry with the name wins. ADD_FAILURE does not
// end the test, so after a missing name the caller goes on with no bytes; its own ASSERT on the
// parsed object is what stops it.
Bytes param_der(const std::string &name) {
  for (const host::Vector &v : host::load_vectors("params.txt")) {
    if (v.text("Name") == name) return v.bytes("DER");
  }
  ADD_FAILURE() << "no parameters " << name;
  return {};
}

// The helpers reach the library through h(), so one test body serves whichever library the
// parameter selects. Objects and buffers the library allocates go back through the shim's own free
// calls with the same handle.
class PubKey : public host::LibTest {
 protected:
  // der runs an i2d function in its allocating form and returns the bytes.
  template <typename T, typename F>
  Bytes der(F i2d, const T *obj) {
    // The null start is what selects allocation. Given a non-null pointer, i2d would write there
    // and move the pointer past the data, and buf would no longer mark the start of the block to
    // free.
    unsigned char *buf = nullptr;
    const int len = i2d(h(), obj, &buf);
    EXPECT_GT(len, 0);
    Bytes out;
    // A failed encoding is recorded by the EXPECT above and yields empty bytes, so the caller
    // carries on and its next parse or comparison sees them.
    if (len > 0 && buf != nullptr) out.assign(buf, buf + len);
    ZYN_CRYPTO_free(h(), buf);
    return out;
  }

  // Hashes in one pass with a context of its own, so a test may call it while another digest
  // context is in use. The buffer is sized up front because SHA-256 output is 32 bytes.
  Bytes sha256(const Bytes &msg) {
    const EVP_MD *md = ZYN_EVP_get_digestbyname(h(), "SHA256");
    EVP_MD_CTX *ctx = ZYN_EVP_MD_CTX_new(h());
    Bytes out(32);
    unsigned int len = 0;
    ZYN_EVP_DigestInit(h(), ctx, md);
    ZYN_EVP_DigestUpdate(h(), ctx, msg.data(), msg.size());
    ZYN_EVP_DigestFinal(h(), ctx, out.data(), &len);
    ZYN_EVP_MD_CTX_free(h(), ctx);
    return out;
  }

  // Reads the text as a big-endian unsigned number. The null last argument makes BN_bin2bn
  // allocate the result, which the caller owns and must free.
  BIGNUM *bn(const std::string &hex_text) {
    const Bytes b = hex(hex_text);
    return ZYN_BN_bin2bn(h(), b.data(), int(b.size()), nullptr);
  }
  // Gives the shortest big-endian form in whole bytes: 255 or 256 bits both round up to 32 bytes,
  // that is 64 digits. Leading zero bytes are dropped and zero gives an empty string, so expected
  // values must be written without zero padding.
  std::string bn_hex(const BIGNUM *a) {
    Bytes b(size_t(ZYN_BN_num_bits(h(), a) + 7) / 8);
    ZYN_BN_bn2bin(h(), a, b.data());
    return to_hex(b);
  }
};

// arg is the pointer handed to RSA_generate_key as its last argument. Only the number of calls
// counts; the stage and step numbers are ignored.
void count_progress(int, int, void *arg) { ++*static_cast<int *>(arg); }

// Takes one key through raw signatures, encryption, its DER forms and the EVP calls. The later
// parts lean on two objects made in the DER part: pkey, which holds the private key, and spki_key,
// which holds only the public half.
TEST_P(PubKey, Rsa2048GenerateSignVerifyEncryptDecrypt) {
  int progress = 0;
  RSA *rsa = ZYN_RSA_generate_key(h(), 2048, RSA_F4, count_progress, &progress);
  ASSERT_NE(rsa, nullptr);
  // The number of calls depends on how many prime candidates were tried, so only a lower bound can
  // be checked.
  EXPECT_GT(progress, 0);
  EXPECT_EQ(ZYN_RSA_check_key(h(), rsa), 1);
  EXPECT_EQ(ZYN_RSA_size(h(), rsa), 256);

  const Bytes digest = sha256(host::bytes("message to sign"));
  Bytes sig(256);
  unsigned int siglen = 0;
  ASSERT_EQ(ZYN_RSA_sign(h(), NID_sha256, digest.data(), 32, sig.data(), &siglen, rsa), 1);
  EXPECT_EQ(siglen, 256u);
  EXPECT_EQ(ZYN_RSA_verify(h(), NID_sha256, digest.data(), 32, sig.data(), siglen, rsa), 1);
  // One flipped bit must give 0, a plain mismatch. The failed check also leaves entries in the
  // error queue, which are cleared so they do not stay behind for later calls.
  sig[100] ^= 1;
  EXPECT_EQ(ZYN_RSA_verify(h(), NID_sha256, digest.data(), 32, sig.data(), siglen, rsa), 0);
  ZYN_ERR_clear_error(h());

  const Bytes secret = host::bytes("a 32-byte content-encryption key");
  Bytes ct(256), back(256);
  // OAEP output is as long as the modulus, 256 bytes, whatever the length of the input, while
  // decryption returns the length of the message it recovered. That is why only the front of back
  // is compared.
  ASSERT_EQ(ZYN_RSA_public_encrypt(h(), int(secret.size()), secret.data(), ct.data(), rsa,
                                   RSA_PKCS1_OAEP_PADDING),
            256);
  ASSERT_EQ(ZYN_RSA_private_decrypt(h(), 256, ct.data(), back.data(), rsa, RSA_PKCS1_OAEP_PADDING),
            int(secret.size()));
  EXPECT_EQ(Bytes(back.begin(), back.begin() + long(secret.size())), secret);
  // This pads the bare 32 digest bytes, without the algorithm identifier that RSA_sign puts in
  // front of them, so the public operation returns exactly those 32 bytes.
  ASSERT_EQ(ZYN_RSA_private_encrypt(h(), 32, digest.data(), ct.data(), rsa, RSA_PKCS1_PADDING),
            256);
  ASSERT_EQ(ZYN_RSA_public_decrypt(h(), 256, ct.data(), back.data(), rsa, RSA_PKCS1_PADDING), 32);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 32), digest);

  // DER: the private key read back signs what the original verifies.
  const Bytes priv = der(ZYN_i2d_RSAPrivateKey, rsa);
  // The d2i calls move p past what they read. The start has to be taken again from the buffer
  // before the next parse, and the buffer must outlive the call.
  const unsigned char *p = priv.data();
  EVP_PKEY *pkey = ZYN_d2i_PrivateKey(h(), EVP_PKEY_RSA, nullptr, &p, long(priv.size()));
  ASSERT_NE(pkey, nullptr);
  // p at the very end shows that the whole encoding was consumed, with nothing left over.
  EXPECT_EQ(p, priv.data() + priv.size());
  EXPECT_EQ(ZYN_EVP_PKEY_id(h(), pkey), EVP_PKEY_RSA);
  EXPECT_EQ(ZYN_EVP_PKEY_bits(h(), pkey), 2048);
  EXPECT_EQ(ZYN_EVP_PKEY_size(h(), pkey), 256);
  // get1 hands out a reference of its own, so copy is freed here while pkey stays usable.
  RSA *copy = ZYN_EVP_PKEY_get1_RSA(h(), pkey);
  ASSERT_NE(copy, nullptr);
  // Overwrites the signature damaged above, so the check that follows tests the copy's signature
  // against the original key.
  ASSERT_EQ(ZYN_RSA_sign(h(), NID_sha256, digest.data(), 32, sig.data(), &siglen, copy), 1);
  EXPECT_EQ(ZYN_RSA_verify(h(), NID_sha256, digest.data(), 32, sig.data(), siglen, rsa), 1);
  EXPECT_EQ(der(ZYN_i2d_RSAPrivateKey, copy), priv);
  ZYN_RSA_free(h(), copy);
  const Bytes pub = der(ZYN_i2d_RSAPublicKey, rsa);
  p = pub.data();
  // The PKCS #1 public key form names no algorithm, so the key type has to be passed in.
  // SubjectPublicKeyInfo carries the algorithm itself, which is why d2i_PUBKEY below takes no
  // type.
  EVP_PKEY *pubkey = ZYN_d2i_PublicKey(h(), EVP_PKEY_RSA, nullptr, &p, long(pub.size()));
  ASSERT_NE(pubkey, nullptr);
  EXPECT_EQ(der(ZYN_i2d_PublicKey, pubkey), pub);
  // SubjectPublicKeyInfo and PKCS #8 round trips.
  const Bytes spki = der(ZYN_i2d_PUBKEY, pubkey);
  p = spki.data();
  EVP_PKEY *spki_key = ZYN_d2i_PUBKEY(h(), nullptr, &p, long(spki.size()));
  ASSERT_NE(spki_key, nullptr);
  EXPECT_EQ(der(ZYN_i2d_PublicKey, spki_key), pub);
  PKCS8_PRIV_KEY_INFO *p8 = ZYN_EVP_PKEY2PKCS8(h(), pkey);
  ASSERT_NE(p8, nullptr);
  const Bytes p8der = der(ZYN_i2d_PKCS8_PRIV_KEY_INFO, p8);
  p = p8der.data();
  PKCS8_PRIV_KEY_INFO *p8back = ZYN_d2i_PKCS8_PRIV_KEY_INFO(h(), nullptr, &p, long(p8der.size()));
  ASSERT_NE(p8back, nullptr);
  EVP_PKEY *from_p8 = ZYN_EVP_PKCS82PKEY(h(), p8back);
  ASSERT_NE(from_p8, nullptr);
  // For an RSA key i2d_PrivateKey writes the traditional form, not PKCS #8, so the result can be
  // compared with the bytes of i2d_RSAPrivateKey.
  EXPECT_EQ(der(ZYN_i2d_PrivateKey, from_p8), priv);

  // EVP: old and new encryption calls, envelope, digest sign / verify.
  ASSERT_EQ(ZYN_EVP_PKEY_encrypt(h(), ct.data(), secret.data(), int(secret.size()), spki_key), 256);
  ASSERT_EQ(ZYN_EVP_PKEY_decrypt(h(), back.data(), ct.data(), 256, pkey), int(secret.size()));
  EXPECT_EQ(Bytes(back.begin(), back.begin() + long(secret.size())), secret);
  EVP_PKEY_CTX *pctx = ZYN_EVP_PKEY_CTX_new(h(), spki_key, nullptr);
  // Both values go in as buffer capacity and come back as the length used: backlen starts at 256
  // and ends at 32, the size of secret.
  size_t ctlen = ct.size(), backlen = back.size();
  ASSERT_EQ(ZYN_EVP_PKEY_encrypt_init(h(), pctx), 1);
  ASSERT_EQ(ZYN_EVP_PKEY_encrypt_new(h(), pctx, ct.data(), &ctlen, secret.data(), secret.size()),
            1);
  ZYN_EVP_PKEY_CTX_free(h(), pctx);
  // A key context is bound to the key it was made with, so decryption needs a new one for the
  // private key.
  pctx = ZYN_EVP_PKEY_CTX_new(h(), pkey, nullptr);
  ASSERT_EQ(ZYN_EVP_PKEY_decrypt_init(h(), pctx), 1);
  ASSERT_EQ(ZYN_EVP_PKEY_decrypt_new(h(), pctx, back.data(), &backlen, ct.data(), ctlen), 1);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + long(backlen)), secret);
  ZYN_EVP_PKEY_CTX_free(h(), pctx);

  EVP_MD_CTX *mctx = ZYN_EVP_MD_CTX_new(h());
  const EVP_MD *sha256md = ZYN_EVP_get_digestbyname(h(), "SHA256");
  // Capacity on the way in, signature length on the way out. DigestSignFinal needs it set to the
  // full buffer size before the call.
  size_t slen = sig.size();
  ASSERT_EQ(ZYN_EVP_DigestSignInit(h(), mctx, nullptr, sha256md, nullptr, pkey), 1);
  ASSERT_EQ(ZYN_EVP_DigestUpdate(h(), mctx, "abc", 3), 1);
  ASSERT_EQ(ZYN_EVP_DigestSignFinal(h(), mctx, sig.data(), &slen), 1);
  // Starting a new operation resets the context, so the text must be hashed again before the
  // check.
  ASSERT_EQ(ZYN_EVP_DigestVerifyInit(h(), mctx, nullptr, sha256md, nullptr, spki_key), 1);
  ASSERT_EQ(ZYN_EVP_DigestUpdate(h(), mctx, "abc", 3), 1);
  EXPECT_EQ(ZYN_EVP_DigestVerifyFinal(h(), mctx, sig.data(), slen), 1);
  // EVP_VerifyFinal works from a context begun with a plain digest init and receives the key only
  // at the end. The same signature passes because both routes use the default PKCS #1 v1.5
  // padding.
  ASSERT_EQ(ZYN_EVP_DigestInit(h(), mctx, sha256md), 1);
  ASSERT_EQ(ZYN_EVP_DigestUpdate(h(), mctx, "abc", 3), 1);
  EXPECT_EQ(ZYN_EVP_VerifyFinal(h(), mctx, sig.data(), unsigned(slen), spki_key), 1);

  EVP_CIPHER_CTX *cctx = ZYN_EVP_CIPHER_CTX_new(h());
  const EVP_CIPHER *aes = ZYN_EVP_get_cipherbyname(h(), "AES-128-CBC");
  unsigned char ek_buf[256], iv[16];
  // SealInit takes an array of output pointers, one per recipient. With one recipient the address
  // of ek serves as that array, and ek_buf must hold a full RSA block of 256 bytes.
  unsigned char *ek = ek_buf;
  int ekl = 0, len = 0, tail = 0;
  EVP_PKEY *recipients[] = {spki_key};
  Bytes sealed(64), opened(64);
  // On success the result is the number of recipients, here 1. The call also generates the content
  // key and the iv, and both are needed again by OpenInit.
  ASSERT_EQ(ZYN_EVP_SealInit(h(), cctx, aes, &ek, &ekl, iv, recipients, 1), 1);
  ASSERT_EQ(ZYN_EVP_EncryptUpdate(h(), cctx, sealed.data(), &len, secret.data(),
                                  int(secret.size())),
            1);
  // CBC padding adds a whole block to input that is already a multiple of 16: the 32 bytes of
  // secret become 48, with 32 written by the update and 16 here. The 64-byte buffer is then cut to
  // that length, because decryption must not see the unused tail.
  ASSERT_EQ(ZYN_EVP_SealFinal(h(), cctx, sealed.data() + len, &tail), 1);
  sealed.resize(size_t(len + tail));
  ASSERT_EQ(ZYN_EVP_OpenInit(h(), cctx, aes, ek, ekl, iv, pkey), 1);
  ASSERT_EQ(ZYN_EVP_DecryptUpdate(h(), cctx, opened.data(), &len, sealed.data(),
                                  int(sealed.size())),
            1);
  // The update holds back the last block until its padding can be checked, so 48 bytes in gives 32
  // out and this call adds 0.
  ASSERT_EQ(ZYN_EVP_OpenFinal(h(), cctx, opened.data() + len, &tail), 1);
  opened.resize(size_t(len + tail));
  EXPECT_EQ(opened, secret);
  ZYN_EVP_CIPHER_CTX_free(h(), cctx);

  ZYN_EVP_MD_CTX_free(h(), mctx);
  ZYN_PKCS8_PRIV_KEY_INFO_free(h(), p8);
  ZYN_PKCS8_PRIV_KEY_INFO_free(h(), p8back);
  // These four were built from encodings and rsa was not, so rsa is freed separately.
  for (EVP_PKEY *k : {pkey, pubkey, spki_key, from_p8}) ZYN_EVP_PKEY_free(h(), k);
  ZYN_RSA_free(h(), rsa);
}

TEST_P(PubKey, DsaSignVerifyAndDer) {
  const Bytes params = param_der("dsa-2048-256");
  const unsigned char *p = params.data();
  DSA *dsa = ZYN_d2i_DSAparams(h(), nullptr, &p, long(params.size()));
  ASSERT_NE(dsa, nullptr);
  EXPECT_EQ(der(ZYN_i2d_DSAparams, dsa), params);
  // The fixed parameters spare the slow search for primes; only the key pair is new in each run.
  ASSERT_EQ(ZYN_DSA_generate_key(h(), dsa), 1);
  const Bytes digest = sha256(host::bytes("DSA message"));
  // DSA_size is an upper limit. The DER length varies with the leading bits of r and s, so from
  // here on siglen, not sig.size(), marks the end of the signature.
  Bytes sig(size_t(ZYN_DSA_size(h(), dsa)));
  unsigned int siglen = 0;
  ASSERT_EQ(ZYN_DSA_sign(h(), 0, digest.data(), 32, sig.data(), &siglen, dsa), 1);
  EXPECT_EQ(ZYN_DSA_verify(h(), 0, digest.data(), 32, sig.data(), int(siglen), dsa), 1);

  // The signature's DER parses and re-encodes unchanged.
  p = sig.data();
  DSA_SIG *s = ZYN_d2i_DSA_SIG(h(), nullptr, &p, long(siglen));
  ASSERT_NE(s, nullptr);
  // Compared only up to siglen, since the rest of the buffer is not part of the signature.
  EXPECT_EQ(der(ZYN_i2d_DSA_SIG, s), Bytes(sig.begin(), sig.begin() + siglen));
  ZYN_DSA_SIG_free(h(), s);

  // Private key DER and SubjectPublicKeyInfo: the copies verify and sign.
  const Bytes priv = der(ZYN_i2d_DSAPrivateKey, dsa);
  p = priv.data();
  DSA *priv_copy = ZYN_d2i_DSAPrivateKey(h(), nullptr, &p, long(priv.size()));
  ASSERT_NE(priv_copy, nullptr);
  const Bytes spki = der(ZYN_i2d_DSA_PUBKEY, dsa);
  p = spki.data();
  DSA *pub_copy = ZYN_d2i_DSA_PUBKEY(h(), nullptr, &p, long(spki.size()));
  ASSERT_NE(pub_copy, nullptr);
  // Signing with one copy and verifying with the other shows that both encodings carry the same
  // key pair. It also replaces sig and siglen, which the tampering below relies on.
  ASSERT_EQ(ZYN_DSA_sign(h(), 0, digest.data(), 32, sig.data(), &siglen, priv_copy), 1);
  EXPECT_EQ(ZYN_DSA_verify(h(), 0, digest.data(), 32, sig.data(), int(siglen), pub_copy), 1);
  // The last byte is the low end of s, so the DER framing stays intact and the refusal comes from
  // the signature check. The test accepts any result but 1, because failure may be 0 or a negative
  // error.
  sig[siglen - 1] ^= 1;
  EXPECT_NE(ZYN_DSA_verify(h(), 0, digest.data(), 32, sig.data(), int(siglen), pub_copy), 1);
  ZYN_ERR_clear_error(h());
  const Bytes pub = der(ZYN_i2d_DSAPublicKey, dsa);
  p = pub.data();
  DSA *pub_only = ZYN_d2i_DSAPublicKey(h(), nullptr, &p, long(pub.size()));
  ASSERT_NE(pub_only, nullptr);
  EXPECT_EQ(der(ZYN_i2d_DSAPublicKey, pub_only), pub);

  EVP_PKEY *pkey = ZYN_EVP_PKEY_new(h());
  // set1 and get1 each take a reference of their own, so dsa, back and pkey are all freed at the
  // end.
  ASSERT_EQ(ZYN_EVP_PKEY_set1_DSA(h(), pkey, dsa), 1);
  EXPECT_EQ(ZYN_EVP_PKEY_bits(h(), pkey), 2048);
  DSA *back = ZYN_EVP_PKEY_get1_DSA(h(), pkey);
  EXPECT_EQ(der(ZYN_i2d_DSAPrivateKey, back), priv);
  // The DH view of the DSA domain parameters.
  DH *dh = ZYN_DSA_dup_DH(h(), dsa);
  ASSERT_NE(dh, nullptr);
  // The size is that of the prime in bytes: 2048 / 8 = 256.
  EXPECT_EQ(ZYN_DH_size(h(), dh), 256);

  for (DSA *d : {dsa, priv_copy, pub_copy, pub_only, back}) ZYN_DSA_free(h(), d);
  ZYN_DH_free(h(), dh);
  ZYN_EVP_PKEY_free(h(), pkey);
}

// Two keys over the same fixed group must reach one secret from opposite sides. Only the secondary
// library is expected to expose the private value and the parameters.
TEST_P(PubKey, DhAgreementGivesOneSecret) {
  const Bytes params = param_der("ffdhe2048");
  DH *side[2];
  for (DH *&d : side) {
    // Starts again at the front of the buffer for each side, because the parse moves p.
    const unsigned char *p = params.data();
    d = ZYN_d2i_DHparams(h(), nullptr, &p, long(params.size()));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(ZYN_DH_generate_key(h(), d), 1);
  }
  // DH_check reports its findings through codes. Starting at -1 keeps a call that wrote nothing
  // from passing as a zero result.
  int codes = -1;
  EXPECT_EQ(ZYN_DH_check(h(), side[0], &codes), 1);
  EXPECT_EQ(codes, 0);
  EXPECT_EQ(der(ZYN_i2d_DHparams, side[0]), params);
  // The public values are borrowed from their DH objects. They stay valid only while side[] lives
  // and are not freed here.
  const BIGNUM *pub0 = ZYN_DH_get_PublicKey(h(), side[0]);
  const BIGNUM *pub1 = ZYN_DH_get_PublicKey(h(), side[1]);
  ASSERT_NE(pub0, nullptr);
  EXPECT_EQ(ZYN_DH_check_pub_key(h(), side[0], pub1, &codes), 1);
  EXPECT_EQ(codes, 0);
  // DH_compute_key gives the secret without leading zero bytes, so it is
  // shorter than the prime in about one agreement out of 256.
  Bytes s0(256), s1(256);
  const int n0 = ZYN_DH_compute_key(h(), s0.data(), pub1, side[0]);
  const int n1 = ZYN_DH_compute_key(h(), s1.data(), pub0, side[1]);
  // The lower bound leaves room for up to six leading zero bytes, so a short secret does not fail
  // the test by chance.
  ASSERT_GE(n0, 250);
  ASSERT_LE(n0, 256);
  ASSERT_EQ(n0, n1);
  // Whole buffers can be compared even when the secret is short: both start zero-filled and n0
  // equals n1, so the unused tails match.
  EXPECT_EQ(s0, s1);
  // A public value of 1 is refused.
  BIGNUM *one = ZYN_BN_new(h());
  // 1 raised to any private value is 1, so such a peer would fix the secret whatever the other
  // side chose.
  ZYN_BN_set_word(h(), one, 1);
  EXPECT_EQ(ZYN_DH_compute_key(h(), s0.data(), one, side[0]), -1);
  ZYN_ERR_clear_error(h());

  EVP_PKEY *pkey = ZYN_EVP_PKEY_new(h());
  ASSERT_EQ(ZYN_EVP_PKEY_set1_DH(h(), pkey, side[0]), 1);
  DH *back = ZYN_EVP_PKEY_get1_DH(h(), pkey);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(ZYN_BN_cmp(h(), ZYN_DH_get_PublicKey(h(), back), pub0), 0);

  // The private value and the parameter accessors belong to the secondary
  // library's part of the table.
  if (secondary()) {
    EXPECT_NE(ZYN_DH_get_PrivateKey(h(), side[0]), nullptr);
    const BIGNUM *p = nullptr, *q = nullptr, *g = nullptr;
    ZYN_DH_get0_pqg(h(), side[0], &p, &q, &g);
    EXPECT_EQ(ZYN_BN_num_bits(h(), p), 2048);
    EXPECT_EQ(ZYN_BN_get_word(h(), g), 2u);
  } else {
    // An operation the library does not offer answers according to its return type: null where it
    // returns a pointer, ZYN_NOT_OFFERED where it returns an int.
    EXPECT_EQ(ZYN_DH_get_PrivateKey(h(), side[0]), nullptr);
    EXPECT_EQ(ZYN_DH_set0_pqg(h(), side[0], nullptr, nullptr, nullptr), ZYN_NOT_OFFERED);
  }
  ZYN_BN_clear_free(h(), one);
  ZYN_DH_free(h(), back);
  ZYN_EVP_PKEY_free(h(), pkey);
  for (DH *d : side) ZYN_DH_free(h(), d);
}

TEST_P(PubKey, DhParametersWithSubgroupFollowFips186_4) {
  DH *dh = ZYN_DH_new(h());
  // Called before the branch so that the primary library's answer is checked too. That path has
  // only the empty DH object to free.
  const int r = ZYN_dh_builtin_genparams_with_q(h(), dh, 1024, 160, nullptr);
  if (!secondary()) {
    EXPECT_EQ(r, ZYN_NOT_OFFERED);
    ZYN_DH_free(h(), dh);
    return;
  }
  ASSERT_EQ(r, 1);
  const BIGNUM *p = nullptr, *q = nullptr, *g = nullptr;
  // p, q and g are borrowed from dh, so they are missing from the frees at the end and dh must
  // outlive their use.
  ZYN_DH_get0_pqg(h(), dh, &p, &q, &g);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(ZYN_BN_num_bits(h(), p), 1024);
  EXPECT_EQ(ZYN_BN_num_bits(h(), q), 160);
  // q divides p - 1 and g has order q: g^q = 1 (mod p), g != 1.
  BN_CTX *bctx = ZYN_BN_CTX_new(h());
  BIGNUM *pm1 = ZYN_BN_new(h()), *quot = ZYN_BN_new(h()), *rem = ZYN_BN_new(h()),
         *gq = ZYN_BN_new(h());
  ASSERT_EQ(ZYN_BN_sub(h(), pm1, p, ZYN_BN_value_one(h())), 1);
  ASSERT_EQ(ZYN_BN_div(h(), quot, rem, pm1, q, bctx), 1);
  // Zero is the only number with no bits, so this says that the remainder is 0.
  EXPECT_EQ(ZYN_BN_num_bits(h(), rem), 0);
  // g^q = 1 alone would also hold for g = 1, which is why g itself is compared with 1 below. With
  // q prime, the two checks together give g order exactly q.
  ASSERT_EQ(ZYN_BN_mod_exp(h(), gq, g, q, p, bctx), 1);
  EXPECT_EQ(ZYN_BN_cmp(h(), gq, ZYN_BN_value_one(h())), 0);
  EXPECT_NE(ZYN_BN_cmp(h(), g, ZYN_BN_value_one(h())), 0);
  // A check count of 0 leaves the number of rounds to the library; the 1 asks for trial division
  // first.
  EXPECT_EQ(ZYN_BN_is_prime_fasttest_ex(h(), q, 0, bctx, 1, nullptr), 1);
  // Both sides of an agreement over the new group get one secret.
  DH *other = ZYN_DH_new(h());
  ASSERT_EQ(ZYN_dh_builtin_genparams_with_q(h(), other, 0, 160, nullptr), 0);  // refused
  ZYN_ERR_clear_error(h());
  // The refused object is replaced by one parsed from dh's own parameters, so both sides share the
  // group. This happens before either side has a key, and the two keys generated below are
  // independent.
  unsigned char *der_buf = nullptr;
  const int len = ZYN_i2d_DHparams(h(), dh, &der_buf);
  ASSERT_GT(len, 0);
  // The parse moves cp, while der_buf keeps the start of the block for the free.
  const unsigned char *cp = der_buf;
  ZYN_DH_free(h(), other);
  other = ZYN_d2i_DHparams(h(), nullptr, &cp, len);
  ZYN_CRYPTO_free(h(), der_buf);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(ZYN_DH_generate_key(h(), dh), 1);
  ASSERT_EQ(ZYN_DH_generate_key(h(), other), 1);
  // DH_compute_key drops the secret's leading zero bytes (one agreement in
  // 256 is shorter than the prime), so each side's answer is compared in its
  // left-padded form with the secret computed from the private key.
  BIGNUM *secret = ZYN_BN_new(h());
  // Computes the secret directly as peer public value to the power of own private value, mod p.
  // Both answers of DH_compute_key are then held against a value that call did not produce.
  ASSERT_EQ(ZYN_BN_mod_exp(h(), secret, ZYN_DH_get_PublicKey(h(), other),
                           ZYN_DH_get_PrivateKey(h(), dh), p, bctx),
            1);
  const int secret_len = (ZYN_BN_num_bits(h(), secret) + 7) / 8;
  ASSERT_GE(secret_len, 1);
  ASSERT_LE(secret_len, 128);
  Bytes expected(128, 0);
  // Written at the right end of a zeroed buffer. A secret of 1016 bits has 127 bytes and starts at
  // index 1, leaving index 0 as its padding.
  ASSERT_EQ(ZYN_BN_bn2bin(h(), secret, expected.data() + 128 - secret_len), secret_len);
  const std::pair<DH *, DH *> sides[] = {{dh, other}, {other, dh}};
  // Takes the agreement from both ends; each answer is aligned to the right in the same way before
  // it is compared.
  for (const auto &[own, peer] : sides) {
    Bytes s(128, 0);
    const int n = ZYN_DH_compute_key(h(), s.data(), ZYN_DH_get_PublicKey(h(), peer), own);
    ASSERT_EQ(n, secret_len);
    Bytes padded(128, 0);
    std::copy(s.begin(), s.begin() + n, padded.end() - n);
    EXPECT_EQ(padded, expected);
  }
  for (BIGNUM *b : {pm1, quot, rem, gq, secret}) ZYN_BN_clear_free(h(), b);
  ZYN_BN_CTX_free(h(), bctx);
  ZYN_DH_free(h(), other);
  ZYN_DH_free(h(), dh);
}

TEST_P(PubKey, EcdhAgreementAndPointArithmetic) {
  EC_KEY *key[2];
  for (EC_KEY *&k : key) {
    k = ZYN_EC_KEY_new_by_curve_name(h(), NID_X9_62_prime256v1);
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(ZYN_EC_KEY_generate_key(h(), k), 1);
    EXPECT_EQ(ZYN_EC_KEY_check_key(h(), k), 1);
  }
  const EC_GROUP *group = ZYN_EC_KEY_get0_group(h(), key[0]);
  Bytes s0(32), s1(32);
  // Without a derivation function the result is the raw x coordinate at the full field width.
  // Unlike DH_compute_key it keeps leading zero bytes, so the length is 32 in every run.
  ASSERT_EQ(ZYN_ECDH_compute_key(h(), s0.data(), 32, ZYN_EC_KEY_get0_public_key(h(), key[1]),
                                 key[0], nullptr),
            32);
  ASSERT_EQ(ZYN_ECDH_compute_key(h(), s1.data(), 32, ZYN_EC_KEY_get0_public_key(h(), key[0]),
                                 key[1], nullptr),
            32);
  EXPECT_EQ(s0, s1);

  EXPECT_EQ(ZYN_EC_GROUP_get_curve_name(h(), group), NID_X9_62_prime256v1);
  EXPECT_EQ(ZYN_EC_GROUP_get_degree(h(), group), 256);
  EXPECT_EQ(ZYN_EC_METHOD_get_field_type(h(), ZYN_EC_GROUP_method_of(h(), group)),
            NID_X9_62_prime_field);
  BN_CTX *bctx = ZYN_BN_CTX_new(h());
  BIGNUM *order = ZYN_BN_new(h()), *fp = ZYN_BN_new(h()), *a = ZYN_BN_new(h()),
         *b = ZYN_BN_new(h()), *x = ZYN_BN_new(h()), *y = ZYN_BN_new(h());
  ASSERT_EQ(ZYN_EC_GROUP_get_order(h(), group, order, bctx), 1);
  EXPECT_EQ(bn_hex(order), "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
  ASSERT_EQ(ZYN_EC_GROUP_get_curve_GFp(h(), group, fp, a, b, bctx), 1);
  EXPECT_EQ(bn_hex(fp), "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");

  // The public point is the private scalar times the generator, and it
  // survives the affine-coordinate and octet forms.
  const EC_POINT *pub = ZYN_EC_KEY_get0_public_key(h(), key[0]);
  EC_POINT *calc = ZYN_EC_POINT_new(h(), group);
  // With no second point given, the call computes scalar times generator, which is how a public
  // key comes from its private one.
  ASSERT_EQ(ZYN_EC_POINT_mul(h(), group, calc, ZYN_EC_KEY_get0_private_key(h(), key[0]), nullptr,
                             nullptr, bctx),
            1);
  Bytes oct_pub(65), oct_calc(65);
  // The uncompressed form is one lead byte and two 32-byte coordinates: 1 + 32 + 32 = 65.
  ASSERT_EQ(ZYN_EC_POINT_point2oct(h(), group, pub, POINT_CONVERSION_UNCOMPRESSED, oct_pub.data(),
                                   65, bctx),
            65u);
  ASSERT_EQ(ZYN_EC_POINT_point2oct(h(), group, calc, POINT_CONVERSION_UNCOMPRESSED, oct_calc.data(),
                                   65, bctx),
            65u);
  EXPECT_EQ(oct_calc, oct_pub);
  // 3 is none of the conversion forms (2 compressed, 4 uncompressed, 6 hybrid), so the length
  // comes back as 0 and an error is queued.
  EXPECT_EQ(ZYN_EC_POINT_point2oct(h(), group, calc, 3, oct_calc.data(), 65, bctx), 0u);
  ZYN_ERR_clear_error(h());
  ASSERT_EQ(ZYN_EC_POINT_get_affine_coordinates_GFp(h(), group, pub, x, y, bctx), 1);
  EC_POINT *rebuilt = ZYN_EC_POINT_new(h(), group);
  ASSERT_EQ(ZYN_EC_POINT_set_affine_coordinates_GFp(h(), group, rebuilt, x, y, bctx), 1);
  EXPECT_EQ(ZYN_EC_POINT_is_on_curve(h(), group, rebuilt, bctx), 1);
  EC_POINT *from_oct = ZYN_EC_POINT_new(h(), group);
  ASSERT_EQ(ZYN_EC_POINT_oct2point(h(), group, from_oct, oct_pub.data(), 65, bctx), 1);
  EC_POINT *dup = ZYN_EC_POINT_dup(h(), from_oct, group);
  // Overwrites oct_calc with the duplicate's encoding, so the comparison below covers the whole
  // chain from octets to point to copy and back.
  ASSERT_EQ(ZYN_EC_POINT_point2oct(h(), group, dup, POINT_CONVERSION_UNCOMPRESSED, oct_calc.data(),
                                   65, bctx),
            65u);
  EXPECT_EQ(oct_calc, oct_pub);
  EXPECT_EQ(ZYN_EC_POINT_is_at_infinity(h(), group, dup), 0);
  // order * G is the point at infinity.
  ASSERT_EQ(ZYN_EC_POINT_mul(h(), group, calc, order, nullptr, nullptr, bctx), 1);
  EXPECT_EQ(ZYN_EC_POINT_is_at_infinity(h(), group, calc), 1);
  EXPECT_NE(ZYN_EC_GROUP_get0_generator(h(), group), nullptr);

  ZYN_EC_builtin_curve curves[200];
  // The result is the total number of built-in curves, not the number written. The array must
  // therefore stay larger than the library's list for the loop over n to remain inside it.
  const size_t n = ZYN_EC_get_builtin_curves(h(), curves, 200);
  ASSERT_GT(n, 0u);
  bool has_p256 = false;
  for (size_t i = 0; i < n; ++i) has_p256 |= curves[i].nid == NID_X9_62_prime256v1;
  EXPECT_TRUE(has_p256);

  for (EC_POINT *pt : {calc, rebuilt, from_oct, dup}) ZYN_EC_POINT_free(h(), pt);
  for (BIGNUM *v : {order, fp, a, b, x, y}) ZYN_BN_clear_free(h(), v);
  ZYN_BN_CTX_free(h(), bctx);
  // group and the public points used above are borrowed from these keys, so the keys go last.
  for (EC_KEY *k : key) ZYN_EC_KEY_free(h(), k);
}

TEST_P(PubKey, EcdsaP256VectorRoundTripAndDer) {
  // RFC 6979 A.2.5: the P-256 key x and its signature of SHA-256("sample").
  EC_KEY *key = ZYN_EC_KEY_new_by_curve_name(h(), NID_X9_62_prime256v1);
  const EC_GROUP *group = ZYN_EC_KEY_get0_group(h(), key);
  BIGNUM *d = bn("c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721");
  // Setting the private scalar does not derive the public point. It has to be computed and set
  // separately, or the key could sign but not verify.
  ASSERT_EQ(ZYN_EC_KEY_set_private_key(h(), key, d), 1);
  EC_POINT *pub = ZYN_EC_POINT_new(h(), group);
  ASSERT_EQ(ZYN_EC_POINT_mul(h(), group, pub, d, nullptr, nullptr, nullptr), 1);
  ASSERT_EQ(ZYN_EC_KEY_set_public_key(h(), key, pub), 1);
  BIGNUM *x = ZYN_BN_new(h()), *y = ZYN_BN_new(h());
  ASSERT_EQ(ZYN_EC_POINT_get_affine_coordinates_GFp(h(), group, pub, x, y, nullptr), 1);
  // Comparing both coordinates with the published key shows the derived point is right before any
  // signature depends on it.
  EXPECT_EQ(bn_hex(x), "60fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6");
  EXPECT_EQ(bn_hex(y), "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299");

  const Bytes digest = sha256(host::bytes("sample"));
  // SEQUENCE { INTEGER r, INTEGER s }, both with a leading zero byte.
  const Bytes known = hex(
      "3046"
      "022100efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716"
      "022100f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8");
  // A fixed signature tests verification apart from the library's own signing. The outer length
  // 0x46 is 70, two integers of 2 + 33 bytes each.
  EXPECT_EQ(ZYN_ECDSA_verify(h(), 0, digest.data(), 32, known.data(), int(known.size()), key), 1);
  const unsigned char *p = known.data();
  ECDSA_SIG *sig = ZYN_d2i_ECDSA_SIG(h(), nullptr, &p, long(known.size()));
  ASSERT_NE(sig, nullptr);
  EXPECT_EQ(ZYN_ECDSA_do_verify(h(), digest.data(), 32, sig, key), 1);
  EXPECT_EQ(der(ZYN_i2d_ECDSA_SIG, sig), known);
  // Changes a copy, because the intact digest is still needed by the checks that follow.
  Bytes wrong = digest;
  wrong[0] ^= 1;
  EXPECT_EQ(ZYN_ECDSA_do_verify(h(), wrong.data(), 32, sig, key), 0);
  ZYN_ECDSA_SIG_free(h(), sig);

  // Fresh signatures: ECDSA_sign, and the precomputed-nonce path.
  Bytes out(size_t(ZYN_ECDSA_size(h(), key)));
  unsigned int outlen = 0;
  ASSERT_EQ(ZYN_ECDSA_sign(h(), 0, digest.data(), 32, out.data(), &outlen, key), 1);
  EXPECT_EQ(ZYN_ECDSA_verify(h(), 0, digest.data(), 32, out.data(), int(outlen), key), 1);
  BIGNUM *kinv = nullptr, *rp = nullptr;
  // Allocates the inverse of a fresh nonce and the matching r, both owned by the caller. The pair
  // may serve one signature only: two different digests signed with the same nonce give the
  // private key away.
  ASSERT_EQ(ZYN_ECDSA_sign_setup(h(), key, nullptr, &kinv, &rp), 1);
  ECDSA_SIG *fresh = ZYN_ECDSA_do_sign_ex(h(), digest.data(), 32, kinv, rp, key);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(ZYN_ECDSA_do_verify(h(), digest.data(), 32, fresh, key), 1);
  ZYN_ECDSA_SIG_free(h(), fresh);
  ZYN_BN_clear_free(h(), kinv);
  ZYN_BN_clear_free(h(), rp);

  // DER and octet forms of the key and its parameters.
  const Bytes priv = der(ZYN_i2d_ECPrivateKey, key);
  p = priv.data();
  EC_KEY *priv_copy = ZYN_d2i_ECPrivateKey(h(), nullptr, &p, long(priv.size()));
  ASSERT_NE(priv_copy, nullptr);
  EXPECT_EQ(ZYN_BN_cmp(h(), ZYN_EC_KEY_get0_private_key(h(), priv_copy), d), 0);
  const Bytes oct = der(ZYN_i2o_ECPublicKey, key);
  EXPECT_EQ(oct.size(), 65u);
  // The octet form does not name its curve, so the key must already have its group when o2i fills
  // in the point. The call returns the object it was given, not a new one.
  EC_KEY *pub_copy = ZYN_EC_KEY_new_by_curve_name(h(), NID_X9_62_prime256v1);
  p = oct.data();
  ASSERT_EQ(ZYN_o2i_ECPublicKey(h(), &pub_copy, &p, long(oct.size())), pub_copy);
  EXPECT_EQ(ZYN_ECDSA_verify(h(), 0, digest.data(), 32, known.data(), int(known.size()), pub_copy),
            1);
  const Bytes ecparams = der(ZYN_i2d_ECParameters, key);
  p = ecparams.data();
  EC_KEY *from_params = ZYN_d2i_ECParameters(h(), nullptr, &p, long(ecparams.size()));
  ASSERT_NE(from_params, nullptr);
  EXPECT_EQ(ZYN_EC_GROUP_get_curve_name(h(), ZYN_EC_KEY_get0_group(h(), from_params)),
            NID_X9_62_prime256v1);
  const Bytes pkparams = der(ZYN_i2d_ECPKParameters, group);
  // The parameters encode alike whether they are taken from the key or directly from its group.
  EXPECT_EQ(pkparams, ecparams);
  p = pkparams.data();
  EC_GROUP *group_copy = ZYN_d2i_ECPKParameters(h(), nullptr, &p, long(pkparams.size()));
  ASSERT_NE(group_copy, nullptr);
  // Makes later encodings name the curve by its identifier instead of writing out its parameters.
  ZYN_EC_GROUP_set_asn1_flag(h(), group_copy, OPENSSL_EC_NAMED_CURVE);
  EC_KEY *fresh_key = ZYN_EC_KEY_new(h());
  // The key keeps a copy of the group, so group_copy remains the test's to free.
  ASSERT_EQ(ZYN_EC_KEY_set_group(h(), fresh_key, group_copy), 1);
  ASSERT_EQ(ZYN_EC_KEY_generate_key(h(), fresh_key), 1);
  EC_KEY *dup = ZYN_EC_KEY_dup(h(), fresh_key);
  // Equal private-key encodings cover the scalar, the curve and the public point in one
  // comparison.
  EXPECT_EQ(der(ZYN_i2d_ECPrivateKey, dup), der(ZYN_i2d_ECPrivateKey, fresh_key));

  EVP_PKEY *pkey = ZYN_EVP_PKEY_new(h());
  ASSERT_EQ(ZYN_EVP_PKEY_set1_EC_KEY(h(), pkey, key), 1);
  EXPECT_EQ(ZYN_EVP_PKEY_id(h(), pkey), EVP_PKEY_EC);
  const Bytes spki = der(ZYN_i2d_PUBKEY, pkey);
  p = spki.data();
  EVP_PKEY *spki_key = ZYN_d2i_PUBKEY(h(), nullptr, &p, long(spki.size()));
  ASSERT_NE(spki_key, nullptr);
  EC_KEY *from_spki = ZYN_EVP_PKEY_get1_EC_KEY(h(), spki_key);
  EXPECT_EQ(ZYN_ECDSA_verify(h(), 0, digest.data(), 32, known.data(), int(known.size()), from_spki),
            1);
  const Bytes pk_der = der(ZYN_i2d_PrivateKey, pkey);
  p = pk_der.data();
  EVP_PKEY *pk_copy = ZYN_d2i_PrivateKey(h(), EVP_PKEY_EC, nullptr, &p, long(pk_der.size()));
  ASSERT_NE(pk_copy, nullptr);
  // EVP_PKEY_sign over the digest verifies with the low-level call.
  EVP_PKEY_CTX *pctx = ZYN_EVP_PKEY_CTX_new(h(), pk_copy, nullptr);
  // out.size() is the most ECDSA_sign can need, so the buffer is large enough here too. No digest
  // is set on the context, so the 32 bytes are signed as a finished hash.
  size_t siglen = out.size();
  ASSERT_EQ(ZYN_EVP_PKEY_sign_init(h(), pctx), 1);
  ASSERT_EQ(ZYN_EVP_PKEY_sign(h(), pctx, out.data(), &siglen, digest.data(), 32), 1);
  EXPECT_EQ(ZYN_ECDSA_verify(h(), 0, digest.data(), 32, out.data(), int(siglen), key), 1);
  ZYN_EVP_PKEY_CTX_free(h(), pctx);

  for (EVP_PKEY *k : {pkey, spki_key, pk_copy}) ZYN_EVP_PKEY_free(h(), k);
  for (EC_KEY *k : {key, priv_copy, pub_copy, from_params, fresh_key, dup, from_spki}) {
    ZYN_EC_KEY_free(h(), k);
  }
  ZYN_EC_GROUP_free(h(), group_copy);
  ZYN_EC_POINT_free(h(), pub);
  for (BIGNUM *v : {d, x, y}) ZYN_BN_clear_free(h(), v);
}

TEST_P(PubKey, EvpKeyAgreementOnTheSecondaryLibrary) {
  // RFC 7748 6.1: X25519 between Alice's private and Bob's public key.
  const Bytes alice = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const Bytes bob_pub = hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  // Both raw keys are requested before the branch, because the primary library is expected to
  // answer with null and then has no private key to free.
  EVP_PKEY *priv = ZYN_EVP_PKEY_new_raw_private_key(h(), EVP_PKEY_X25519, nullptr, alice.data(),
                                                    32);
  EVP_PKEY *peer = ZYN_EVP_PKEY_new_raw_public_key(h(), EVP_PKEY_X25519, nullptr, bob_pub.data(),
                                                   32);
  if (!secondary()) {
    EXPECT_EQ(priv, nullptr);
    EXPECT_EQ(ZYN_EVP_PKEY_keygen_init(h(), nullptr), ZYN_NOT_OFFERED);
    return;
  }
  ASSERT_NE(priv, nullptr);
  ASSERT_NE(peer, nullptr);
  EVP_PKEY_CTX *ctx = ZYN_EVP_PKEY_CTX_new(h(), priv, nullptr);
  ASSERT_EQ(ZYN_EVP_PKEY_derive_init(h(), ctx), 1);
  // The order is fixed: derive_init first, then the peer, then derive. The peer carries only a
  // public key and the context already holds the private one.
  ASSERT_EQ(ZYN_EVP_PKEY_derive_set_peer(h(), ctx, peer), 1);
  Bytes secret(32);
  size_t len = secret.size();
  ASSERT_EQ(ZYN_EVP_PKEY_derive(h(), ctx, secret.data(), &len), 1);
  // The expected value is the published shared secret, so an error made alike on both sides of an
  // agreement could not hide here.
  EXPECT_EQ(to_hex(secret), "4a5a2c0d4eaf78d3bb62920725a17ba97daac1fa1ee86fda5540968d09d91c47");
  ZYN_EVP_PKEY_CTX_free(h(), ctx);

  // Key generation by id, with a curve chosen by a control string.
  EVP_PKEY_CTX *gen = ZYN_EVP_PKEY_CTX_new_id(h(), EVP_PKEY_EC, nullptr);
  // The context was made from a key type alone, so it has no curve yet. keygen_init must come
  // before the control string, and the curve must be set before keygen.
  ASSERT_EQ(ZYN_EVP_PKEY_keygen_init(h(), gen), 1);
  ASSERT_EQ(ZYN_EVP_PKEY_CTX_ctrl_str(h(), gen, "ec_paramgen_curve", "P-256"), 1);
  // Null tells keygen to allocate the key, which the caller then owns.
  EVP_PKEY *ec = nullptr;
  ASSERT_EQ(ZYN_EVP_PKEY_keygen(h(), gen, &ec), 1);
  ZYN_EVP_PKEY_CTX_free(h(), gen);
  unsigned char *point = nullptr;
  // The same uncompressed layout as above, 65 bytes, in a buffer the library allocates and the
  // caller frees.
  EXPECT_EQ(ZYN_EVP_PKEY_get1_tls_encodedpoint(h(), ec, &point), 65u);
  ZYN_CRYPTO_free(h(), point);
  // EVP_PKEY_verify over an EVP_PKEY_sign signature.
  EVP_PKEY_CTX *sctx = ZYN_EVP_PKEY_CTX_new(h(), ec, nullptr);
  const Bytes digest(32, 0x5c);
  // A P-256 signature takes at most 72 bytes, so 80 is enough; siglen shrinks to the real length.
  Bytes sig(80);
  size_t siglen = sig.size();
  ASSERT_EQ(ZYN_EVP_PKEY_sign_init(h(), sctx), 1);
  ASSERT_EQ(ZYN_EVP_PKEY_sign(h(), sctx, sig.data(), &siglen, digest.data(), 32), 1);
  // The same context is switched from signing to verifying. That works because ec, being generated
  // here, holds both halves of the key.
  ASSERT_EQ(ZYN_EVP_PKEY_verify_init(h(), sctx), 1);
  EXPECT_EQ(ZYN_EVP_PKEY_verify(h(), sctx, sig.data(), siglen, digest.data(), 32), 1);
  ZYN_EVP_PKEY_CTX_free(h(), sctx);
  for (EVP_PKEY *k : {priv, peer, ec}) ZYN_EVP_PKEY_free(h(), k);
}

TEST_P(PubKey, BigNumberArithmetic) {
  // M = 2^127 - 1 is prime; (2^64 + 1)(2^64 - 1) = 2^128 - 1 = 2M + 1.
  BN_CTX *ctx = ZYN_BN_CTX_new(h());
  // The leading digit 7 makes this 127 bits long although it fills 16 bytes, which the bit count
  // and the byte export below both rely on.
  BIGNUM *m = bn("7fffffffffffffffffffffffffffffff");
  BIGNUM *a = bn("010000000000000001");  // 2^64 + 1
  BIGNUM *b = bn("ffffffffffffffff");    // 2^64 - 1
  BIGNUM *r = ZYN_BN_new(h()), *q = ZYN_BN_new(h()), *rem = ZYN_BN_new(h());
  EXPECT_EQ(ZYN_BN_num_bits(h(), m), 127);
  // The product is 2M + 1, so its remainder mod M is 1.
  ASSERT_EQ(ZYN_BN_mod_mul(h(), r, a, b, m, ctx), 1);
  EXPECT_EQ(ZYN_BN_cmp(h(), r, ZYN_BN_value_one(h())), 0);
  // r becomes 2M and then 2M + 1; the second addition also shows that the result may be one of the
  // operands.
  ASSERT_EQ(ZYN_BN_add(h(), r, m, m), 1);
  ASSERT_EQ(ZYN_BN_add(h(), r, r, ZYN_BN_value_one(h())), 1);
  EXPECT_EQ(bn_hex(r), "ffffffffffffffffffffffffffffffff");
  // Undoes the multiplication: (2^128 - 1) / (2^64 + 1) is 2^64 - 1, with nothing left over.
  ASSERT_EQ(ZYN_BN_div(h(), q, rem, r, a, ctx), 1);
  EXPECT_EQ(ZYN_BN_cmp(h(), q, b), 0);
  EXPECT_EQ(ZYN_BN_num_bits(h(), rem), 0);
  ASSERT_EQ(ZYN_BN_sub(h(), r, a, b), 1);
  EXPECT_EQ(ZYN_BN_get_word(h(), r), 2u);
  // This value stays in r and is the base of the Fermat check below.
  ASSERT_EQ(ZYN_BN_set_word(h(), r, 12345), 1);
  EXPECT_EQ(ZYN_BN_get_word(h(), r), 12345u);
  EXPECT_LT(ZYN_BN_cmp(h(), b, a), 0);
  // Fermat: 12345^(M-1) = 1 (mod M) for the prime M, and M is found prime
  // while M + 2 (divisible by 3) is not.
  BIGNUM *e = ZYN_BN_new(h());
  ASSERT_EQ(ZYN_BN_sub(h(), e, m, ZYN_BN_value_one(h())), 1);
  ASSERT_EQ(ZYN_BN_mod_exp(h(), q, r, e, m, ctx), 1);
  EXPECT_EQ(ZYN_BN_cmp(h(), q, ZYN_BN_value_one(h())), 0);
  EXPECT_EQ(ZYN_BN_is_prime_fasttest_ex(h(), m, 0, ctx, 1, nullptr), 1);
  // Reuses e, which held M - 1, to build M + 2 = 2^127 + 1. Since 2 is -1 mod 3 and 127 is odd,
  // the sum is -1 + 1 = 0 mod 3.
  ASSERT_EQ(ZYN_BN_add(h(), e, m, ZYN_BN_value_one(h())), 1);
  ASSERT_EQ(ZYN_BN_add(h(), e, e, ZYN_BN_value_one(h())), 1);
  EXPECT_EQ(ZYN_BN_is_prime_fasttest_ex(h(), e, 0, ctx, 1, nullptr), 0);
  unsigned char out[16];
  // The length is the bit count rounded up to bytes: (127 + 7) / 8 = 16, exactly the size of out.
  EXPECT_EQ(ZYN_BN_bn2bin(h(), m, out), 16);
  EXPECT_EQ(to_hex(out, 16), "7fffffffffffffffffffffffffffffff");
  for (BIGNUM *v : {m, a, b, r, q, rem, e}) ZYN_BN_clear_free(h(), v);
  ZYN_BN_CTX_free(h(), ctx);
}

// The TEST_P bodies above are only patterns; without an instantiation GoogleTest has no parameter
// to run them with.
JVOP_BOTH_LIBRARIES(PubKey);

}  // namespace
