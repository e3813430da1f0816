// approved.cc - the approved-mode policy and the entries that enforce it.
//
// A primary-library context attached in approved mode switches its first
// word to the approved table. That table is the normal one except for the
// entries below, each of which takes or names an algorithm: an algorithm
// outside the approved set is refused with a "not approved" entry in the
// error queue and a null or 0 result, and nothing else happens. The approved
// set follows FIPS 140-3 with SP 800-131A Rev. 2: SHA-1, SHA-2 and SHA-3 /
// SHAKE digests, AES in the NIST modes. MD4, MD5, RIPEMD, Whirlpool, SM3,
// DES and TDEA, RC2, RC4, Blowfish, CAST, IDEA, SEED, Camellia, ARIA, SM4,
// ChaCha20 and the AES modes without a NIST recommendation (OCB, SIV) are
// refused.
#include <openssl/asn1t.h>
#include <openssl/des.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstring>

#include "core/core.h"

namespace core {

bool digest_approved(const EVP_MD *md) {
  if (md == nullptr) return false;
  switch (EVP_MD_get_type(md)) {
    case NID_sha1:
    case NID_sha224:
    case NID_sha256:
    case NID_sha384:
    case NID_sha512:
    case NID_sha512_224:
    case NID_sha512_256:
    case NID_sha3_224:
    case NID_sha3_256:
    case NID_sha3_384:
    case NID_sha3_512:
    case NID_shake128:
    case NID_shake256: return true;
    default: return false;
  }
}

bool cipher_approved(const EVP_CIPHER *cipher) {
  if (cipher == nullptr) return false;
  const char *sn = OBJ_nid2sn(EVP_CIPHER_get_nid(cipher));
  if (sn == nullptr) return false;
  const bool aes = std::strncmp(sn, "AES-", 4) == 0 || std::strncmp(sn, "id-aes", 6) == 0;
  if (!aes) return false;
  switch (EVP_CIPHER_get_mode(cipher)) {
    case EVP_CIPH_ECB_MODE:
    case EVP_CIPH_CBC_MODE:
    case EVP_CIPH_CFB_MODE:
    case EVP_CIPH_OFB_MODE:
    case EVP_CIPH_CTR_MODE:
    case EVP_CIPH_GCM_MODE:
    case EVP_CIPH_CCM_MODE:
    case EVP_CIPH_XTS_MODE:
    case EVP_CIPH_WRAP_MODE: return true;
    default: return false;
  }
}

}  // namespace core

namespace impl::approved {
namespace {

bool refuse_name(const char *name) {
  core::raise_error(core::kReasonNotApproved, name);
  return false;
}

// md_ok and cipher_ok accept null (the toolkit's "keep the current one") and
// approved algorithms; anything else is refused with an error-queue entry.
bool md_ok(const EVP_MD *md) {
  if (md == nullptr || core::digest_approved(md)) return true;
  return refuse_name(EVP_MD_get0_name(md));
}

bool cipher_ok(const EVP_CIPHER *cipher) {
  if (cipher == nullptr || core::cipher_approved(cipher)) return true;
  return refuse_name(EVP_CIPHER_get0_name(cipher));
}

bool digest_nid_ok(int nid) {
  const EVP_MD *md = EVP_get_digestbynid(nid);
  if (md != nullptr && core::digest_approved(md)) return true;
  const char *sn = OBJ_nid2sn(nid);
  return refuse_name(sn != nullptr ? sn : "unknown digest");
}

// prf_ok checks a PBKDF2 PRF given by its AlgorithmIdentifier nid
// (hmacWithSHA256, ...); 0 or less selects the default and is accepted.
bool prf_ok(int prf_nid) {
  if (prf_nid <= 0) return true;
  int md_nid = NID_undef;
  if (EVP_PBE_find(EVP_PBE_TYPE_PRF, prf_nid, nullptr, &md_nid, nullptr) == 0) {
    const char *sn = OBJ_nid2sn(prf_nid);
    return refuse_name(sn != nullptr ? sn : "unknown PRF");
  }
  return digest_nid_ok(md_nid);
}

// pbes2_ok checks a PBES2 AlgorithmIdentifier (RFC 8018 A.4): PBKDF2 with an
// approved PRF (absent means hmacWithSHA1) and an approved cipher. PBES1 and
// the PKCS#12 schemes use DES, RC2, RC4 or TDEA and are refused as a whole.
bool pbes2_ok(const X509_ALGOR *algor) {
  const int scheme = OBJ_obj2nid(algor->algorithm);
  if (scheme != NID_pbes2) {
    const char *sn = OBJ_nid2sn(scheme);
    return refuse_name(sn != nullptr ? sn : "unknown PBE scheme");
  }
  PBE2PARAM *pbe2 = static_cast<PBE2PARAM *>(
      ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), algor->parameter));
  if (pbe2 == nullptr) return refuse_name("PBES2");
  bool ok = false;
  if (OBJ_obj2nid(pbe2->keyfunc->algorithm) != NID_id_pbkdf2) {
    refuse_name(OBJ_nid2sn(OBJ_obj2nid(pbe2->keyfunc->algorithm)));
  } else {
    PBKDF2PARAM *kdf = static_cast<PBKDF2PARAM *>(
        ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter));
    if (kdf == nullptr) {
      refuse_name("PBKDF2");
    } else {
      const int prf = kdf->prf != nullptr ? OBJ_obj2nid(kdf->prf->algorithm) : 0;
      ok = prf_ok(prf) && cipher_ok(EVP_get_cipherbyobj(pbe2->encryption->algorithm));
      if (ok && EVP_get_cipherbyobj(pbe2->encryption->algorithm) == nullptr) {
        ok = refuse_name("unknown cipher");
      }
      PBKDF2PARAM_free(kdf);
    }
  }
  PBE2PARAM_free(pbe2);
  return ok;
}

}  // namespace

const EVP_CIPHER *EVP_get_cipherbyname(const char *name) {
  const EVP_CIPHER *cipher = ::EVP_get_cipherbyname(name);
  if (cipher == nullptr || core::cipher_approved(cipher)) return cipher;
  refuse_name(name);
  return nullptr;
}

const EVP_MD *EVP_get_digestbyname(const char *name) {
  const EVP_MD *md = ::EVP_get_digestbyname(name);
  if (md == nullptr || core::digest_approved(md)) return md;
  refuse_name(name);
  return nullptr;
}

int EVP_DigestInit(EVP_MD_CTX *ctx, const EVP_MD *type) {
  return md_ok(type) ? ::EVP_DigestInit(ctx, type) : 0;
}

int DES_random_key(DES_cblock *) {
  refuse_name("DES");
  return 0;
}

int EVP_EncryptInit(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, const unsigned char *key,
                    const unsigned char *iv) {
  return cipher_ok(cipher) ? ::EVP_EncryptInit(ctx, cipher, key, iv) : 0;
}

int EVP_DecryptInit(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, const unsigned char *key,
                    const unsigned char *iv) {
  return cipher_ok(cipher) ? ::EVP_DecryptInit(ctx, cipher, key, iv) : 0;
}

int EVP_OpenInit(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *type, const unsigned char *ek, int ekl,
                 const unsigned char *iv, EVP_PKEY *priv) {
  return cipher_ok(type) ? ::EVP_OpenInit(ctx, type, ek, ekl, iv, priv) : 0;
}

int EVP_SealInit(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *type, unsigned char **ek, int *ekl,
                 unsigned char *iv, EVP_PKEY **pubk, int npubk) {
  return cipher_ok(type) ? ::EVP_SealInit(ctx, type, ek, ekl, iv, pubk, npubk) : 0;
}

int HMAC_Init(HMAC_CTX *ctx, const void *key, int len, const EVP_MD *md) {
  return md_ok(md) ? impl::HMAC_Init(ctx, key, len, md) : 0;
}

int CMAC_Init(CMAC_CTX *ctx, const void *key, size_t keylen, const EVP_CIPHER *cipher) {
  return cipher_ok(cipher) ? impl::CMAC_Init(ctx, key, keylen, cipher) : 0;
}

int RSA_sign(int type, const unsigned char *m, unsigned int m_length, unsigned char *sigret,
             unsigned int *siglen, RSA *rsa) {
  return digest_nid_ok(type) ? ::RSA_sign(type, m, m_length, sigret, siglen, rsa) : 0;
}

int RSA_verify(int type, const unsigned char *m, unsigned int m_length, const unsigned char *sigbuf,
               unsigned int siglen, RSA *rsa) {
  return digest_nid_ok(type) ? ::RSA_verify(type, m, m_length, sigbuf, siglen, rsa) : 0;
}

X509_ALGOR *PKCS5_pbe_set(int alg, int, const unsigned char *, int) {
  const char *sn = OBJ_nid2sn(alg);
  refuse_name(sn != nullptr ? sn : "PBES1");
  return nullptr;
}

X509_ALGOR *PKCS5_pbe2_set(const EVP_CIPHER *cipher, int iter, unsigned char *salt, int saltlen) {
  if (cipher == nullptr || !cipher_ok(cipher)) {
    if (cipher == nullptr) refuse_name("PBES2 without cipher");
    return nullptr;
  }
  return ::PKCS5_pbe2_set(cipher, iter, salt, saltlen);
}

X509_ALGOR *PKCS5_pbe2_set_iv(const EVP_CIPHER *cipher, int iter, unsigned char *salt, int saltlen,
                              unsigned char *aiv, int prf_nid) {
  if (cipher == nullptr || !cipher_ok(cipher)) {
    if (cipher == nullptr) refuse_name("PBES2 without cipher");
    return nullptr;
  }
  // prf_nid -1 or 0 selects the default PRF (HMAC-SHA-256 in OpenSSL 3).
  if (!prf_ok(prf_nid)) return nullptr;
  return ::PKCS5_pbe2_set_iv(cipher, iter, salt, saltlen, aiv, prf_nid);
}

unsigned char *PKCS12_pbe_crypt(const X509_ALGOR *algor, const char *pass, int passlen,
                                const unsigned char *in, int inlen, unsigned char **data,
                                int *datalen, int en_de) {
  if (algor == nullptr || !pbes2_ok(algor)) return nullptr;
  return ::PKCS12_pbe_crypt(algor, pass, passlen, in, inlen, data, datalen, en_de);
}

int EVP_DigestSignInit(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const EVP_MD *type, ENGINE *e,
                       EVP_PKEY *pkey) {
  return md_ok(type) ? ::EVP_DigestSignInit(ctx, pctx, type, e, pkey) : 0;
}

int EVP_DigestVerifyInit(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const EVP_MD *type, ENGINE *e,
                         EVP_PKEY *pkey) {
  return md_ok(type) ? ::EVP_DigestVerifyInit(ctx, pctx, type, e, pkey) : 0;
}

int EVP_BytesToKey(const EVP_CIPHER *type, const EVP_MD *md, const unsigned char *salt,
                   const unsigned char *data, int datal, int count, unsigned char *key,
                   unsigned char *iv) {
  if (!cipher_ok(type) || !md_ok(md)) return 0;
  return ::EVP_BytesToKey(type, md, salt, data, datal, count, key, iv);
}

namespace {

template <typename Fn>
struct Listing {
  Fn fn;
  void *arg;
};

void list_cipher(const EVP_CIPHER *c, const char *from, const char *to, void *arg) {
  auto *l = static_cast<Listing<ZYN_cipher_fn> *>(arg);
  // Alias rows (c == null) are kept only when the algorithm they name is.
  const EVP_CIPHER *target = c != nullptr ? c : ::EVP_get_cipherbyname(to);
  if (core::cipher_approved(target)) l->fn(c, from, to, l->arg);
}

void list_md(const EVP_MD *m, const char *from, const char *to, void *arg) {
  auto *l = static_cast<Listing<ZYN_md_fn> *>(arg);
  const EVP_MD *target = m != nullptr ? m : ::EVP_get_digestbyname(to);
  if (core::digest_approved(target)) l->fn(m, from, to, l->arg);
}

}  // namespace

void EVP_CIPHER_do_all_sorted(ZYN_cipher_fn fn, void *arg) {
  if (fn == nullptr) return;
  Listing<ZYN_cipher_fn> l{fn, arg};
  ::EVP_CIPHER_do_all_sorted(list_cipher, &l);
}

void EVP_MD_do_all_sorted(ZYN_md_fn fn, void *arg) {
  if (fn == nullptr) return;
  Listing<ZYN_md_fn> l{fn, arg};
  ::EVP_MD_do_all_sorted(list_md, &l);
}

}  // namespace impl::approved
