// fuzz_hkdf.cc - ZYN_HKDF, ZYN_HKDF_Extract and ZYN_HKDF_Expand on arbitrary
// digests, salts, key material, info texts, pseudorandom keys and output
// lengths, over handles attached to the secondary and the primary core
// library.
//
// Input: the handle and digest selector, flags, the output length (2 bytes,
// or 4 with flag 1), then three length-prefixed byte strings (salt or PRK,
// key material, info; each prefix 2 bytes). Output buffers have exactly the
// length asked for. Every result is checked against RFC 5869 computed here
// with OpenSSL's one-shot HMAC: the same bytes when the output fits 255
// blocks, null when it does not, when the digest is no fixed-size hash or
// when the output buffer is null.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../attached_handle.h"
#include "../input_reader.h"
#include "jvop/zyn.h"

namespace {

using fuzz_input::attached_handle;
using fuzz_input::Reader;
using fuzz_input::require;

const char *const kDigests[] = {"SHA1",     "SHA224",      "SHA256",   "SHA384",
                                "SHA512",   "SHA3-256",    "SHA3-512", "SHA512-256",
                                "SHAKE128", "BLAKE2B-512", "MD5",      "no such digest"};
constexpr size_t kDigestCount = sizeof kDigests / sizeof kDigests[0];

const uint8_t *ptr(const std::vector<uint8_t> &v) {
  static const uint8_t kNothing[1] = {0};
  return v.empty() ? kNothing : v.data();
}

// hmac is HMAC(key, data) by OpenSSL; false when OpenSSL refuses the digest.
bool hmac(const EVP_MD *md, const std::vector<uint8_t> &key, const std::vector<uint8_t> &data,
          std::vector<uint8_t> *out) {
  unsigned char buf[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (HMAC(md, ptr(key), static_cast<int>(key.size()), ptr(data), data.size(), buf, &len) ==
      nullptr)
    return false;
  out->assign(buf, buf + len);
  return true;
}

// expand is RFC 5869's HKDF-Expand; false when the output needs more than
// 255 blocks or HMAC refuses the digest.
bool expand(const EVP_MD *md, const std::vector<uint8_t> &prk, const std::vector<uint8_t> &info,
            uint32_t length, std::vector<uint8_t> *out) {
  const size_t h = static_cast<size_t>(EVP_MD_get_size(md));
  if ((length + h - 1) / h > 255) return false;
  std::vector<uint8_t> t, okm;
  for (uint32_t i = 1; okm.size() < length; ++i) {
    std::vector<uint8_t> in = t;
    in.insert(in.end(), info.begin(), info.end());
    in.push_back(static_cast<uint8_t>(i));
    if (!hmac(md, prk, in, &t)) return false;
    okm.insert(okm.end(), t.begin(), t.end());
  }
  okm.resize(length);
  *out = okm;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Reader in{data, size};
  const uint8_t sel = in.byte();
  const uint8_t flags = in.byte();
  uint32_t out_len = in.byte();
  out_len |= uint32_t{in.byte()} << 8;
  if (flags & 1) out_len |= uint32_t{in.byte()} << 16 | uint32_t{in.byte()} << 24;
  const std::vector<uint8_t> salt = in.bytes();  // the PRK for Expand alone
  const std::vector<uint8_t> ikm = in.bytes();
  const std::vector<uint8_t> info = in.bytes();

  ZYN_HANDLE *h = attached_handle((sel & 0x80) != 0);
  const char *name = kDigests[(sel & 0x7F) % kDigestCount];
  const EVP_MD *digest = ZYN_EVP_get_digestbyname(h, name);
  const EVP_MD *oracle_md = EVP_get_digestbyname(name);
  const int md_size = oracle_md != nullptr ? EVP_MD_get_size(oracle_md) : 0;
  // A digest HKDF can use: a fixed-size hash of 1 ... 64 bytes that HMAC takes.
  std::vector<uint8_t> probe;
  const bool usable = digest != nullptr && oracle_md != nullptr && md_size >= 1 && md_size <= 64 &&
                      (EVP_MD_get_flags(oracle_md) & EVP_MD_FLAG_XOF) == 0 &&
                      hmac(oracle_md, {}, {}, &probe);

  // The output buffer has exactly out_len bytes; a length beyond 255 blocks
  // of any digest gets a small buffer, which must stay untouched.
  const bool fits = out_len <= 255u * 64u;
  const bool null_out = (flags & 2) != 0;
  std::vector<uint8_t> out(fits ? (out_len > 0 ? out_len : 1) : 16, 0xEE);
  const std::vector<uint8_t> untouched = out;
  uint8_t *outp = null_out ? nullptr : out.data();

  std::vector<uint8_t> want;
  bool ok = false;
  const int op = (flags >> 2) & 3;
  if (op == 0 || op == 3) {
    // The one-shot: Extract then Expand.
    std::vector<uint8_t> prk;
    ok = usable && !null_out && hmac(oracle_md, salt, ikm, &prk) &&
         expand(oracle_md, prk, info, out_len, &want);
    unsigned char *r = ZYN_HKDF(h, digest, ptr(salt), salt.size(), ptr(ikm), ikm.size(), ptr(info),
                                info.size(), outp, out_len);
    require((r != nullptr) == ok);
    if (ok) {
      require(r == out.data());
      require(out_len == 0 || std::memcmp(out.data(), want.data(), out_len) == 0);
    } else if (!fits || out_len == 0) {
      require(out == untouched);
    }
  } else if (op == 1) {
    std::vector<uint8_t> prk_want;
    ok = usable && hmac(oracle_md, salt, ikm, &prk_want);
    unsigned char prk[64];
    std::memset(prk, 0xEE, sizeof prk);
    uint32_t prk_len = 0xFFFFFFFFu;
    unsigned char *r = ZYN_HKDF_Extract(h, digest, ptr(salt), salt.size(), ptr(ikm), ikm.size(),
                                        prk, &prk_len);
    require((r != nullptr) == ok);
    if (ok) {
      require(r == prk && prk_len == prk_want.size());
      require(std::memcmp(prk, prk_want.data(), prk_len) == 0);
    } else {
      require(prk_len == 0xFFFFFFFFu);
    }
  } else {
    // Expand alone, with the first string as an arbitrary PRK.
    ok = usable && !null_out && expand(oracle_md, salt, info, out_len, &want);
    unsigned char *r = ZYN_HKDF_Expand(h, digest, ptr(salt), salt.size(), ptr(info), info.size(),
                                       outp, out_len);
    require((r != nullptr) == ok);
    if (ok) {
      require(r == out.data());
      require(out_len == 0 || std::memcmp(out.data(), want.data(), out_len) == 0);
    } else if (!fits || out_len == 0) {
      require(out == untouched);
    }
  }
  return 0;
}
