// hkdf.cc - HKDF (RFC 5869) composed from the handle's keyed-hash operations.
//
// The three calls use the exported HMAC operations on the caller's handle, so
// they run on whichever core library the handle has bound. A keyed-hash call
// fails when it returns 0; anything else, the -2 of a missing entry included,
// counts as success, as it does for every host of those operations.
#include <climits>
#include <cstring>

#include "common/export.h"
#include "common/secure_wipe.h"
#include "jvop/zyn.h"

namespace {

constexpr int kMaxHashLen = 64;
constexpr uint32_t kMaxBlocks = 255;

// fits_key_len tells whether a key length can be handed to the keyed-hash
// Init, whose length is an int; a longer one would be cut to a different key.
bool fits_key_len(size_t len) { return len <= static_cast<size_t>(INT_MAX); }

// hash_len returns the digest size when it fits the fixed buffers (1 ... 64
// bytes), else 0. A larger or zero size would overrun or divide by zero.
int hash_len(ZYN_HANDLE *h, const EVP_MD *digest) {
  int len = ZYN_EVP_MD_size(h, digest);
  return (len >= 1 && len <= kMaxHashLen) ? len : 0;
}

}  // namespace

extern "C" JVOP_EXPORT unsigned char *ZYN_HKDF_Extract(ZYN_HANDLE *h, const EVP_MD *digest,
                                                       const unsigned char *salt, size_t salt_len,
                                                       const unsigned char *ikm, size_t ikm_len,
                                                       unsigned char *prk, uint32_t *prk_len) {
  if (!fits_key_len(salt_len) || hash_len(h, digest) == 0) return nullptr;
  HMAC_CTX *ctx = ZYN_HMAC_CTX_new(h);
  if (ctx == nullptr) return nullptr;
  unsigned int out_len = 0;
  bool ok = ZYN_HMAC_Init(h, ctx, salt, static_cast<int>(salt_len), digest) != 0 &&
            ZYN_HMAC_Update(h, ctx, ikm, ikm_len) != 0 &&
            ZYN_HMAC_Final(h, ctx, prk, &out_len) != 0;
  ZYN_HMAC_CTX_free(h, ctx);
  if (!ok) return nullptr;
  if (prk_len != nullptr) *prk_len = out_len;
  return prk;
}

extern "C" JVOP_EXPORT unsigned char *ZYN_HKDF_Expand(ZYN_HANDLE *h, const EVP_MD *digest,
                                                      const unsigned char *prk, size_t prk_len,
                                                      const unsigned char *info, size_t info_len,
                                                      unsigned char *out, uint32_t out_len) {
  const int hlen = hash_len(h, digest);
  if (hlen == 0) return nullptr;
  const uint32_t hl = static_cast<uint32_t>(hlen);
  const uint32_t n = out_len / hl + (out_len % hl != 0 ? 1 : 0);
  if (n > kMaxBlocks) return nullptr;
  if (out == nullptr || !fits_key_len(prk_len)) return nullptr;
  HMAC_CTX *ctx = ZYN_HMAC_CTX_new(h);
  if (ctx == nullptr) return nullptr;
  if (ZYN_HMAC_Init(h, ctx, prk, static_cast<int>(prk_len), digest) == 0) {
    ZYN_HMAC_CTX_free(h, ctx);
    return nullptr;
  }
  // The counter byte and the block buffer T share one object so that one
  // wipe clears both. Nothing relies on the counter sitting before T: the
  // hash input order T(i-1) | info | i of RFC 5869 comes from the three
  // separate updates below.
  struct {
    unsigned char counter;
    unsigned char t[kMaxHashLen];
  } blk{};
  uint32_t done = 0;
  bool ok = true;
  for (uint32_t i = 1; i <= n && ok; ++i) {
    blk.counter = static_cast<unsigned char>(i);
    if (i > 1) {
      ok = ZYN_HMAC_Init(h, ctx, nullptr, 0, nullptr) != 0 &&
           ZYN_HMAC_Update(h, ctx, blk.t, hl) != 0;
    }
    ok = ok && ZYN_HMAC_Update(h, ctx, info, info_len) != 0 &&
         ZYN_HMAC_Update(h, ctx, &blk.counter, 1) != 0 &&
         ZYN_HMAC_Final(h, ctx, blk.t, nullptr) != 0;
    if (ok) {
      const uint32_t take = (out_len - done < hl) ? out_len - done : hl;
      std::memcpy(out + done, blk.t, take);
      done += take;
    }
  }
  ZYN_HMAC_CTX_free(h, ctx);
  jvop::secure_wipe(&blk, sizeof blk);
  return ok ? out : nullptr;
}

extern "C" JVOP_EXPORT unsigned char *ZYN_HKDF(ZYN_HANDLE *h, const EVP_MD *digest,
                                               const unsigned char *salt, size_t salt_len,
                                               const unsigned char *ikm, size_t ikm_len,
                                               const unsigned char *info, size_t info_len,
                                               unsigned char *out, uint32_t out_len) {
  unsigned char prk[kMaxHashLen];
  uint32_t prk_len = 0;
  unsigned char *result = nullptr;
  if (ZYN_HKDF_Extract(h, digest, salt, salt_len, ikm, ikm_len, prk, &prk_len) != nullptr) {
    result = ZYN_HKDF_Expand(h, digest, prk, prk_len, info, info_len, out, out_len);
  }
  jvop::secure_wipe(prk, sizeof prk);
  return result;
}
