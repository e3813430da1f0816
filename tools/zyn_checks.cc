// zyn_checks.cc - the checks of zyn selftest and zyn demo.
#include "zyn_checks.h"

#include <link.h>

#include <algorithm>
#include <cstring>

#include "zyn_cli.h"
#include "zyn_files.h"

namespace zyn {
namespace {

// Runs known-answer and round-trip checks on the cryptography zyn uses, and finds which core
// library files the process has loaded. The digest, MAC, key derivation and AES checks work
// through the caller's session; the Kyber, Dilithium and Argon2 ones go through the extension
// table from Ext::Get and take no session. A check stops at its first mismatch and returns Fail
// with a line on what went wrong, or else ok with a one-line summary. Where a check tampers with
// data, it first shows that the untouched data passes, so that the later rejection proves
// something.
std::vector<uint8_t> Bytes(const char *text) {
  return std::vector<uint8_t>(text, text + std::strlen(text));
}

// Vectors go through the same ParseHex as user input, so one with an odd length or a stray
// character throws a UsageError naming "vector" rather than returning a failed Check.
std::vector<uint8_t> FromHex(const char *hex) { return ParseHex(hex, "vector"); }

// Keeps the first 16 hex digits, that is 8 bytes: the SHA-256 of "abc" becomes
// "ba7816bf8f01cfea...". Values of 8 bytes or fewer stay whole. Failure messages use the full Hex
// instead, so that the wrong value can be compared.
std::string Short(const std::vector<uint8_t> &v) {
  std::string h = Hex(v);
  return h.size() > 16 ? h.substr(0, 16) + "..." : h;
}

Check Fail(const std::string &detail) { return {false, detail}; }

}  // namespace

Check CheckSha256(Session &s) {
  const EVP_MD *md = ZYN_EVP_get_digestbyname(s.get(), "SHA256");
  if (md == nullptr) return Fail("the core library has no SHA256");
  std::vector<uint8_t> m = Bytes("abc");
  std::vector<uint8_t> d = DigestBytes(s, md, m.data(), m.size());
  if (d != FromHex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")) {
    return Fail("SHA-256(\"abc\") = " + Hex(d) + ", not the FIPS 180-4 value");
  }
  return {true, "SHA-256(\"abc\") = " + Short(d) + " (FIPS 180-4 example)"};
}

Check CheckHmac(Session &s) {
  const EVP_MD *md = ZYN_EVP_get_digestbyname(s.get(), "SHA256");
  if (md == nullptr) return Fail("the core library has no SHA256");
  std::vector<uint8_t> key(20, 0x0b), data = Bytes("Hi There");
  std::vector<uint8_t> mac = HmacBytes(s, md, key, data.data(), data.size());
  if (mac != FromHex("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7")) {
    return Fail("HMAC-SHA256 = " + Hex(mac) + ", not the RFC 4231 value");
  }
  return {true, "HMAC-SHA256 = " + Short(mac) + " (RFC 4231 case 1)"};
}

Check CheckHkdf(Session &s) {
  const EVP_MD *md = ZYN_EVP_get_digestbyname(s.get(), "SHA256");
  if (md == nullptr) return Fail("the core library has no SHA256");
  std::vector<uint8_t> ikm(22, 0x0b);
  std::vector<uint8_t> salt = FromHex("000102030405060708090a0b0c");
  std::vector<uint8_t> info = FromHex("f0f1f2f3f4f5f6f7f8f9");
  // 42 bytes are more than one SHA-256 output of 32, so the expansion has to chain into a second
  // block and cut it to 10 bytes; a shorter output would leave that path untested.
  std::vector<uint8_t> okm(42);
  if (ZYN_HKDF(s.get(), md, salt.data(), salt.size(), ikm.data(), ikm.size(), info.data(),
               info.size(), okm.data(), static_cast<uint32_t>(okm.size())) == nullptr) {
    return Fail("ZYN_HKDF returned null");
  }
  // The two literals join into 84 hex digits, the 42 bytes of okm; the vector comparison covers
  // the length as well as the content.
  if (okm != FromHex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf"
                     "34007208d5b887185865")) {
    return Fail("HKDF-SHA256 OKM = " + Hex(okm) + ", not the RFC 5869 value");
  }
  return {true, "HKDF-SHA256, 42 bytes = " + Short(okm) + " (RFC 5869 case 1)"};
}

Check CheckAesGcm(Session &s) {
  // Test case 2 of the GCM submission: AES-128, zero key, zero 96-bit IV,
  // one zero block.
  std::vector<uint8_t> ct, tag, back;
  // The key length picks the cipher: 16 bytes here for AES-128, 32 bytes below for AES-256. The
  // vectors are zero-filled by their constructor, and the empty braces mean no additional data.
  if (!AesGcmSeal(s, std::vector<uint8_t>(16), std::vector<uint8_t>(12), {},
                  std::vector<uint8_t>(16), &ct, &tag)) {
    return Fail("AES-128-GCM encryption failed");
  }
  if (ct != FromHex("0388dace60b6a392f328c2b971b2fe78") ||
      tag != FromHex("ab6e47d42cec13bdf53a67b21257bddf")) {
    return Fail("AES-128-GCM gave " + Hex(ct) + " / tag " + Hex(tag) +
                ", not the published test case");
  }
  // AES-256-GCM round trip with fresh key and IV, then an altered byte.
  std::vector<uint8_t> key = RandomBytes(s, 32), iv = RandomBytes(s, 12);
  std::vector<uint8_t> aad = Bytes("header"), msg = Bytes("attack at dawn, bring snacks");
  if (!AesGcmSeal(s, key, iv, aad, msg, &ct, &tag)) return Fail("AES-256-GCM encryption failed");
  if (!AesGcmOpen(s, key, iv, aad, ct, tag, &back) || back != msg) {
    return Fail("AES-256-GCM did not decrypt its own ciphertext");
  }
  // One flipped bit with key, IV, additional data and tag unchanged: the tag no longer fits, so
  // opening must report failure. What the call leaves in back is not looked at.
  ct[0] ^= 1;
  if (AesGcmOpen(s, key, iv, aad, ct, tag, &back)) {
    return Fail("AES-256-GCM accepted an altered ciphertext");
  }
  return {true,
          "AES-128-GCM test case 2 matches; AES-256-GCM seal/open, altered "
          "ciphertext rejected"};
}

// Plays both sides of the key exchange for one rank: ss1 is the secret of the encapsulating side,
// ss2 that of the side holding sk. The buffers are sized by zyn's own size functions before the
// library writes into them, so those sizes must match the library's for the same k.
Check CheckKyber(unsigned k) {
  const Ext &x = Ext::Get();
  std::vector<uint8_t> pk(KyberPublicBytes(k)), sk(KyberSecretBytes(k));
  std::vector<uint8_t> ct(KyberCiphertextBytes(k)), ss1(32), ss2(32);
  int32_t rc = x.kem_keypair(pk.data(), sk.data(), k);
  if (rc != 0) return Fail("crypto_kem_keypair returned " + std::to_string(rc));
  if ((rc = x.kem_enc(ct.data(), ss1.data(), pk.data(), k)) != 0) {
    return Fail("crypto_kem_enc returned " + std::to_string(rc));
  }
  if ((rc = x.kem_dec(ss2.data(), ct.data(), sk.data(), k)) != 0) {
    return Fail("crypto_kem_dec returned " + std::to_string(rc));
  }
  if (ss1 != ss2) return Fail("the two shared secrets differ");
  // Flips one bit in the middle, for instance in byte 384 of a 768-byte ciphertext. ss1 keeps the
  // good secret, while the next call overwrites ss2.
  ct[ct.size() / 2] ^= 0x10;
  rc = x.kem_dec(ss2.data(), ct.data(), sk.data(), k);
  // Both signs of rejection are required: the result must be exactly -1, so another error code
  // fails the check too, and the secret written to ss2 must differ from the agreed one.
  if (rc != -1 || ss1 == ss2) {
    return Fail("an altered ciphertext was not rejected (result " + std::to_string(rc) + ")");
  }
  return {true, "pk " + std::to_string(pk.size()) + ", sk " + std::to_string(sk.size()) + ", ct " +
                    std::to_string(ct.size()) +
                    " bytes; shared secrets agree; altered ciphertext rejected"};
}

// A signed message is the signature field followed by the message, so the 43-byte text must give
// smlen = field + 43. Signing, opening and the altered copy share one key pair and the same
// buffers.
Check CheckDilithium(unsigned mode) {
  const Ext &x = Ext::Get();
  std::vector<uint8_t> pk(DilithiumPublicBytes(mode)), sk(DilithiumSecretBytes(mode));
  int32_t rc = x.sign_keypair(pk.data(), sk.data(), mode);
  if (rc != 0) return Fail("crypto_sign_keypair returned " + std::to_string(rc));
  std::vector<uint8_t> msg = Bytes("The quick brown fox jumps over the lazy dog");
  const size_t field = DilithiumSignatureField(mode);
  // The buffer holds at least DilithiumSignatureField(0) bytes whatever the mode, even when field
  // plus message is shorter; m below follows the same rule.
  std::vector<uint8_t> sm(std::max(field + msg.size(), DilithiumSignatureField(0)));
  uint64_t smlen = 0;
  if ((rc = x.sign(sm.data(), &smlen, msg.data(), msg.size(), sk.data(), mode)) != 0) {
    return Fail("crypto_sign returned " + std::to_string(rc));
  }
  if (smlen != field + msg.size()) {
    return Fail("crypto_sign gave a signed message of " + std::to_string(smlen) + " bytes");
  }
  std::vector<uint8_t> m(std::max<size_t>(smlen, DilithiumSignatureField(0)));
  uint64_t mlen = 0;
  if ((rc = x.sign_open(m.data(), &mlen, sm.data(), smlen, pk.data(), mode)) != 0) {
    return Fail("crypto_sign_open rejected a fresh signature (" + std::to_string(rc) + ")");
  }
  // m is larger than the message it receives, so the length is checked through mlen and only the
  // first msg.size() bytes are compared.
  if (mlen != msg.size() || !std::equal(msg.begin(), msg.end(), m.begin())) {
    return Fail("crypto_sign_open returned another message");
  }
  // The last byte of the signed message belongs to the text, not to the signature, so this tests
  // that the signature is bound to the content.
  sm[smlen - 1] ^= 1;
  rc = x.sign_open(m.data(), &mlen, sm.data(), smlen, pk.data(), mode);
  if (rc != -1) {
    return Fail("an altered message was not rejected (result " + std::to_string(rc) + ")");
  }
  return {true, "pk " + std::to_string(pk.size()) + ", sk " + std::to_string(sk.size()) +
                    ", signature field " + std::to_string(field) +
                    " bytes; verified; altered message rejected"};
}

Check CheckArgon2() {
  const Ext &x = Ext::Get();
  // Reference vector of the Argon2 reference implementation (version 1.3).
  const char *kEncoded =
      "$argon2i$v=19$m=65536,t=2,p=1$c29tZXNhbHQ$wWKIMhR9lyDFvRz9YTZweHKfbftvj+qf+YFY4NeBbtA";
  std::vector<uint8_t> hash(32);
  // The encoded vector has 85 characters, so 128 bytes hold it with its terminating zero.
  char encoded[128] = {0};
  int rc = x.argon2_hash(2, 65536, 1, "password", 8, "somesalt", 8, hash.data(), hash.size(),
                         encoded, sizeof encoded, Argon2_i, ARGON2_VERSION_13);
  if (rc != ARGON2_OK) return Fail(std::string("argon2_hash: ") + x.argon2_error_message(rc));
  // Raw hash and encoded text are checked separately: the second also covers the parameters, the
  // salt and the base64 form.
  if (hash != FromHex("c1628832147d9720c5bd1cfd61367078729f6dfb6f8fea9ff98158e0d7816ed0") ||
      std::strcmp(encoded, kEncoded) != 0) {
    return Fail("argon2i gave " + Hex(hash) + ", not the reference vector");
  }
  rc = x.argon2_verify(kEncoded, "password", 8, Argon2_i);
  if (rc != ARGON2_OK) return Fail(std::string("argon2_verify: ") + x.argon2_error_message(rc));
  // The wrong password differs in its last letter only. The result must be the mismatch code
  // itself; any other error also fails the check.
  rc = x.argon2_verify(kEncoded, "passwore", 8, Argon2_i);
  if (rc != ARGON2_VERIFY_MISMATCH) return Fail("argon2_verify accepted a wrong password");
  return {true, "argon2i t=2 m=64MiB = " + Short(hash) +
                    " (reference vector); verified; wrong password refused"};
}

Check CheckTableSizes() {
  const Ext &x = Ext::Get();
  for (unsigned mode = 0; mode < 4; ++mode) {
    const int32_t m = static_cast<int32_t>(mode);
    if (x.publickeybytes(m) != DilithiumPublicBytes(mode) ||
        x.secretkeybytes(m) != DilithiumSecretBytes(mode) ||
        x.crypto_bytes(m) != DilithiumSignatureField(mode)) {
      return Fail("the Dilithium size accessors disagree with zyn's file formats for mode " +
                  std::to_string(mode));
    }
  }
  // One value just past each end of the range, 4 and -1; a size of 0 is how the accessors say that
  // a mode does not exist.
  if (x.publickeybytes(4) != 0 || x.crypto_bytes(-1) != 0) {
    return Fail("the Dilithium size accessors answer for a mode outside 0 ... 3");
  }
  return {true, "Dilithium sizes of modes 0 ... 3 agree with the file formats"};
}

std::vector<std::string> LoadedCoreLibraries() {
  std::vector<std::string> found;
  // The lambda has to be a plain C callback and can capture nothing, so the vector travels through
  // the data pointer. Returning 0 keeps the walk going; another value would end it at the first
  // object.
  dl_iterate_phdr(
      [](struct dl_phdr_info *info, size_t, void *data) {
        const char *name = info->dlpi_name;
        // The leading slash demands a directory before the file name, and the substring match also
        // accepts a suffix such as ".so.1".
        if (name != nullptr && (std::strstr(name, "/libnuvlib085.so") != nullptr ||
                                std::strstr(name, "/libnuvlib084.so") != nullptr)) {
          static_cast<std::vector<std::string> *>(data)->emplace_back(name);
        }
        return 0;
      },
      &found);
  return found;
}

// Uses the same substrings as LoadedCoreLibraries, so a new library name has to be added in both
// places; a path that matches neither comes back unchanged.
std::string DescribeCore(const std::string &file) {
  if (file.find("/libnuvlib085.so") != std::string::npos) {
    return "secondary library (slot 0), " + file;
  }
  if (file.find("/libnuvlib084.so") != std::string::npos) {
    return "primary library (slot 1), " + file;
  }
  return file;
}

}  // namespace zyn
