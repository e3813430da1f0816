// aead.cc - AES-GCM in one context, GHASH, and one-shot AES-CCM.
//
// AES_GCM_CTX (SP 800-38D) keeps a key, the IV of the next message and the
// state of the message in progress. A message runs IV -> AAD -> data ->
// final; its IV is used once: after a message has started, the next message
// needs a new IV (AES_GCM_Init with a null key, or AES_GCM_GenerateIV_NIST),
// so a context never encrypts twice under one IV.
#include <openssl/rand.h>

#include <climits>
#include <cstring>
#include <new>

#include "core/core.h"

namespace {

constexpr int kGcmBlock = 16;
constexpr int kMaxIvLen = 128;     // the longest IV the OpenSSL GCM cipher takes
constexpr int kFixedFieldLen = 4;  // SP 800-38D 8.2.1: 32-bit fixed field
constexpr int kNistIvLen = 12;     // ... followed by a 64-bit invocation field
static_assert(kNistIvLen == kFixedFieldLen + 8);

// SP 800-38D 5.2.1.2: tag lengths 128, 120, 112, 104, 96 bits, and 64 or 32
// for the applications of its Appendix C.
bool gcm_tag_length_ok(int len) { return len == 4 || len == 8 || (len >= 12 && len <= 16); }

// Maps a key length in bytes to its GCM cipher. Null for any other length is what AES_GCM_Init
// turns into a bad-argument error, so a length of 128 (bits by mistake) is refused before the
// context's current key is touched.
const EVP_CIPHER *aes_gcm(int keylen) {
  switch (keylen) {
    case 16: return EVP_aes_128_gcm();
    case 24: return EVP_aes_192_gcm();
    case 32: return EVP_aes_256_gcm();
    default: return nullptr;
  }
}

// The null result for an unknown length doubles as the key-length check in ccm_args_ok, which is
// why ccm_run can pass the result on without testing it.
const EVP_CIPHER *aes_ccm(int keylen) {
  switch (keylen) {
    case 16: return EVP_aes_128_ccm();
    case 24: return EVP_aes_192_ccm();
    case 32: return EVP_aes_256_ccm();
    default: return nullptr;
  }
}

// Returns 0 so that a caller can queue the error and report failure in one return statement.
int fail(int reason, const char *detail) {
  core::raise_error(reason, detail);
  return 0;
}

}  // namespace

// State of one GCM context. The gate for starting a message is key_set together with iv_ready;
// phase then tells whether later calls join that message or have to start another.
struct zyn_aes_gcm_ctx_st {
  // kAad covers a started message that has had no data yet, even if it has no AAD either. kData
  // closes the AAD. kIdle and kDone both send the next call to start_message, which refuses unless
  // a fresh IV is pending.
  enum class Phase { kIdle, kAad, kData, kDone };

  EVP_CIPHER_CTX *evp = nullptr;
  bool key_set = false;
  // The pending IV is kept here because the cipher receives it when the message starts, along with
  // the direction, which is not known at AES_GCM_Init.
  unsigned char iv[kMaxIvLen] = {};
  int ivlen = 0;
  bool iv_ready = false;
  Phase phase = Phase::kIdle;
  int encrypting = 1;
  // Applies to the tag written by AES_GCM_EncryptFinal and caps tag requests through ctrl;
  // decryption takes its length from the AES_GCM_DecryptFinal argument instead. AES_GCM_Init
  // leaves it as set.
  int taglen = kGcmBlock;
  unsigned char tag[kGcmBlock] = {};
  bool tag_ready = false;
  unsigned char fixed[kFixedFieldLen] = {};
  bool fixed_set = false;
  // The value the next deterministic IV will carry. A wrap to 0 looks the same as a fresh start,
  // so exhausted records it separately.
  uint64_t invocation = 0;
  bool exhausted = false;
};

namespace impl {
namespace {

// start_message installs the pending IV and the direction of a new message.
bool start_message(AES_GCM_CTX *ctx, int enc) {
  if (!ctx->key_set || !ctx->iv_ready) {
    core::raise_error(core::kReasonWrongState, "AES-GCM message needs a key and a fresh IV");
    return false;
  }
  // Cleared before the cipher is touched, so an IV is spent even when the setup below fails.
  ctx->iv_ready = false;  // one message per IV
  ctx->tag_ready = false;
  // The length has to be set before the IV is passed, since it tells the cipher how many bytes of
  // ctx->iv to read. Cipher and key stay null to keep the installed ones. The key was installed
  // with the encrypt direction, which also serves decryption because GCM runs AES forward in both.
  if (EVP_CIPHER_CTX_ctrl(ctx->evp, EVP_CTRL_AEAD_SET_IVLEN, ctx->ivlen, nullptr) != 1 ||
      EVP_CipherInit_ex(ctx->evp, nullptr, nullptr, nullptr, ctx->iv, enc) != 1) {
    ctx->phase = AES_GCM_CTX::Phase::kDone;
    return false;
  }
  ctx->phase = AES_GCM_CTX::Phase::kAad;
  ctx->encrypting = enc;
  return true;
}

// Joins the message in progress or starts one, so there is no separate start call. A direction
// change is refused without altering the phase, and the message can still be continued in its own
// direction.
bool in_message(AES_GCM_CTX *ctx, int enc) {
  if (ctx->phase == AES_GCM_CTX::Phase::kAad || ctx->phase == AES_GCM_CTX::Phase::kData) {
    if (ctx->encrypting != enc) {
      core::raise_error(core::kReasonWrongState, "AES-GCM direction changed within a message");
      return false;
    }
    return true;
  }
  return start_message(ctx, enc);
}

// Shared body of both update entries. One call may carry AAD, data or both, with the AAD processed
// first; a call with neither still starts a message and uses up the IV. AAD may be split over
// several calls as long as no data has been processed.
int gcm_update(AES_GCM_CTX *ctx, int enc, const unsigned char *aad, int aadlen,
               const unsigned char *in, int inlen, unsigned char *out, int *outlen) {
  // Zeroed ahead of the checks so that each failure path reports no output.
  if (outlen != nullptr) *outlen = 0;
  if (ctx == nullptr || aadlen < 0 || inlen < 0 || (aadlen > 0 && aad == nullptr) ||
      (inlen > 0 && (in == nullptr || out == nullptr))) {
    return fail(core::kReasonBadArgument, "AES-GCM update");
  }
  if (!in_message(ctx, enc)) return 0;
  int len = 0;
  if (aadlen > 0) {
    // Refused before the cipher sees anything, so the phase stays kData and the message can go on
    // with more data.
    if (ctx->phase == AES_GCM_CTX::Phase::kData) {
      return fail(core::kReasonWrongState, "AES-GCM AAD after data");
    }
    // A null output pointer is how EVP is told that the input is AAD.
    if (EVP_CipherUpdate(ctx->evp, nullptr, &len, aad, aadlen) != 1) {
      // After a cipher error the message is abandoned: with the phase at kDone and the IV spent,
      // further calls fail until a new IV is set.
      ctx->phase = AES_GCM_CTX::Phase::kDone;
      return 0;
    }
  }
  if (inlen > 0) {
    if (EVP_CipherUpdate(ctx->evp, out, &len, in, inlen) != 1) {
      ctx->phase = AES_GCM_CTX::Phase::kDone;
      return 0;
    }
    ctx->phase = AES_GCM_CTX::Phase::kData;
    if (outlen != nullptr) *outlen = len;
  }
  return 1;
}

}  // namespace

AES_GCM_CTX *AES_GCM_CTX_new() {
  // Zeroed storage followed by placement new, which applies the member defaults that are not zero,
  // such as encrypting = 1 and taglen = 16.
  auto *ctx = static_cast<AES_GCM_CTX *>(OPENSSL_zalloc(sizeof(AES_GCM_CTX)));
  if (ctx == nullptr) return nullptr;
  new (ctx) AES_GCM_CTX();
  ctx->evp = EVP_CIPHER_CTX_new();
  if (ctx->evp == nullptr) {
    OPENSSL_free(ctx);
    return nullptr;
  }
  return ctx;
}

void AES_GCM_CTX_free(AES_GCM_CTX *ctx) {
  if (ctx == nullptr) return;
  ::EVP_CIPHER_CTX_free(ctx->evp);
  // Wipes the whole structure before release, since it holds the IV, the fixed field and the last
  // tag. The EVP context has to be freed first because its pointer is stored in here.
  OPENSSL_clear_free(ctx, sizeof *ctx);
}

int AES_GCM_CTX_ctrl(AES_GCM_CTX *ctx, int type, int arg, void *ptr) {
  if (ctx == nullptr) return fail(core::kReasonBadArgument, "AES-GCM ctrl");
  switch (type) {
    case ZYN_AES_GCM_CTRL_SET_TAGLEN:
      if (!gcm_tag_length_ok(arg)) return fail(core::kReasonBadArgument, "AES-GCM tag length");
      ctx->taglen = arg;
      return 1;
    case ZYN_AES_GCM_CTRL_SET_IV_FIXED:
      if (ptr == nullptr || arg != kFixedFieldLen) {
        return fail(core::kReasonBadArgument, "AES-GCM fixed field");
      }
      std::memcpy(ctx->fixed, ptr, kFixedFieldLen);
      ctx->fixed_set = true;
      return 1;
    case ZYN_AES_GCM_CTRL_GET_TAG:
      // A request may be shorter than taglen and then gets the leading bytes: with taglen 16,
      // asking for 12 copies the first 12.
      if (ptr == nullptr || arg < 1 || arg > ctx->taglen) {
        return fail(core::kReasonBadArgument, "AES-GCM tag request");
      }
      // tag_ready is set by a successful AES_GCM_EncryptFinal and dropped when the next message
      // starts or AES_GCM_Init succeeds in resetting the state, so the tag can be fetched
      // repeatedly in between.
      if (!ctx->tag_ready) return fail(core::kReasonWrongState, "AES-GCM no tag yet");
      std::memcpy(ptr, ctx->tag, static_cast<size_t>(arg));
      return 1;
    default: return fail(core::kReasonBadArgument, "AES-GCM ctrl type");
  }
}

// Key and IV can be given together or in separate calls. A null key keeps the installed key and
// its invocation counter; a null iv leaves no IV pending, so one must follow from here or from
// AES_GCM_GenerateIV_NIST before a message can start.
int AES_GCM_Init(AES_GCM_CTX *ctx, const unsigned char *key, int keylen, const unsigned char *iv,
                 int ivlen) {
  if (ctx == nullptr || (iv != nullptr && (ivlen < 1 || ivlen > kMaxIvLen))) {
    return fail(core::kReasonBadArgument, "AES-GCM init");
  }
  if (key != nullptr) {
    const EVP_CIPHER *cipher = aes_gcm(keylen);
    if (cipher == nullptr) return fail(core::kReasonBadArgument, "AES-GCM key length");
    // Dropped first so that a failed key setup does not leave the context marked as keyed.
    ctx->key_set = false;
    if (EVP_CipherInit_ex(ctx->evp, cipher, nullptr, nullptr, nullptr, 1) != 1 ||
        EVP_CipherInit_ex(ctx->evp, nullptr, nullptr, key, nullptr, 1) != 1) {
      return 0;
    }
    ctx->key_set = true;
    // A new key starts a new sequence of deterministic IVs (SP 800-38D 8.2.1).
    ctx->invocation = 0;
    ctx->exhausted = false;
  } else if (!ctx->key_set) {
    return fail(core::kReasonWrongState, "AES-GCM init without key");
  }
  ctx->phase = AES_GCM_CTX::Phase::kIdle;
  ctx->tag_ready = false;
  ctx->iv_ready = false;
  if (iv != nullptr) {
    std::memcpy(ctx->iv, iv, static_cast<size_t>(ivlen));
    ctx->ivlen = ivlen;
    ctx->iv_ready = true;
  }
  return 1;
}

int AES_GCM_EncryptUpdate(AES_GCM_CTX *ctx, const unsigned char *aad, int aadlen,
                          const unsigned char *in, int inlen, unsigned char *out, int *outlen) {
  return gcm_update(ctx, 1, aad, aadlen, in, inlen, out, outlen);
}

int AES_GCM_DecryptUpdate(AES_GCM_CTX *ctx, const unsigned char *aad, int aadlen,
                          const unsigned char *in, int inlen, unsigned char *out, int *outlen) {
  return gcm_update(ctx, 0, aad, aadlen, in, inlen, out, outlen);
}

// GCM output is as long as its input and is delivered by the updates, so out is unused and outlen
// is 0. Called without any update, this starts and finishes an empty message and yields its tag.
int AES_GCM_EncryptFinal(AES_GCM_CTX *ctx, unsigned char * /*out*/, int *outlen,
                         unsigned char *tag) {
  if (outlen != nullptr) *outlen = 0;
  if (ctx == nullptr) return fail(core::kReasonBadArgument, "AES-GCM final");
  if (!in_message(ctx, 1)) return 0;
  ctx->phase = AES_GCM_CTX::Phase::kDone;
  unsigned char rest[kGcmBlock];
  int len = 0;
  if (EVP_CipherFinal_ex(ctx->evp, rest, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx->evp, EVP_CTRL_AEAD_GET_TAG, kGcmBlock, ctx->tag) != 1) {
    return 0;
  }
  ctx->tag_ready = true;
  // The caller's buffer needs room for taglen bytes, 16 unless changed through ctrl.
  if (tag != nullptr) std::memcpy(tag, ctx->tag, static_cast<size_t>(ctx->taglen));
  return 1;
}

// Plaintext from AES_GCM_DecryptUpdate was written before the tag could be checked, so callers
// must hold it back until this returns 1.
int AES_GCM_DecryptFinal(AES_GCM_CTX *ctx, unsigned char * /*out*/, int *outlen,
                         const unsigned char *tag, int taglen) {
  if (outlen != nullptr) *outlen = 0;
  if (ctx == nullptr || tag == nullptr || !gcm_tag_length_ok(taglen)) {
    return fail(core::kReasonBadArgument, "AES-GCM final");
  }
  if (!in_message(ctx, 0)) return 0;
  ctx->phase = AES_GCM_CTX::Phase::kDone;
  unsigned char expected[kGcmBlock];
  std::memcpy(expected, tag, static_cast<size_t>(taglen));
  unsigned char rest[kGcmBlock];
  int len = 0;
  // The expected tag has to be in place before the final call, which does the comparison.
  if (EVP_CIPHER_CTX_ctrl(ctx->evp, EVP_CTRL_AEAD_SET_TAG, taglen, expected) != 1) return 0;
  if (EVP_CipherFinal_ex(ctx->evp, rest, &len) != 1) {
    return fail(core::kReasonAuthFailed, "AES-GCM tag mismatch");
  }
  return 1;
}

int AES_GCM_GenerateIV(unsigned char *iv, int ivlen) {
  // SP 800-38D 8.2.2: an RBG-based IV needs a random field of at least 96 bits.
  if (iv == nullptr || ivlen < kNistIvLen) return fail(core::kReasonBadArgument, "AES-GCM IV");
  // The IV goes to the caller alone; it takes effect when passed to AES_GCM_Init. Both failure
  // values of RAND_bytes, 0 and -1, become 0.
  return RAND_bytes(iv, ivlen) == 1 ? 1 : 0;
}

// Writes the next deterministic IV to iv and makes it the pending IV, so no AES_GCM_Init call is
// needed between messages under one key.
int AES_GCM_GenerateIV_NIST(AES_GCM_CTX *ctx, unsigned char *iv, int ivlen) {
  if (ctx == nullptr || iv == nullptr || ivlen != kNistIvLen) {
    return fail(core::kReasonBadArgument, "AES-GCM deterministic IV");
  }
  if (!ctx->fixed_set) return fail(core::kReasonWrongState, "AES-GCM fixed field not set");
  if (ctx->exhausted) return fail(core::kReasonIvExhausted, nullptr);
  // SP 800-38D 8.2.1: IV = fixed field || invocation field (big-endian).
  unsigned char next[kNistIvLen];
  std::memcpy(next, ctx->fixed, kFixedFieldLen);
  for (int i = 0; i < 8; ++i) {
    // Most significant byte first: for invocation 258 (0x0102), i = 6 shifts by 8 and gives 1, i =
    // 7 shifts by 0 and gives 2, and the earlier bytes are 0.
    next[kFixedFieldLen + i] = static_cast<unsigned char>(ctx->invocation >> (56 - 8 * i));
  }
  ctx->invocation += 1;
  // The value 2^64 - 1 is still handed out by this call; the next one is refused until a new key
  // resets the counter.
  if (ctx->invocation == 0) ctx->exhausted = true;  // all 2^64 values used
  std::memcpy(iv, next, sizeof next);
  // The IV is also the context's IV for its next message.
  std::memcpy(ctx->iv, next, sizeof next);
  ctx->ivlen = kNistIvLen;
  ctx->iv_ready = true;
  // Abandons any message in progress, so the next update or final starts a new one with this IV.
  ctx->phase = AES_GCM_CTX::Phase::kIdle;
  return 1;
}

namespace {

// A 16-byte block as two big-endian words: hi holds bytes 0 to 7, and its top bit is bit 0 in
// GCM's numbering.
struct Block {
  uint64_t hi, lo;
};

Block load(const unsigned char *p) {
  Block b{0, 0};
  for (int i = 0; i < 8; ++i) b.hi = (b.hi << 8) | p[i];
  for (int i = 8; i < 16; ++i) b.lo = (b.lo << 8) | p[i];
  return b;
}

void store(Block b, unsigned char *p) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(b.hi >> (56 - 8 * i));
  for (int i = 0; i < 8; ++i) p[8 + i] = static_cast<unsigned char>(b.lo >> (56 - 8 * i));
}

// gf_mul is the product in GF(2^128) of SP 800-38D 6.3 (Algorithm 1), bit 0
// being the most significant bit of the first byte. No branch or index
// depends on the operands.
Block gf_mul(Block x, Block y) {
  Block z{0, 0};
  Block v = y;
  for (int i = 0; i < 128; ++i) {
    const uint64_t word = i < 64 ? x.hi : x.lo;
    // For i = 0 this reads the top bit of x.hi, and for i = 64 the top bit of x.lo, following
    // GCM's bit order.
    const uint64_t bit = (word >> (63 - (i & 63))) & 1;
    // Turns the bit into a mask, 0 or all ones, so v is added to z without a branch. With x.hi =
    // 0x8000000000000000 and x.lo = 0, only the first round adds and the product is y.
    const uint64_t take = 0 - bit;
    z.hi ^= v.hi & take;
    z.lo ^= v.lo & take;
    // Has to be read before the shift, which drops this bit. The shift multiplies v by the field's
    // x, and a dropped 1 is folded back in through R.
    const uint64_t carry = 0 - (v.lo & 1);
    // lo is shifted before hi because it takes over the lowest bit of the old hi.
    v.lo = (v.lo >> 1) | (v.hi << 63);
    v.hi = (v.hi >> 1) ^ (0xE100000000000000ULL & carry);  // R = 11100001 || 0^120
  }
  return z;
}

}  // namespace

// Hashes only what it is given: the GCM length block is the caller's to append. A result can be
// passed back as xi to continue, provided the earlier input was a multiple of 16 bytes, since
// padding is applied at the end of each call.
void GHASH(const unsigned char *h, const unsigned char *xi, const unsigned char *in, size_t inlen,
           unsigned char *out) {
  // SP 800-38D 6.4: Y_i = (Y_{i-1} xor X_i) * H, from Y_0 = xi (or zero). A
  // final partial block is padded with zero bits, as GCM pads A and C.
  if (h == nullptr || out == nullptr || (in == nullptr && inlen > 0)) {
    core::raise_error(core::kReasonBadArgument, "GHASH");
    return;
  }
  const Block hb = load(h);
  Block y = xi != nullptr ? load(xi) : Block{0, 0};
  for (size_t off = 0; off < inlen; off += kGcmBlock) {
    unsigned char blk[kGcmBlock] = {};
    // For inlen 40 the blocks take 16, 16 and 8 bytes, the last followed by 8 zeros. With inlen 0
    // the loop is skipped and out receives xi, or zeros.
    const size_t take = inlen - off < kGcmBlock ? inlen - off : kGcmBlock;
    std::memcpy(blk, in + off, take);
    const Block x = load(blk);
    y = gf_mul(Block{y.hi ^ x.hi, y.lo ^ x.lo}, hb);
  }
  // Written after all input has been read, so out may be the same buffer as xi.
  store(y, out);
}

namespace {

// SP 800-38C A.1: Tlen in {32, 48, ..., 128} bits, nonce of 7 ... 13 bytes.
bool ccm_args_ok(const unsigned char *key, int keylen, const unsigned char *nonce, int noncelen,
                 const unsigned char *aad, size_t aadlen, const unsigned char *in, size_t inlen,
                 const unsigned char *out, const unsigned char *tag, int taglen) {
  // The INT_MAX limits at the end protect the casts to int in ccm_run, as EVP takes its lengths as
  // int.
  return key != nullptr && aes_ccm(keylen) != nullptr && nonce != nullptr && noncelen >= 7 &&
         noncelen <= 13 && tag != nullptr && taglen >= 4 && taglen <= 16 && taglen % 2 == 0 &&
         (aadlen == 0 || aad != nullptr) && (inlen == 0 || (in != nullptr && out != nullptr)) &&
         aadlen <= INT_MAX && inlen <= INT_MAX;
}

// Common path of both directions; the arguments must have passed ccm_args_ok. Encryption uses
// tag_out and decryption tag_in, the other being null.
int ccm_run(bool enc, const unsigned char *key, int keylen, const unsigned char *nonce,
            int noncelen, const unsigned char *aad, size_t aadlen, const unsigned char *in,
            size_t inlen, unsigned char *out, unsigned char *tag_out, const unsigned char *tag_in,
            int taglen) {
  EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
  if (c == nullptr) return 0;
  unsigned char expected[16] = {};
  if (!enc) std::memcpy(expected, tag_in, static_cast<size_t>(taglen));
  // Stands in for the buffers of an empty payload, because null pointers in EVP_CipherUpdate
  // select other CCM steps: a null output means AAD or the length declaration.
  unsigned char empty[1] = {0};
  int len = 0;
  // The order matters. CCM encodes nonce, tag length and payload length in its first block, so
  // both sizes are set before key and nonce, and the total payload length is declared before any
  // AAD. Encryption passes a null tag to set just the length.
  bool ok = EVP_CipherInit_ex(c, aes_ccm(keylen), nullptr, nullptr, nullptr, enc) == 1 &&
            EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_SET_IVLEN, noncelen, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_SET_TAG, taglen, enc ? nullptr : expected) == 1 &&
            EVP_CipherInit_ex(c, nullptr, nullptr, key, nonce, enc) == 1 &&
            EVP_CipherUpdate(c, nullptr, &len, nullptr, static_cast<int>(inlen)) == 1;
  if (ok && aadlen > 0) {
    ok = EVP_CipherUpdate(c, nullptr, &len, aad, static_cast<int>(aadlen)) == 1;
  }
  // Starts true so that a setup failure is not reported as a tag mismatch.
  bool auth = true;
  if (ok) {
    // CCM authenticates and en/decrypts the whole payload in this one call;
    // an empty payload still runs it to produce or check the tag.
    const int r = EVP_CipherUpdate(c, inlen > 0 ? out : empty, &len, inlen > 0 ? in : empty,
                                   static_cast<int>(inlen));
    if (enc) {
      ok = r == 1;
    } else {
      auth = r > 0;
      ok = auth;
    }
  }
  // Decryption skips this step, as its tag was already checked by the payload call.
  if (ok && enc) {
    ok = EVP_CipherFinal_ex(c, empty, &len) == 1 &&
         EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_GET_TAG, taglen, tag_out) == 1;
  }
  ::EVP_CIPHER_CTX_free(c);
  // A failed call leaves zeros in out instead of partial or unauthenticated output.
  if (!ok && inlen > 0) OPENSSL_cleanse(out, inlen);
  if (!auth) core::raise_error(core::kReasonAuthFailed, "AES-CCM tag mismatch");
  return ok ? 1 : 0;
}

}  // namespace

int AES_CCM_Encrypt(const unsigned char *key, int keylen, const unsigned char *nonce, int noncelen,
                    const unsigned char *aad, size_t aadlen, const unsigned char *in, size_t inlen,
                    unsigned char *out, unsigned char *tag, int taglen) {
  if (!ccm_args_ok(key, keylen, nonce, noncelen, aad, aadlen, in, inlen, out, tag, taglen)) {
    return fail(core::kReasonBadArgument, "AES-CCM");
  }
  return ccm_run(true, key, keylen, nonce, noncelen, aad, aadlen, in, inlen, out, tag, nullptr,
                 taglen);
}

int AES_CCM_Decrypt(const unsigned char *key, int keylen, const unsigned char *nonce, int noncelen,
                    const unsigned char *aad, size_t aadlen, const unsigned char *in, size_t inlen,
                    unsigned char *out, const unsigned char *tag, int taglen) {
  if (!ccm_args_ok(key, keylen, nonce, noncelen, aad, aadlen, in, inlen, out, tag, taglen)) {
    return fail(core::kReasonBadArgument, "AES-CCM");
  }
  return ccm_run(false, key, keylen, nonce, noncelen, aad, aadlen, in, inlen, out, nullptr, tag,
                 taglen);
}

}  // namespace impl
