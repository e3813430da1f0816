// concurrency_test.cc - many host threads on one library at once.
//
// Sixteen threads each attach handles of their own (half of the rounds in
// the approved mode, so both core libraries are loaded and released over and
// over), compute SHA-256 and AES-128-GCM through them, clean them up, and run
// Kyber and Dilithium through the extension table. Every thread starts at the
// same moment, half of them with a post-quantum key generation, so the
// randomness bridge's first use races with the others' attaches and
// cleanups. Results are checked against known answers. The test also runs
// in the ThreadSanitizer build (ctest label "tsan").
//
// At the end the shim must have closed the core library files it opened: a
// dlopen/dlclose interposer (the dlopen spy) counts, per library, the handles
// the shim received and gave back. The primary library must be fully given
// back; the secondary one is still held by the bridge's private handle, which
// the bridge releases from its exit handler, so a child process exits and
// checks after that handler has run. (The core libraries are linked with
// -z nodelete: their pages stay mapped after the last dlclose by design, so
// /proc/self/maps cannot show the closing; the handle count does.)
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/handle.h"
#include "dlopen_spy.h"
#include "jvop/exp.h"
#include "jvop/zyn.h"

namespace {

constexpr int kThreads = 16;
constexpr int kRounds = 100;

// --- the core library handles the shim opened and gave back ----------------

// The dlopen spy (tests/common/dlopen_spy.h) counts them per file: 0 the
// secondary library, 1 the primary one.
void count_core_libraries() {
  test_common::count_dlopens({"/libnuvlib085.so", "/libnuvlib084.so"});
}

// open_count returns the handles of library i not yet given back.
long open_count(int i) { return test_common::dlopens_of(i) - test_common::dlcloses_of(i); }

// --- known answers ----------------------------------------------------------

const uint8_t kSha256Abc[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
// SP 800-38D, GCM test case 2: AES-128, zero key, zero
// 96-bit IV, one zero block.
const uint8_t kGcmCiphertext[16] = {0x03, 0x88, 0xda, 0xce, 0x60, 0xb6, 0xa3, 0x92,
                                    0xf3, 0x28, 0xc2, 0xb9, 0x71, 0xb2, 0xfe, 0x78};
const uint8_t kGcmTag[16] = {0xab, 0x6e, 0x47, 0xd4, 0x2c, 0xec, 0x13, 0xbd,
                             0xf5, 0x3a, 0x67, 0xb2, 0x12, 0x57, 0xbd, 0xdf};

bool digest_ok(ZYN_HANDLE *h) {
  const EVP_MD *md = ZYN_EVP_get_digestbyname(h, "SHA256");
  EVP_MD_CTX *ctx = ZYN_EVP_MD_CTX_new(h);
  if (md == nullptr || ctx == nullptr) return false;
  unsigned char out[32];
  unsigned int len = 0;
  const bool ok = ZYN_EVP_DigestInit(h, ctx, md) == 1 &&
                  ZYN_EVP_DigestUpdate(h, ctx, "abc", 3) == 1 &&
                  ZYN_EVP_DigestFinal(h, ctx, out, &len) == 1 && len == 32 &&
                  std::memcmp(out, kSha256Abc, 32) == 0;
  ZYN_EVP_MD_CTX_free(h, ctx);
  return ok;
}

bool gcm_ok(ZYN_HANDLE *h) {
  const uint8_t key[16] = {0}, iv[12] = {0}, pt[16] = {0};
  AES_GCM_CTX *ctx = ZYN_AES_GCM_CTX_new(h);
  if (ctx == nullptr) return false;
  uint8_t ct[16], back[16], tag[16];
  int len = 0;
  bool ok = ZYN_AES_GCM_Init(h, ctx, key, 16, iv, 12) == 1 &&
            ZYN_AES_GCM_EncryptUpdate(h, ctx, nullptr, 0, pt, 16, ct, &len) == 1 && len == 16 &&
            ZYN_AES_GCM_EncryptFinal(h, ctx, nullptr, &len, tag) == 1 &&
            std::memcmp(ct, kGcmCiphertext, 16) == 0 && std::memcmp(tag, kGcmTag, 16) == 0;
  ok = ok && ZYN_AES_GCM_Init(h, ctx, nullptr, 0, iv, 12) == 1 &&
       ZYN_AES_GCM_DecryptUpdate(h, ctx, nullptr, 0, ct, 16, back, &len) == 1 &&
       ZYN_AES_GCM_DecryptFinal(h, ctx, nullptr, &len, tag, 16) == 1 &&
       std::memcmp(back, pt, 16) == 0;
  ZYN_AES_GCM_CTX_free(h, ctx);
  return ok;
}

template <typename F>
F entry(const char *name) {
  for (const exp_entry *e = jvop_exp_init(); e->name != nullptr; ++e) {
    if (std::strcmp(e->name, name) == 0) return reinterpret_cast<F>(e->function);
  }
  return nullptr;
}

struct PostQuantum {
  jvop_kem_keypair_fn kem_keypair = entry<jvop_kem_keypair_fn>("crypto_kem_keypair");
  jvop_kem_enc_fn kem_enc = entry<jvop_kem_enc_fn>("crypto_kem_enc");
  jvop_kem_dec_fn kem_dec = entry<jvop_kem_dec_fn>("crypto_kem_dec");
  jvop_sign_keypair_fn sign_keypair = entry<jvop_sign_keypair_fn>("crypto_sign_keypair");
  jvop_sign_fn sign = entry<jvop_sign_fn>("crypto_sign");
  jvop_sign_open_fn sign_open = entry<jvop_sign_open_fn>("crypto_sign_open");
  jvop_dil_size_fn pk_bytes = entry<jvop_dil_size_fn>("to_DIL_CRYPTO_PUBLICKEYBYTES");
  jvop_dil_size_fn sk_bytes = entry<jvop_dil_size_fn>("to_DIL_CRYPTO_SECRETKEYBYTES");
  jvop_dil_size_fn sig_bytes = entry<jvop_dil_size_fn>("to_DIL_CRYPTO_BYTES");
};

// Worker is one thread's keys and checks.
class Worker {
 public:
  Worker(const PostQuantum &pq, int t)
      : pq_(pq),
        t_(t),
        k_(2 + static_cast<uint32_t>(t % 3)),
        mode_(static_cast<uint32_t>(t % 4)),
        pk_(352 * k_ + 32),
        sk_(768 * k_ + 96),
        dpk_(pq.pk_bytes(static_cast<int32_t>(mode_))),
        dsk_(pq.sk_bytes(static_cast<int32_t>(mode_))) {}

  // keygen is the post-quantum key generation, the first use of the bridge
  // for whichever thread gets there first.
  bool keygen() {
    return pq_.kem_keypair(pk_.data(), sk_.data(), k_) == 0 &&
           pq_.sign_keypair(dpk_.data(), dsk_.data(), mode_) == 0;
  }

  bool post_quantum_round(int round) {
    std::vector<uint8_t> ct(352 * k_ + 96);
    uint8_t ss[32], ss2[32];
    bool ok = pq_.kem_enc(ct.data(), ss, pk_.data(), k_) == 0 &&
              pq_.kem_dec(ss2, ct.data(), sk_.data(), k_) == 0 && std::memcmp(ss, ss2, 32) == 0;
    if (round % 4 == 0) {
      const uint8_t msg[3] = {static_cast<uint8_t>(t_), static_cast<uint8_t>(round), 0x5A};
      std::vector<uint8_t> sm(pq_.sig_bytes(static_cast<int32_t>(mode_)) + sizeof msg),
          m(sm.size());
      uint64_t smlen = 0, mlen = 0;
      ok = ok && pq_.sign(sm.data(), &smlen, msg, sizeof msg, dsk_.data(), mode_) == 0 &&
           pq_.sign_open(m.data(), &mlen, sm.data(), smlen, dpk_.data(), mode_) == 0 &&
           mlen == sizeof msg && std::memcmp(m.data(), msg, sizeof msg) == 0;
    }
    return ok;
  }

  bool host_round(int round) {
    const bool approved = (t_ + round) % 2 == 1;
    ZYN_STATUS st;
    ZYN_HANDLE *h = ZYN_Init(&st, round % 3 == 0 ? nullptr : JVOP_STAGE_LIB);
    if (h == nullptr) return false;
    ZYN_SetValue(h, &st, ZYN_VALUE_FIPS_APPROVED_MODE, approved ? "on" : "off");
    bool ok = ZYN_Attach(h, &st) == 0 && h->slot[approved ? 1 : 0] != nullptr;
    ok = ok && digest_ok(h) && gcm_ok(h);
    ok = ZYN_Cleanup(h, &st) == 1 && ok;
    return ok;
  }

 private:
  const PostQuantum &pq_;
  int t_;
  uint32_t k_, mode_;
  std::vector<uint8_t> pk_, sk_, dpk_, dsk_;
};

std::atomic<bool> g_in_child{false};

// In the child, after the bridge's exit handler (registered later, so run
// earlier): every core library handle must have been given back.
void check_after_exit_handlers() {
  if (!g_in_child.load()) return;
  const bool closed = open_count(0) == 0 && open_count(1) == 0;
  _exit(closed ? 0 : 3);
}

TEST(Concurrency, SixteenThreadsAttachComputeAndCleanUpWhileTheBridgeStarts) {
  count_core_libraries();
  // Registered before the bridge registers its own exit handler.
  ASSERT_EQ(std::atexit(check_after_exit_handlers), 0);
  const PostQuantum pq;
  ASSERT_TRUE(pq.kem_keypair && pq.kem_enc && pq.kem_dec && pq.sign_keypair && pq.sign &&
              pq.sign_open);

  std::atomic<int> ready{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Worker w(pq, t);
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      int round = 0;
      if (t % 2 == 1 && !w.host_round(round++)) failures.fetch_add(1);
      if (!w.keygen()) {
        failures.fetch_add(1);
        return;
      }
      for (; round < kRounds; ++round) {
        if (!w.host_round(round)) failures.fetch_add(1);
        if (!w.post_quantum_round(round)) failures.fetch_add(1);
      }
    });
  }
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);

  // All host handles are gone: the primary library is closed; the secondary
  // one is held once, by the bridge.
  EXPECT_EQ(open_count(1), 0) << "the primary library file is still open";
  EXPECT_EQ(open_count(0), 1) << "the secondary library should be held by the bridge alone";
  EXPECT_GT(test_common::dlopens_of(1), 1)
      << "the primary library was not reopened after being closed";
  std::printf("%d threads x %d rounds; primary library opened %ld times, secondary %ld times\n",
              kThreads, kRounds, test_common::dlopens_of(1), test_common::dlopens_of(0));

  // The bridge gives its handle back from its exit handler.
  std::fflush(stdout);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    g_in_child = true;
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a core library file was still open after the exit handlers";
}

}  // namespace

namespace {

// One attached handle shared by many threads at once, each library in turn:
// operations and the read-only lifecycle calls only read the handle, so they
// need no lock of the host's. Each thread keeps its own toolkit objects.
TEST(Concurrency, ThirtyTwoThreadsShareOneAttachedHandle) {
  constexpr int kSharing = 32;
  constexpr int kSharedRounds = 20;
  for (const char *mode : {"off", "on"}) {
    SCOPED_TRACE(mode);
    ZYN_STATUS st;
    ZYN_HANDLE *h = ZYN_Init(&st, JVOP_STAGE_LIB);
    ASSERT_NE(h, nullptr);
    ZYN_SetValue(h, &st, ZYN_VALUE_FIPS_APPROVED_MODE, mode);
    ASSERT_EQ(ZYN_Attach(h, &st), 0);
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kSharing; ++t) {
      threads.emplace_back([&] {
        ready.fetch_add(1);
        while (ready.load() < kSharing) std::this_thread::yield();
        for (int round = 0; round < kSharedRounds; ++round) {
          ZYN_STATUS own;
          char version[16];
          unsigned char seed[16];
          bool ok = digest_ok(h) && gcm_ok(h) && ZYN_GetStatus(h, &own) == 0 &&
                    ZYN_GetValue(h, &own, ZYN_VALUE_VERSION, version, sizeof version) == 0;
          ZYN_GenerateRandomSeed(h, &own, sizeof seed, seed);
          if (!ok || own.major_code != 0) failures.fetch_add(1);
        }
      });
    }
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(ZYN_Cleanup(h, &st), 1);
  }
}

}  // namespace
