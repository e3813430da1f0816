// zyn_keys.cc - key files with the library: armor, key ids, protection.
#include "zyn_keys.h"

#include <unistd.h>

#include <cstring>

#include "jvop/zyn_ops.h"
#include "zyn_cli.h"

namespace zyn {
namespace {

// Reads and writes key material through a Session. On reading, armor comes off first, then
// passphrase protection, and only then is the raw layout parsed and the Key-Id compared. Writing
// is split: Protect encrypts a secret key, and Encode turns bytes, protected or not, into file
// content. Both directions get the AES key from DeriveKey, so opening a file needs the salt and
// cost settings it was protected with. The constructor wraps the library's SHA3-256 and base64
// calls as callbacks for the armor and parsing code.
constexpr size_t kDerivedKeyBytes = 32;  // AES-256

Parsed ParseRaw(Kind kind, const uint8_t *d, size_t n, unsigned want, const Sha3Fn &sha3) {
  switch (kind) {
    case Kind::kKyberPublic: return ParseKyberPublic(d, n, want);
    case Kind::kKyberSecret: return ParseKyberSecret(d, n, want, sha3);
    case Kind::kKyberCiphertext: return ParseKyberCiphertext(d, n, want);
    case Kind::kDilithiumPublic: return ParseDilithiumPublic(d, n, want);
    case Kind::kDilithiumSecret: return ParseDilithiumSecret(d, n, want);
    case Kind::kDilithiumSigned: return ParseDilithiumSigned(d, n, want);
    case Kind::kDilithiumSignature: return ParseDilithiumSignature(d, n, want);
  }
  return {};
}

bool IsSecret(Kind kind) { return kind == Kind::kKyberSecret || kind == Kind::kDilithiumSecret; }

}  // namespace

// Kinds not listed as Kyber fall to the mode form, so a new Kyber kind needs its own case here.
std::string ParamText(Kind kind, unsigned param) {
  switch (kind) {
    case Kind::kKyberPublic:
    case Kind::kKyberSecret:
    case Kind::kKyberCiphertext: return "k=" + std::to_string(param);
    default: return "mode=" + std::to_string(param) + " (" + DilithiumModeName(param) + ")";
  }
}

// The callbacks capture this and use s_, so the Session must outlive this object, and copies
// handed out by sha3() must not be called after it is gone. Looking up SHA3-256 here makes a
// missing digest fail at construction.
KeyIo::KeyIo(Session &s) : s_(s) {
  const EVP_MD *md = ZYN_EVP_get_digestbyname(s.get(), "SHA3-256");
  if (md == nullptr) throw Error("the core library has no SHA3-256");
  sha3_ = [this, md](const uint8_t *d, size_t n, uint8_t out[32]) {
    std::vector<uint8_t> h = DigestBytes(s_, md, d, n);
    // The callback's output has room for 32 bytes, so a digest of another length is reported as a
    // failure and not copied.
    if (h.size() != 32) return false;
    std::memcpy(out, h.data(), 32);
    return true;
  };
  encode_ = [this](const uint8_t *d, size_t n) {
    // Base64 turns 3 bytes, or a shorter rest, into 4 characters: 32 bytes give 34 / 3 * 4 = 44,
    // plus one for the terminating NUL. The resize below drops what lies beyond the returned
    // length.
    std::string out((n + 2) / 3 * 4 + 1, '\0');
    int len = ZYN_EVP_EncodeBlock(s_.get(), reinterpret_cast<unsigned char *>(out.data()), d,
                                  static_cast<int>(n));
    if (len < 0) throw Error("base64 encoding failed in the core library");
    out.resize(static_cast<size_t>(len));
    return out;
  };
  decode_ = [this](const char *text, size_t n, std::vector<uint8_t> *out) {
    // Decoded bytes are appended, so *out may already hold earlier data. 64 characters make room
    // for 64 / 4 * 3 + 1 = 49 more bytes; on failure the old size is restored.
    const size_t at = out->size();
    out->resize(at + n / 4 * 3 + 1);
    int len = ZYN_EVP_DecodeBlock(s_.get(), out->data() + at,
                                  reinterpret_cast<const unsigned char *>(text),
                                  static_cast<int>(n));
    if (len < 0) {
      out->resize(at);
      return false;
    }
    out->resize(at + static_cast<size_t>(len));
    return true;
  };
}

std::string KeyIo::KeyId(const uint8_t *pk, size_t len) { return KeyIdOf(pk, len, sha3_); }

std::string KeyIo::Unarmor(const std::string &path, Kind kind, const uint8_t *text, size_t len,
                           std::vector<uint8_t> *out) {
  Unarmored u = zyn::Unarmor(text, len, kind, decode_);
  // Throwing before the swap leaves *out untouched when the armor is bad.
  if (!u.ok) throw Error(ShownName(path) + ": " + u.problem);
  out->swap(u.bytes);
  return u.Header("Key-Id");
}

std::string KeyIo::Unarmor(const std::string &path, Kind kind, std::vector<uint8_t> *bytes) {
  // Raw content stays as it is, and the empty id tells Read that there is nothing to compare.
  if (!LooksArmored(bytes->data(), bytes->size())) return "";
  std::vector<uint8_t> raw;
  try {
    std::string id = Unarmor(path, kind, bytes->data(), bytes->size(), &raw);
    // The armored text encodes the same key, so it is wiped before the buffers change places. The
    // catch path wipes it too, then passes the error on.
    Wipe(*bytes);
    bytes->swap(raw);
    return id;
  } catch (...) {
    Wipe(*bytes);
    throw;
  }
}

void KeyIo::Read(const std::string &path, Kind kind, unsigned want, KeyFile *out,
                 const PassphraseSource &pass) {
  const std::string name = ShownName(path);
  out->bytes = ReadFile(path, kMaxKeyFileBytes);
  out->key_id = Unarmor(path, kind, &out->bytes);
  // Protection is recognised by content, and only for secret kinds. It has to come off before
  // ParseRaw, so that the decrypted key is what gets parsed.
  if (IsSecret(kind) && LooksProtected(out->bytes.data(), out->bytes.size())) {
    Unprotect(name, kind, want, &out->bytes, pass);
  }
  Parsed p = ParseRaw(kind, out->bytes.data(), out->bytes.size(), want, sha3_);
  if (!p.ok) throw Error(name + ": " + p.problem);
  out->param = p.param;
  // The key id of an armored key is redundancy: it must be the key's own.
  const uint8_t *pk = nullptr;
  size_t pk_len = 0;
  if (kind == Kind::kKyberPublic || kind == Kind::kDilithiumPublic) {
    pk = out->bytes.data();
    pk_len = out->bytes.size();
  } else if (kind == Kind::kKyberSecret) {
    // A Kyber secret key contains its public key, so the id is computed from that part. The parse
    // must have succeeded first, since p.param gives the offset and length. For the remaining
    // kinds pk stays null and no id is compared.
    pk = out->bytes.data() + KyberSecretPublicOffset(p.param);
    pk_len = KyberPublicBytes(p.param);
  }
  if (pk != nullptr && !out->key_id.empty() && out->key_id != KeyId(pk, pk_len)) {
    throw Error(name + ": corrupted " + KindName(kind) + ": its Key-Id " + out->key_id +
                " is not the id of the key it holds");
  }
}

void KeyIo::DeriveKey(const std::string &passphrase, const uint8_t *salt, const KdfParams &kdf,
                      std::vector<uint8_t> *key) {
  const Ext &x = Ext::Get();
  key->assign(kDerivedKeyBytes, 0);
  int rc;
  {
    // Widening to 64 bits comes before the multiplication: 4194304 KiB times 1024 is 2^32, one
    // more than 32 bits can hold. The inner block ends the life of progress before rc is checked.
    Progress progress(uint64_t{kdf.memory_kib} * 1024 >= kLongWorkBytes,
                      "deriving the key (Argon2id, " + std::to_string(kdf.memory_kib / 1024) +
                          " MiB, t=" + std::to_string(kdf.iterations) + ") ...");
    // The null pointer and zero length ask Argon2 for the raw hash without its encoded text form.
    // key->size() sets the output length, so key must be sized beforehand.
    rc = x.argon2_hash(kdf.iterations, kdf.memory_kib, kdf.lanes, passphrase.data(),
                       passphrase.size(), salt, kProtectedSaltBytes, key->data(), key->size(),
                       nullptr, 0, Argon2_id, ARGON2_VERSION_13);
  }
  if (rc != ARGON2_OK) {
    Wipe(*key);
    throw Error(std::string("Argon2id: ") + x.argon2_error_message(rc));
  }
}

void KeyIo::Unprotect(const std::string &name, Kind kind, unsigned want,
                      std::vector<uint8_t> *bytes, const PassphraseSource &pass) {
  Protected pr;
  // Parsing comes before the passphrase is asked for, so a malformed file fails without a prompt.
  Parsed p = ParseProtected(bytes->data(), bytes->size(), kind, want, &pr);
  if (!p.ok) throw Error(name + ": " + p.problem);
  std::string passphrase = pass.file ? ReadPassphraseFile(*pass.file)
                                     : ReadPassphrase("Passphrase for " + name, false,
                                                      "--passphrase-file FILE");
  Wiped<std::string> wipe_pass(passphrase);
  std::vector<uint8_t> key;
  // The guard is declared after key, so it is destroyed first, while key still exists, also when a
  // later step throws.
  Wiped<std::vector<uint8_t>> wipe_key(key);
  DeriveKey(passphrase, pr.salt, pr.kdf, &key);
  std::vector<uint8_t> plain;
  plain.reserve(pr.cipher_len);
  // The header goes in as associated data, so a changed header fails the tag check just as a wrong
  // passphrase does.
  const bool ok = AesGcmOpen(s_, key,
                             std::vector<uint8_t>(pr.nonce, pr.nonce + kProtectedNonceBytes),
                             std::vector<uint8_t>(pr.header, pr.header + kProtectedHeaderBytes),
                             std::vector<uint8_t>(pr.cipher, pr.cipher + pr.cipher_len),
                             std::vector<uint8_t>(pr.tag, pr.tag + kProtectedTagBytes), &plain);
  if (!ok) {
    Wipe(plain);
    throw Error(name + ": wrong passphrase");
  }
  Wipe(*bytes);
  bytes->swap(plain);
}

std::vector<uint8_t> KeyIo::Protect(Kind kind, unsigned param, const std::vector<uint8_t> &sk,
                                    const std::string &passphrase, const KdfParams &kdf) {
  // GCM must not repeat a nonce under one key. A new salt per call also changes the derived key,
  // even for the same passphrase.
  std::vector<uint8_t> salt = RandomBytes(s_, kProtectedSaltBytes);
  std::vector<uint8_t> nonce = RandomBytes(s_, kProtectedNonceBytes);
  // The header must be complete before sealing, because the tag covers it and Unprotect has to
  // pass the same bytes.
  std::vector<uint8_t> header = ProtectedHeader(kind, param, kdf, salt.data(), nonce.data());
  std::vector<uint8_t> key;
  Wiped<std::vector<uint8_t>> wipe_key(key);
  DeriveKey(passphrase, salt.data(), kdf, &key);
  std::vector<uint8_t> cipher, tag;
  if (!AesGcmSeal(s_, key, nonce, header, sk, &cipher, &tag)) {
    throw Error("AES-256-GCM encryption failed in the core library");
  }
  std::vector<uint8_t> out = header;
  out.insert(out.end(), cipher.begin(), cipher.end());
  out.insert(out.end(), tag.begin(), tag.end());
  return out;
}

std::vector<uint8_t> KeyIo::Encode(Kind kind, unsigned param, const uint8_t *data, size_t len,
                                   bool armor, const std::string &key_id) {
  if (!armor) return std::vector<uint8_t>(data, data + len);
  ArmorHeaders headers;
  if (!key_id.empty()) headers.emplace_back("Key-Id", key_id);
  headers.emplace_back("Parameters", ParamText(kind, param));
  // The Protection line follows from the bytes themselves, so callers need no flag for it.
  if (IsSecret(kind) && LooksProtected(data, len)) {
    headers.emplace_back("Protection", "passphrase (Argon2id, AES-256-GCM)");
  }
  std::string text = Armor(kind, headers, data, len, encode_);
  Wiped<std::string> wipe_text(text);  // the text of a secret key is as secret
  return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace zyn
