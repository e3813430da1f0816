// zyn_keys.h - reading and writing zyn's key, ciphertext and signature files
// with the attached library: raw or armored (told apart by content), secret
// keys plain or protected by a passphrase. The formats are in zyn_files.h
// and zyn_armor.h; this layer adds base64, SHA3-256, Argon2id and AES-GCM
// from the library.
#ifndef JVOP_TOOLS_ZYN_KEYS_H
#define JVOP_TOOLS_ZYN_KEYS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zyn_armor.h"
#include "zyn_cli.h"
#include "zyn_files.h"
#include "zyn_lib.h"

namespace zyn {

// KeyFile is a file read and checked: its raw bytes, the parameter set, and
// the Key-Id header when it was armored with one.
struct KeyFile {
  std::vector<uint8_t> bytes;
  unsigned param = 0;
  std::string key_id;
  ~KeyFile() { Wipe(bytes); }
};

// Passphrases: a file given with --passphrase-file, or a prompt.
struct PassphraseSource {
  std::optional<std::string> file;
};

class KeyIo {
 public:
  explicit KeyIo(Session &s);

  // Read reads a key, ciphertext or signature file of the kind, raw or
  // armored, and checks it (want as for the parse functions; for signatures
  // the mode). Signed messages, which may be large, go through Input.
  // A protected secret key is decrypted with a passphrase from `pass`.
  // Errors name the file: "NAME: wrong passphrase", "NAME: corrupted ...".
  void Read(const std::string &path, Kind kind, unsigned want, KeyFile *out,
            const PassphraseSource &pass = {});

  // Unarmor turns the content of a file into raw bytes when it is armored
  // (in place), and returns the Key-Id header ("" when none).
  std::string Unarmor(const std::string &path, Kind kind, std::vector<uint8_t> *bytes);
  // Unarmor reads armored text of the kind into *out; errors name the path.
  std::string Unarmor(const std::string &path, Kind kind, const uint8_t *text, size_t len,
                      std::vector<uint8_t> *out);

  // KeyId is the key id of a public key (16 hex digits).
  std::string KeyId(const uint8_t *pk, size_t len);
  std::string KeyId(const std::vector<uint8_t> &pk) { return KeyId(pk.data(), pk.size()); }

  // Encode returns the file content: the raw bytes, or armored text with the
  // Key-Id (when key_id is not empty) and Parameters header lines.
  std::vector<uint8_t> Encode(Kind kind, unsigned param, const uint8_t *data, size_t len,
                              bool armor, const std::string &key_id);

  // Protect encrypts a secret key under the passphrase (see zyn_armor.h).
  std::vector<uint8_t> Protect(Kind kind, unsigned param, const std::vector<uint8_t> &sk,
                               const std::string &passphrase, const KdfParams &kdf);

  Sha3Fn sha3() const { return sha3_; }

 private:
  void Unprotect(const std::string &name, Kind kind, unsigned want, std::vector<uint8_t> *bytes,
                 const PassphraseSource &pass);
  // DeriveKey runs Argon2id into key[32], with a progress line on a terminal
  // for 256 MiB and more.
  void DeriveKey(const std::string &passphrase, const uint8_t *salt, const KdfParams &kdf,
                 std::vector<uint8_t> *key);

  Session &s_;
  Sha3Fn sha3_;
  Base64Encode encode_;
  Base64Decode decode_;
};

// ParamText is "k=3" or "mode=2 (Dilithium_recommended)".
std::string ParamText(Kind kind, unsigned param);

}  // namespace zyn

#endif  // JVOP_TOOLS_ZYN_KEYS_H
