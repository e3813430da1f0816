// zyn_lib.cc - sessions, the extension table and shared operations.
#include "zyn_lib.h"

#include <cstring>

#include "zyn_cli.h"

namespace zyn {

// Wraps the library's C interface in objects and helpers that turn most failures into exceptions.
// A Session holds the handle that the digest, HMAC, AES-GCM and random helpers pass to the
// library, and it cleans the handle up at the end unless it was only borrowed. The extension
// functions come from a separate table that is found by name, copied once into typed pointers, and
// needs no handle. The AES-GCM helpers return false when the cipher calls fail, which leaves the
// wording of the error to the caller.
std::string StatusText(const ZYN_STATUS &st) {
  // The length is capped at the size of the field, so a description that fills it without a NUL is
  // not read past its end.
  std::string text(st.description, strnlen(st.description, sizeof st.description));
  return (text.empty() ? std::string("no description") : text) + " (major " +
         std::to_string(st.major_code) + ", minor " + std::to_string(st.minor_code) + ")";
}

Session::Session(bool approved_mode, const char *install_dir) {
  handle_ = ZYN_Init(&status_, install_dir);
  if (handle_ == nullptr) throw Error("ZYN_Init failed: " + StatusText(status_));
  if (approved_mode) {
    int32_t rc = ZYN_SetValue(handle_, &status_, ZYN_VALUE_FIPS_APPROVED_MODE, "on");
    if (rc != 0 && rc != 1) {
      // The message is built first because Cleanup hands the same status_ to the library again.
      // Cleanup is called by hand because the destructor does not run for an object whose
      // constructor throws.
      std::string msg = "cannot request the approved mode: " + StatusText(status_);
      Cleanup();
      throw Error(msg);
    }
  }
}

Session::~Session() { Cleanup(); }

int32_t Session::Attach() { return ZYN_Attach(handle_, &status_); }

int32_t Session::Cleanup() {
  // 1 is the answer when there is nothing to release: after an earlier call, or for a borrowed
  // handle, which is only forgotten here because its owner releases it.
  if (handle_ == nullptr) return 1;
  if (!owned_) {
    handle_ = nullptr;
    return 1;
  }
  int32_t rc = ZYN_Cleanup(handle_, &status_);
  // The handle is cleared whatever rc says, so the destructor does not release it a second time.
  handle_ = nullptr;
  return rc;
}

const EVP_MD *Session::Digest(const std::string &name) {
  const EVP_MD *md = ZYN_EVP_get_digestbyname(handle_, name.c_str());
  if (md == nullptr) {
    throw UsageError("unknown digest algorithm '" + name +
                     "' (try sha256, sha512, sha3-256, sha1)");
  }
  return md;
}

std::string LibraryVersion() {
  Session s;
  char version[64] = {0};
  // The size passed is 63, so the last of the 64 zeroed bytes stays zero and ends the text at the
  // latest.
  int32_t rc = ZYN_GetValue(s.get(), &s.status(), ZYN_VALUE_VERSION, version, sizeof version - 1);
  if (rc != 0 || version[0] == '\0') {
    throw Error("cannot read the library version: " + StatusText(s.status()));
  }
  return version;
}

AttachedSession::AttachedSession(bool approved_mode) : Session(approved_mode) {
  int32_t rc = Attach();
  // The Session base is complete by now, so throwing here runs its destructor and releases the
  // handle.
  if (rc != 0 && rc != 1) throw Error("cannot attach a core library: " + StatusText(status()));
}

namespace {

// The table ends at an entry with a null name. F is deduced from the field passed in and the cast
// is unchecked, so name and field must agree at the call. An entry with a null function counts as
// missing.
template <typename F>
void Find(const exp_entry *table, const char *name, F *out) {
  for (const exp_entry *e = table; e->name != nullptr; ++e) {
    if (std::strcmp(e->name, name) == 0) {
      *out = reinterpret_cast<F>(e->function);
      if (*out == nullptr) break;
      return;
    }
  }
  throw Error(std::string("the extension table has no function '") + name + "'");
}

Ext LoadExt() {
  const exp_entry *t = jvop_exp_init();
  if (t == nullptr) throw Error("jvop_exp_init returned no table");
  Ext x{};
  Find(t, "crypto_kem_keypair", &x.kem_keypair);
  Find(t, "crypto_kem_enc", &x.kem_enc);
  Find(t, "crypto_kem_dec", &x.kem_dec);
  Find(t, "crypto_sign_keypair", &x.sign_keypair);
  Find(t, "crypto_sign", &x.sign);
  Find(t, "crypto_sign_open", &x.sign_open);
  Find(t, "to_DIL_CRYPTO_PUBLICKEYBYTES", &x.publickeybytes);
  Find(t, "to_DIL_CRYPTO_SECRETKEYBYTES", &x.secretkeybytes);
  Find(t, "to_DIL_CRYPTO_BYTES", &x.crypto_bytes);
  Find(t, "to_BETA", &x.beta);
  Find(t, "to_OMEGA", &x.omega);
  Find(t, "argon2_hash", &x.argon2_hash);
  Find(t, "argon2_verify", &x.argon2_verify);
  Find(t, "argon2_error_message", &x.argon2_error_message);
  Find(t, "argon2_encodedlen", &x.argon2_encodedlen);
  return x;
}

}  // namespace

const Ext &Ext::Get() {
  // The static is initialised once, even with concurrent callers. If LoadExt throws, it stays
  // uninitialised and the next call tries again.
  static const Ext ext = LoadExt();
  return ext;
}

std::vector<std::string> Ext::Names() {
  std::vector<std::string> names;
  const exp_entry *t = jvop_exp_init();
  // Unlike LoadExt, this gives an empty list for a null table, and it also lists entries whose
  // function is null.
  for (const exp_entry *e = t; e != nullptr && e->name != nullptr; ++e) names.emplace_back(e->name);
  return names;
}

std::vector<uint8_t> DigestBytes(Session &s, const EVP_MD *md, const uint8_t *data, size_t len) {
  ZYN_HANDLE *h = s.get();
  EVP_MD_CTX *ctx = ZYN_EVP_MD_CTX_new(h);
  if (ctx == nullptr) throw Error("cannot create a digest context");
  // 64 bytes hold a SHA-512 digest. The final call sets n, which trims the buffer, to 32 for
  // SHA-256.
  std::vector<uint8_t> out(64);
  unsigned int n = 0;
  bool ok = ZYN_EVP_DigestInit(h, ctx, md) == 1 && ZYN_EVP_DigestUpdate(h, ctx, data, len) == 1 &&
            ZYN_EVP_DigestFinal(h, ctx, out.data(), &n) == 1 && n <= out.size();
  // The context is freed before ok is examined, so the throw below does not leak it.
  ZYN_EVP_MD_CTX_free(h, ctx);
  if (!ok) throw Error("digest computation failed");
  out.resize(n);
  return out;
}

std::vector<uint8_t> HmacBytes(Session &s, const EVP_MD *md, const std::vector<uint8_t> &key,
                               const uint8_t *data, size_t len) {
  ZYN_HANDLE *h = s.get();
  HMAC_CTX *ctx = ZYN_HMAC_CTX_new(h);
  if (ctx == nullptr) throw Error("cannot create an HMAC context");
  // As in DigestBytes, the buffer is cut to the length the final call reports.
  std::vector<uint8_t> out(64);
  unsigned int n = 0;
  // A null key would mean "keep the previous key" to HMAC_Init, so an empty
  // key is passed as a valid pointer with length 0.
  static const uint8_t kNoKey = 0;
  const uint8_t *k = key.empty() ? &kNoKey : key.data();
  bool ok = ZYN_HMAC_Init(h, ctx, k, static_cast<int>(key.size()), md) == 1 &&
            ZYN_HMAC_Update(h, ctx, data, len) == 1 &&
            ZYN_HMAC_Final(h, ctx, out.data(), &n) == 1 && n <= out.size();
  ZYN_HMAC_CTX_free(h, ctx);
  if (!ok) throw Error("HMAC computation failed");
  out.resize(n);
  return out;
}

namespace {

bool GcmRun(Session &s, bool seal, const std::vector<uint8_t> &key, const std::vector<uint8_t> &iv,
            const std::vector<uint8_t> &aad, const std::vector<uint8_t> &in,
            std::vector<uint8_t> *out, std::vector<uint8_t> *tag) {
  ZYN_HANDLE *h = s.get();
  AES_GCM_CTX *ctx = ZYN_AES_GCM_CTX_new(h);
  if (ctx == nullptr) throw Error("cannot create an AES-GCM context");
  // GCM output is as long as its input, so 100 bytes in need 100 bytes here, split between n and
  // fin.
  out->assign(in.size(), 0);
  int n = 0, fin = 0;
  bool ok = ZYN_AES_GCM_Init(h, ctx, key.data(), static_cast<int>(key.size()), iv.data(),
                             static_cast<int>(iv.size())) == 1;
  if (ok && seal) {
    tag->assign(16, 0);
    ok = ZYN_AES_GCM_EncryptUpdate(h, ctx, aad.data(), static_cast<int>(aad.size()), in.data(),
                                   static_cast<int>(in.size()), out->data(), &n) == 1 &&
         ZYN_AES_GCM_EncryptFinal(h, ctx, out->data() + n, &fin, tag->data()) == 1;
  } else if (ok) {
    // Decryption writes to *out before the final call checks the tag, so those bytes must not be
    // used unless ok ends up true.
    ok = ZYN_AES_GCM_DecryptUpdate(h, ctx, aad.data(), static_cast<int>(aad.size()), in.data(),
                                   static_cast<int>(in.size()), out->data(), &n) == 1 &&
         ZYN_AES_GCM_DecryptFinal(h, ctx, out->data() + n, &fin, tag->data(),
                                  static_cast<int>(tag->size())) == 1;
  }
  ZYN_AES_GCM_CTX_free(h, ctx);
  if (ok) out->resize(static_cast<size_t>(n) + static_cast<size_t>(fin));
  return ok;
}

}  // namespace

bool AesGcmSeal(Session &s, const std::vector<uint8_t> &key, const std::vector<uint8_t> &iv,
                const std::vector<uint8_t> &aad, const std::vector<uint8_t> &plain,
                std::vector<uint8_t> *cipher, std::vector<uint8_t> *tag) {
  return GcmRun(s, true, key, iv, aad, plain, cipher, tag);
}

bool AesGcmOpen(Session &s, const std::vector<uint8_t> &key, const std::vector<uint8_t> &iv,
                const std::vector<uint8_t> &aad, const std::vector<uint8_t> &cipher,
                const std::vector<uint8_t> &tag, std::vector<uint8_t> *plain) {
  // GcmRun takes a writable tag because sealing fills it in; the copy leaves the caller's tag
  // const.
  std::vector<uint8_t> t = tag;
  bool ok = GcmRun(s, false, key, iv, aad, cipher, plain, &t);
  if (!ok) plain->clear();
  return ok;
}

std::vector<uint8_t> RandomBytes(Session &s, size_t n) {
  std::vector<uint8_t> out(n);
  // A request for zero bytes returns an empty vector without calling the library.
  if (n != 0 && ZYN_RAND_bytes(s.get(), out.data(), static_cast<int>(n)) != 1) {
    throw Error("the core library could not provide random bytes");
  }
  return out;
}

bool Argon2TypeOf(const std::string &encoded, argon2_type *type) {
  // rfind with position 0 can match only at the start. The closing $ keeps "$argon2i$" from
  // matching an argon2id hash, so the order of the tests does not matter. On false, *type is left
  // as it was.
  if (encoded.rfind("$argon2id$", 0) == 0) {
    *type = Argon2_id;
  } else if (encoded.rfind("$argon2i$", 0) == 0) {
    *type = Argon2_i;
  } else if (encoded.rfind("$argon2d$", 0) == 0) {
    *type = Argon2_d;
  } else {
    return false;
  }
  return true;
}

}  // namespace zyn
