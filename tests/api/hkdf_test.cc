// hkdf_test.cc - ZYN_HKDF_Extract, ZYN_HKDF_Expand and ZYN_HKDF through the
// shim, over a fake core whose keyed-hash words run OpenSSL's HMAC.
//
// The fake logs every keyed-hash call and can make the n-th Init/Update/Final
// answer a chosen value, so the tests see exactly which calls the composition
// makes and what it does when one of them fails.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <pthread.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/handle.h"
#include "hex.h"
#include "scratch_stack.h"
#include "jvop/core_abi.h"
#include "jvop/zyn.h"

namespace {

using Bytes = std::vector<unsigned char>;
using test_common::from_hex;

Bytes range(int first, int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) out.push_back(static_cast<unsigned char>(first + i));
  return out;
}

enum class Op { kMdSize, kNew, kInit, kUpdate, kFinal, kFree };

struct Event {
  Op op;
  const void *ptr = nullptr;  // key, data or output buffer
  std::size_t len = 0;        // key or data length; Final: 1 when a length was asked for
  Bytes data;                 // copy of the key or data
  const EVP_MD *md = nullptr;
};

// The fake core's state: the log, and the n-th keyed-hash call (Init, Update
// or Final, counted from 1) that answers `answer_at_n` instead of the real
// result. An answer of 0 is a failure and the work is not done; any other
// answer is returned after doing the work.
struct FakeHmac {
  std::vector<Event> log;
  int keyed_calls = 0;
  int fail_at = 0;
  int answer_at_n = 0;
  std::optional<int> md_size;  // unset: the digest's real size
  bool new_fails = false;

  int count(Op op) const {
    int n = 0;
    for (const Event &e : log) n += e.op == op;
    return n;
  }
  // keyed returns true when this keyed-hash call is the one to answer.
  bool keyed() { return ++keyed_calls == fail_at; }
};

FakeHmac *g_fake = nullptr;

const EVP_MD *f_get_digestbyname(const char *name) { return EVP_get_digestbyname(name); }

int f_md_size(const EVP_MD *md) {
  g_fake->log.push_back({Op::kMdSize, nullptr, 0, {}, md});
  return g_fake->md_size ? *g_fake->md_size : EVP_MD_get_size(md);
}

HMAC_CTX *f_new() {
  g_fake->log.push_back({Op::kNew, nullptr, 0, {}, nullptr});
  return g_fake->new_fails ? nullptr : HMAC_CTX_new();
}

void f_free(HMAC_CTX *ctx) {
  g_fake->log.push_back({Op::kFree, ctx, 0, {}, nullptr});
  HMAC_CTX_free(ctx);
}

int f_init(HMAC_CTX *ctx, const void *key, int len, const EVP_MD *md) {
  const auto *k = static_cast<const unsigned char *>(key);
  g_fake->log.push_back({Op::kInit, key, std::size_t(len), k ? Bytes(k, k + len) : Bytes{}, md});
  const bool special = g_fake->keyed();
  if (special && g_fake->answer_at_n == 0) return 0;
  const int r = HMAC_Init_ex(ctx, key, len, md, nullptr);
  return special ? g_fake->answer_at_n : r;
}

int f_update(HMAC_CTX *ctx, const unsigned char *data, size_t len) {
  g_fake->log.push_back(
      {Op::kUpdate, data, len, data ? Bytes(data, data + len) : Bytes{}, nullptr});
  const bool special = g_fake->keyed();
  if (special && g_fake->answer_at_n == 0) return 0;
  const int r = HMAC_Update(ctx, data, len);
  return special ? g_fake->answer_at_n : r;
}

int f_final(HMAC_CTX *ctx, unsigned char *md, unsigned int *len) {
  g_fake->log.push_back({Op::kFinal, md, len != nullptr ? 1u : 0u, {}, nullptr});
  const bool special = g_fake->keyed();
  if (special && g_fake->answer_at_n == 0) return 0;
  const int r = HMAC_Final(ctx, md, len);
  return special ? g_fake->answer_at_n : r;
}

struct Vector {
  const char *digest;
  Bytes ikm, salt, info;
  std::size_t length;
  const char *prk, *okm;
};

// RFC 5869, appendix A, test cases 1 to 4.
const Vector kRfc5869[] = {
    {"SHA256", Bytes(22, 0x0b), range(0x00, 13), range(0xf0, 10), 42,
     "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
     "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
    {"SHA256", range(0x00, 80), range(0x60, 80), range(0xb0, 80), 82,
     "06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244",
     "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c"
     "59045a99cac7827271cb41c65e590e09da3275600c2f09b8367793a9aca3db71"
     "cc30c58179ec3e87c14c01d5c1f3434f1d87"},
    {"SHA256",
     Bytes(22, 0x0b),
     {},
     {},
     42,
     "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
     "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    {"SHA1", Bytes(11, 0x0b), range(0x00, 13), range(0xf0, 10), 42,
     "9b6c18c432a7bf8f0e71c8eb88f4b30baa2ba243",
     "085a01ea1b10f36933068b56efa5ad81a4f14b822f5b091568a9cdd4f155fda2c22e422478d305f3f896"},
};

// OpenSSL's own HKDF, as an oracle for lengths the RFC does not cover.
Bytes openssl_hkdf(const char *digest, const Bytes &ikm, const Bytes &salt, const Bytes &info,
                   std::size_t length) {
  EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  EVP_KDF_CTX *kctx = EVP_KDF_CTX_new(kdf);
  EVP_KDF_free(kdf);
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char *>(digest), 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char *>(ikm.data()),
                                        ikm.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT,
                                        const_cast<unsigned char *>(salt.data()), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO,
                                        const_cast<unsigned char *>(info.data()), info.size()),
      OSSL_PARAM_construct_end()};
  Bytes out(length);
  const int ok = EVP_KDF_derive(kctx, out.data(), out.size(), params);
  EVP_KDF_CTX_free(kctx);
  return ok == 1 ? out : Bytes{};
}

class Hkdf : public ::testing::Test {
 protected:
  Hkdf() : table_(ZYN_CORE_TABLE_WORDS, nullptr) {
    table_[19] = reinterpret_cast<void *>(&f_get_digestbyname);
    table_[33] = reinterpret_cast<void *>(&f_md_size);
    table_[255] = reinterpret_cast<void *>(&f_new);
    table_[257] = reinterpret_cast<void *>(&f_free);
    table_[259] = reinterpret_cast<void *>(&f_init);
    table_[261] = reinterpret_cast<void *>(&f_update);
    table_[263] = reinterpret_cast<void *>(&f_final);
    handle_.slot[0] = &binding_;
    g_fake = &fake_;
  }
  ~Hkdf() override { g_fake = nullptr; }

  const EVP_MD *md(const char *name) { return ZYN_EVP_get_digestbyname(&handle_, name); }
  // nth returns the n-th logged call of op (from 1), or null.
  const Event *nth(Op op, int n) const {
    for (const Event &e : fake_.log) {
      if (e.op == op && --n == 0) return &e;
    }
    return nullptr;
  }
  void reset_log() {
    fake_.log.clear();
    fake_.keyed_calls = 0;
  }

  std::vector<void *> table_;
  const void *library_[1] = {table_.data()};
  lib_binding binding_{library_, nullptr};
  zyn_handle_st handle_{};
  FakeHmac fake_;
};

TEST_F(Hkdf, Rfc5869Vectors) {
  for (const Vector &v : kRfc5869) {
    SCOPED_TRACE(v.okm);
    const EVP_MD *d = md(v.digest);
    ASSERT_NE(d, nullptr);
    // An empty salt is still a buffer (OpenSSL's HMAC refuses a null key).
    const unsigned char empty = 0;
    const unsigned char *salt = v.salt.empty() ? &empty : v.salt.data();
    const unsigned char *info = v.info.empty() ? nullptr : v.info.data();

    unsigned char prk[64] = {};
    uint32_t prk_len = 0;
    reset_log();
    EXPECT_EQ(ZYN_HKDF_Extract(&handle_, d, salt, v.salt.size(), v.ikm.data(), v.ikm.size(), prk,
                               &prk_len),
              prk);
    EXPECT_EQ(Bytes(prk, prk + prk_len), from_hex(v.prk));
    // The salt reaches HMAC_Init unchanged as the key, empty or not.
    const Event *init = nth(Op::kInit, 1);
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init->ptr, salt);
    EXPECT_EQ(init->len, v.salt.size());
    EXPECT_EQ(init->md, d);

    Bytes okm(v.length);
    EXPECT_EQ(ZYN_HKDF_Expand(&handle_, d, prk, prk_len, info, v.info.size(), okm.data(),
                              uint32_t(okm.size())),
              okm.data());
    EXPECT_EQ(okm, from_hex(v.okm));

    Bytes one_shot(v.length);
    reset_log();
    EXPECT_EQ(ZYN_HKDF(&handle_, d, salt, v.salt.size(), v.ikm.data(), v.ikm.size(), info,
                       v.info.size(), one_shot.data(), uint32_t(one_shot.size())),
              one_shot.data());
    EXPECT_EQ(one_shot, from_hex(v.okm));
    // One keyed-hash context for Extract, one for all blocks of Expand.
    EXPECT_EQ(fake_.count(Op::kNew), 2);
    EXPECT_EQ(fake_.count(Op::kFree), 2);
    // The info goes to every block, with its length, even when it is empty.
    for (const Event &e : fake_.log) {
      if (e.op == Op::kUpdate && e.ptr == info && e.len != 1) {
        EXPECT_EQ(e.len, v.info.size());
      }
    }
  }
}

// Lengths and digests beyond the RFC, against OpenSSL's HKDF: one byte, a
// block, a block and a byte, and the largest output (255 blocks).
TEST_F(Hkdf, MatchesOpenSslAtBlockBoundaries) {
  const Bytes ikm = range(1, 40), salt = range(0x40, 17), info = range(0x80, 9);
  for (const char *name : {"SHA1", "SHA256", "SHA512"}) {
    const EVP_MD *d = md(name);
    const std::size_t h = std::size_t(EVP_MD_get_size(d));
    for (std::size_t length : {std::size_t{1}, h, h + 1, 255 * h}) {
      SCOPED_TRACE(std::string(name) + " L=" + std::to_string(length));
      Bytes out(length, 0xee);
      reset_log();
      EXPECT_EQ(ZYN_HKDF(&handle_, d, salt.data(), salt.size(), ikm.data(), ikm.size(), info.data(),
                         info.size(), out.data(), uint32_t(length)),
                out.data());
      EXPECT_EQ(out, openssl_hkdf(name, ikm, salt, info, length));
      // Extract's Final plus one Final per block of Expand.
      EXPECT_EQ(std::size_t(fake_.count(Op::kFinal)), 1 + (length + h - 1) / h);
    }
  }
}

TEST_F(Hkdf, LongestOutputEndsWithCounter255AndOneMoreByteIsRefused) {
  const EVP_MD *d = md("SHA256");
  const Bytes prk(32, 0x11);
  Bytes out(255 * 32 + 1, 0xee);
  ASSERT_EQ(ZYN_HKDF_Expand(&handle_, d, prk.data(), prk.size(), nullptr, 0, out.data(), 255 * 32),
            out.data());
  int last_counter = -1;
  for (const Event &e : fake_.log) {
    if (e.op == Op::kUpdate && e.len == 1) last_counter = e.data[0];
  }
  EXPECT_EQ(last_counter, 255);
  EXPECT_EQ(fake_.count(Op::kNew), 1);  // one context serves every block
  EXPECT_EQ(out.back(), 0xee);

  // 255 * H + 1 needs a 256th block: refused before any keyed-hash call.
  reset_log();
  EXPECT_EQ(ZYN_HKDF_Expand(&handle_, d, prk.data(), prk.size(), nullptr, 0, out.data(),
                            255 * 32 + 1),
            nullptr);
  EXPECT_EQ(fake_.count(Op::kNew) + fake_.count(Op::kInit), 0);
  EXPECT_EQ(ZYN_HKDF(&handle_, d, prk.data(), prk.size(), prk.data(), prk.size(), nullptr, 0,
                     out.data(), 255 * 32 + 1),
            nullptr);
  EXPECT_EQ(fake_.count(Op::kNew), fake_.count(Op::kFree));
}

TEST_F(Hkdf, ZeroLengthOutputInitialisesAndFreesAndWritesNothing) {
  const EVP_MD *d = md("SHA256");
  const Bytes prk(32, 0x22);
  unsigned char out[4] = {0xee, 0xee, 0xee, 0xee};
  EXPECT_EQ(ZYN_HKDF_Expand(&handle_, d, prk.data(), prk.size(), nullptr, 0, out, 0), out);
  ASSERT_EQ(fake_.log.size(), 4u);
  EXPECT_EQ(fake_.log[0].op, Op::kMdSize);
  EXPECT_EQ(fake_.log[1].op, Op::kNew);
  EXPECT_EQ(fake_.log[2].op, Op::kInit);
  EXPECT_EQ(fake_.log[2].data, prk);
  EXPECT_EQ(fake_.log[2].md, d);
  EXPECT_EQ(fake_.log[3].op, Op::kFree);
  for (unsigned char c : out) EXPECT_EQ(c, 0xee);
}

TEST_F(Hkdf, NullOutputBufferIsRefused) {
  const EVP_MD *d = md("SHA256");
  const Bytes key(32, 0x33);
  for (uint32_t length : {0u, 1u, 42u}) {
    reset_log();
    EXPECT_EQ(ZYN_HKDF_Expand(&handle_, d, key.data(), key.size(), nullptr, 0, nullptr, length),
              nullptr);
    EXPECT_EQ(fake_.count(Op::kNew), 0);
    EXPECT_EQ(ZYN_HKDF(&handle_, d, key.data(), key.size(), key.data(), key.size(), nullptr, 0,
                       nullptr, length),
              nullptr);
    EXPECT_EQ(fake_.count(Op::kNew), fake_.count(Op::kFree));
  }
}

// Digest sizes that do not fit the 1 ... 64 byte buffers are refused before
// any keyed-hash call.
TEST_F(Hkdf, DigestSizesOutside1To64AreRefused) {
  const EVP_MD *d = md("SHA256");
  const Bytes key(32, 0x44);
  unsigned char prk[64], out[64];
  uint32_t prk_len = 7;
  for (int size : {0, 65, -2}) {
    SCOPED_TRACE(size);
    fake_.md_size = size;
    reset_log();
    EXPECT_EQ(ZYN_HKDF_Extract(&handle_, d, key.data(), key.size(), key.data(), key.size(), prk,
                               &prk_len),
              nullptr);
    EXPECT_EQ(ZYN_HKDF_Expand(&handle_, d, key.data(), key.size(), nullptr, 0, out, 16), nullptr);
    EXPECT_EQ(ZYN_HKDF(&handle_, d, key.data(), key.size(), key.data(), key.size(), nullptr, 0, out,
                       16),
              nullptr);
    EXPECT_EQ(fake_.count(Op::kNew), 0);
    EXPECT_EQ(prk_len, 7u);
  }
}

// A key length the keyed-hash call cannot take (its length is an int) is
// refused rather than cut.
TEST_F(Hkdf, KeyLengthsBeyondIntAreRefused) {
  const EVP_MD *d = md("SHA256");
  const Bytes key(32, 0x55);
  const std::size_t too_long = (std::size_t{1} << 32) + key.size();
  unsigned char prk[64], out[64];
  uint32_t prk_len = 7;
  EXPECT_EQ(ZYN_HKDF_Extract(&handle_, d, key.data(), too_long, key.data(), key.size(), prk,
                             &prk_len),
            nullptr);
  EXPECT_EQ(ZYN_HKDF_Expand(&handle_, d, key.data(), too_long, nullptr, 0, out, 16), nullptr);
  EXPECT_EQ(ZYN_HKDF(&handle_, d, key.data(), too_long, key.data(), key.size(), nullptr, 0, out,
                     16),
            nullptr);
  EXPECT_EQ(fake_.count(Op::kInit), 0);
  EXPECT_EQ(fake_.count(Op::kNew), fake_.count(Op::kFree));
  EXPECT_EQ(prk_len, 7u);
}

TEST_F(Hkdf, NoLibraryGivesNull) {
  const EVP_MD *d = md("SHA256");
  const Bytes key(32, 0x66);
  unsigned char prk[64], out[64];
  uint32_t prk_len = 0;
  zyn_handle_st empty{};
  for (ZYN_HANDLE *h : {static_cast<ZYN_HANDLE *>(nullptr), &empty}) {
    EXPECT_EQ(ZYN_HKDF_Extract(h, d, key.data(), key.size(), key.data(), key.size(), prk, &prk_len),
              nullptr);
    EXPECT_EQ(ZYN_HKDF_Expand(h, d, key.data(), key.size(), nullptr, 0, out, 16), nullptr);
    EXPECT_EQ(ZYN_HKDF(h, d, key.data(), key.size(), key.data(), key.size(), nullptr, 0, out, 16),
              nullptr);
  }
  fake_.new_fails = true;
  EXPECT_EQ(ZYN_HKDF(&handle_, d, key.data(), key.size(), key.data(), key.size(), nullptr, 0, out,
                     16),
            nullptr);
}

// Expand over two SHA-256 blocks makes these keyed-hash calls: 1 Init(PRK),
// 2-4 block 1 (Update info, Update counter, Final), 5-9 block 2 (Init restart,
// Update T1, Update info, Update counter, Final). A failure at any of them
// gives null and frees the context; bytes of finished blocks stay in place.
TEST_F(Hkdf, ExpandStopsAtTheFailingCall) {
  const Vector &v = kRfc5869[0];
  const EVP_MD *d = md(v.digest);
  const Bytes prk = from_hex(v.prk), okm = from_hex(v.okm);
  for (int n = 1; n <= 9; ++n) {
    SCOPED_TRACE(n);
    reset_log();
    fake_.fail_at = n;
    fake_.answer_at_n = 0;
    Bytes out(v.length, 0xee);
    EXPECT_EQ(ZYN_HKDF_Expand(&handle_, d, prk.data(), prk.size(), v.info.data(), v.info.size(),
                              out.data(), uint32_t(out.size())),
              nullptr);
    EXPECT_EQ(fake_.count(Op::kNew), 1);
    EXPECT_EQ(fake_.count(Op::kFree), 1);
    EXPECT_EQ(fake_.keyed_calls, n);  // nothing after the failing call
    const std::size_t kept = n <= 4 ? 0 : 32;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + kept), Bytes(okm.begin(), okm.begin() + kept));
    EXPECT_EQ(Bytes(out.begin() + kept, out.end()), Bytes(v.length - kept, 0xee));
  }
  // The restart of block 2 carries no key and no digest.
  const Event *restart = nth(Op::kInit, 2);
  ASSERT_NE(restart, nullptr);
  EXPECT_EQ(restart->ptr, nullptr);
  EXPECT_EQ(restart->len, 0u);
  EXPECT_EQ(restart->md, nullptr);
}

TEST_F(Hkdf, ExtractFailureStoresNoLength) {
  const Vector &v = kRfc5869[0];
  const EVP_MD *d = md(v.digest);
  for (int n = 1; n <= 3; ++n) {
    reset_log();
    fake_.fail_at = n;
    unsigned char prk[64];
    uint32_t prk_len = 7;
    EXPECT_EQ(ZYN_HKDF_Extract(&handle_, d, v.salt.data(), v.salt.size(), v.ikm.data(),
                               v.ikm.size(), prk, &prk_len),
              nullptr);
    EXPECT_EQ(prk_len, 7u);
    EXPECT_EQ(fake_.keyed_calls, n);
    EXPECT_EQ(fake_.count(Op::kFree), 1);
  }
}

// The one-shot runs on its own thread, which stays put after ZYN_HKDF returns
// (no further calls) so that the frame ZYN_HKDF used is still intact and its
// PRK buffer can be inspected.
struct OneShot {
  ZYN_HANDLE *h;
  const EVP_MD *md;
  const Vector *v;
  unsigned char *out;
  unsigned char *result;
  int done;
  int release;
};

void *run_one_shot(void *p) {
  auto *o = static_cast<OneShot *>(p);
  o->result = ZYN_HKDF(o->h, o->md, o->v->salt.data(), o->v->salt.size(), o->v->ikm.data(),
                       o->v->ikm.size(), o->v->info.data(), o->v->info.size(), o->out,
                       uint32_t(o->v->length));
  __atomic_store_n(&o->done, 1, __ATOMIC_RELEASE);
  while (__atomic_load_n(&o->release, __ATOMIC_ACQUIRE) == 0) {
  }
  return nullptr;
}

// The one-shot makes 12 keyed-hash calls for 42 bytes of SHA-256: 3 in
// Extract, 9 in Expand. Whichever fails, the result is null, every context is
// freed and the 64-byte PRK buffer is zero afterwards. An answer of -2 is not
// a failure: the output is then the right one.
TEST_F(Hkdf, OneShotClearsPrkOnEveryPath) {
  const Vector &v = kRfc5869[0];
  const EVP_MD *d = md(v.digest);
  for (int answer : {0, -2}) {
    for (int n = 1; n <= 13; ++n) {
      SCOPED_TRACE("answer " + std::to_string(answer) + " at call " + std::to_string(n));
      reset_log();
      fake_.fail_at = n;
      fake_.answer_at_n = answer;
      Bytes out(v.length, 0xee);
      OneShot o{&handle_, d, &v, out.data(), nullptr, 0, 0};
      pthread_t t;
      ASSERT_EQ(pthread_create(&t, nullptr, run_one_shot, &o), 0);
      while (__atomic_load_n(&o.done, __ATOMIC_ACQUIRE) == 0) sched_yield();

      const bool fails = answer == 0 && n <= 12;
      EXPECT_EQ(o.result, fails ? nullptr : out.data());
      EXPECT_EQ(fake_.count(Op::kNew), fake_.count(Op::kFree));
      if (!fails) {
        EXPECT_EQ(out, from_hex(v.okm));
      }
      // Extract's Final wrote the PRK buffer; Expand's first Init keyed with it.
      if (const Event *final = nth(Op::kFinal, 1)) {
        const auto *prk_buffer = static_cast<const unsigned char *>(final->ptr);
        if (const Event *expand_init = nth(Op::kInit, 2)) {
          EXPECT_EQ(expand_init->ptr, prk_buffer);
          EXPECT_EQ(expand_init->data, from_hex(v.prk));
        }
        EXPECT_EQ(Bytes(prk_buffer, prk_buffer + 64), Bytes(64, 0));
      }
      __atomic_store_n(&o.release, 1, __ATOMIC_RELEASE);
      pthread_join(t, nullptr);
    }
  }
}

}  // namespace

// Expand's keyed-hash blocks T(i) go through one buffer on its stack; the
// last one is only partly output (42 of 64 bytes here), and none of it may be
// left behind: the call runs on a stack of the test's own, and afterwards,
// whether it succeeded or failed at any keyed-hash call, the buffer every
// Final of Expand wrote is zero and no copy of T(2) is anywhere on that stack.
TEST_F(Hkdf, ExpandLeavesNoKeyedHashBlockBehind) {
  const Vector &v = kRfc5869[0];
  const EVP_MD *d = md(v.digest);
  const std::size_t h = std::size_t(EVP_MD_get_size(d));
  // T(2) is the second block of a longer output: HKDF outputs are prefixes of
  // each other.
  const Bytes longer = openssl_hkdf(v.digest, v.ikm, v.salt, v.info, 2 * h);
  const Bytes t2(longer.begin() + std::ptrdiff_t(h), longer.end());
  test_stack::ScratchStack stack;
  for (int n = 0; n <= 12; ++n) {
    SCOPED_TRACE("failing at call " + std::to_string(n));
    reset_log();
    fake_.fail_at = n;
    fake_.answer_at_n = 0;
    Bytes out(v.length, 0xee);
    unsigned char *result = nullptr;
    stack.run([&] {
      result = ZYN_HKDF(&handle_, d, v.salt.data(), v.salt.size(), v.ikm.data(), v.ikm.size(),
                        v.info.data(), v.info.size(), out.data(), uint32_t(v.length));
    });
    EXPECT_EQ(result, n == 0 ? out.data() : nullptr);
    // Final 1 is Extract's (into the PRK buffer); the others are Expand's.
    int expand_finals = 0;
    for (int i = 2; const Event *final = nth(Op::kFinal, i); ++i, ++expand_finals) {
      const auto *block = static_cast<const unsigned char *>(final->ptr);
      EXPECT_EQ(Bytes(block, block + h), Bytes(h, 0)) << "Final " << i;
    }
    if (n == 0) {
      EXPECT_EQ(expand_finals, 2);
    }
    EXPECT_FALSE(stack.contains(t2.data(), t2.size()));
  }
}
