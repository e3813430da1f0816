// zyn_lib.h - zyn's use of libjvop8nuvs, through its public header only: a
// context handle from ZYN_Init to ZYN_Cleanup, the extension table, and the
// few operations the commands share.
#ifndef JVOP_TOOLS_ZYN_LIB_H
#define JVOP_TOOLS_ZYN_LIB_H

#include <argon2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "jvop/zyn.h"

namespace zyn {

// StatusText renders a status record as "description (major M, minor N)".
std::string StatusText(const ZYN_STATUS &st);

// LibraryVersion asks an unattached handle for the library's version text.
std::string LibraryVersion();

// Session owns one context handle. The constructor runs ZYN_Init and, when
// asked, requests the approved mode; Attach runs ZYN_Attach; the destructor
// runs ZYN_Cleanup. Failures throw Error with the status record's text.
class Session {
 public:
  explicit Session(bool approved_mode = false, const char *install_dir = nullptr);
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // Attach returns ZYN_Attach's result; 0 and 1 mean attached.
  int32_t Attach();
  // Cleanup releases the handle now (idempotent) and returns ZYN_Cleanup's
  // result.
  int32_t Cleanup();

  ZYN_HANDLE *get() const { return handle_; }
  ZYN_STATUS &status() { return status_; }

  // The attached library's digest of that name, or a UsageError.
  const EVP_MD *Digest(const std::string &name);

 protected:
  struct Borrow {};
  Session(Borrow, ZYN_HANDLE *handle) : handle_(handle), owned_(false) {}

 private:
  ZYN_HANDLE *handle_ = nullptr;
  bool owned_ = true;
  ZYN_STATUS status_{};
};

// HandleSession lends the shared helpers a handle that the caller owns and
// releases itself.
class HandleSession : public Session {
 public:
  explicit HandleSession(ZYN_HANDLE *handle) : Session(Borrow{}, handle) {}
};

// AttachedSession is a Session that is attached, or an Error.
class AttachedSession : public Session {
 public:
  explicit AttachedSession(bool approved_mode = false);
};

// Ext is the extension table, looked up by name once. Missing names are an
// Error when the table is first read.
struct Ext {
  jvop_kem_keypair_fn kem_keypair;
  jvop_kem_enc_fn kem_enc;
  jvop_kem_dec_fn kem_dec;
  jvop_sign_keypair_fn sign_keypair;
  jvop_sign_fn sign;
  jvop_sign_open_fn sign_open;
  jvop_dil_size_fn publickeybytes;
  jvop_dil_size_fn secretkeybytes;
  jvop_dil_size_fn crypto_bytes;
  jvop_dil_size_fn beta;
  jvop_dil_size_fn omega;
  decltype(&::argon2_hash) argon2_hash;
  decltype(&::argon2_verify) argon2_verify;
  decltype(&::argon2_error_message) argon2_error_message;
  decltype(&::argon2_encodedlen) argon2_encodedlen;

  static const Ext &Get();
  // Names lists the table's names in table order.
  static std::vector<std::string> Names();
};

// DigestBytes computes the digest of data with the session's library.
std::vector<uint8_t> DigestBytes(Session &s, const EVP_MD *md, const uint8_t *data, size_t len);
std::vector<uint8_t> HmacBytes(Session &s, const EVP_MD *md, const std::vector<uint8_t> &key,
                               const uint8_t *data, size_t len);

// AesGcmSeal / AesGcmOpen: AES-GCM of SP 800-38D with a 16-byte tag through
// the session's library. Open returns false when the tag does not match.
bool AesGcmSeal(Session &s, const std::vector<uint8_t> &key, const std::vector<uint8_t> &iv,
                const std::vector<uint8_t> &aad, const std::vector<uint8_t> &plain,
                std::vector<uint8_t> *cipher, std::vector<uint8_t> *tag);
bool AesGcmOpen(Session &s, const std::vector<uint8_t> &key, const std::vector<uint8_t> &iv,
                const std::vector<uint8_t> &aad, const std::vector<uint8_t> &cipher,
                const std::vector<uint8_t> &tag, std::vector<uint8_t> *plain);

// RandomBytes draws n bytes from the session's library (ZYN_RAND_bytes).
std::vector<uint8_t> RandomBytes(Session &s, size_t n);

// Argon2TypeOf reads the type from an encoded hash ("$argon2id$..."); false
// when the text does not start with a known type.
bool Argon2TypeOf(const std::string &encoded, argon2_type *type);

}  // namespace zyn

#endif  // JVOP_TOOLS_ZYN_LIB_H
