// kyber_bench.cc - speed of our Keccak against OpenSSL's EVP SHA3-256 and
// SHAKE128 (throughput ratio, target at least 0.9), and of the KEM
// operations in microseconds and time-stamp-counter cycles (target for k = 3:
// keypair + enc + dec at most 150 us).
#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define JVOP_HAVE_RDTSC 1
#endif

#include "../report.h"
#include "jvop/zyn.h"
#include "jvop/zyn_ops.h"
#include "pq/keccak/fips202.h"
#include "pq/kyber/kem.h"
#include "pq/random_bridge.h"

// The KEM's random source in this benchmark: SHAKE256 over a counter, cheap
// and deterministic, so the KEM figures exclude the core library.
int32_t pq_random_bytes(uint8_t *out, uint64_t len) {
  static uint64_t counter = 0;
  uint8_t in[8];
  std::memcpy(in, &counter, sizeof in);
  ++counter;
  shake256(out, len, in, sizeof in);
  return 0;
}

void pq_random_cleanup() {}

namespace {

uint64_t ticks() {
#ifdef JVOP_HAVE_RDTSC
  return __rdtsc();
#else
  return 0;
#endif
}

// Timed loop with the cycle count per iteration as a counter.
template <typename F>
void timed(benchmark::State &state, F &&body) {
  const uint64_t t0 = ticks();
  for (auto _ : state) body();
  const uint64_t t1 = ticks();
#ifdef JVOP_HAVE_RDTSC
  state.counters["cycles"] = static_cast<double>(t1 - t0) / static_cast<double>(state.iterations());
#else
  (void)t0;
  (void)t1;
#endif
}

// ---- Keccak against OpenSSL -------------------------------------------------

enum Hash { kSha3_256 = 0, kShake128 = 1 };
const char *const kHashNames[] = {"SHA3-256", "SHAKE128"};

void BM_Ours(benchmark::State &state) {
  const Hash h = static_cast<Hash>(state.range(0));
  const size_t len = static_cast<size_t>(state.range(1));
  std::vector<uint8_t> in(len, 0xA5);
  uint8_t out[32];
  for (auto _ : state) {
    if (h == kSha3_256) {
      sha3_256(out, in.data(), len);
    } else {
      shake128(out, sizeof out, in.data(), len);
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * len));
  state.SetLabel(kHashNames[h]);
}

void BM_OpenSSL(benchmark::State &state) {
  const Hash h = static_cast<Hash>(state.range(0));
  const size_t len = static_cast<size_t>(state.range(1));
  std::vector<uint8_t> in(len, 0xA5);
  uint8_t out[32];
  const EVP_MD *md = h == kSha3_256 ? EVP_sha3_256() : EVP_shake128();
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  for (auto _ : state) {
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, in.data(), len);
    if (h == kSha3_256) {
      unsigned int n = 0;
      EVP_DigestFinal_ex(ctx, out, &n);
    } else {
      EVP_DigestFinalXOF(ctx, out, sizeof out);
    }
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * len));
  state.SetLabel(kHashNames[h]);
}

void hash_args(benchmark::internal::Benchmark *b) {
  for (int h : {kSha3_256, kShake128}) {
    for (int len : {64, 1024, 65536}) b->Args({h, len});
  }
}

BENCHMARK(BM_Ours)->Apply(hash_args);
BENCHMARK(BM_OpenSSL)->Apply(hash_args);

// ---- The KEM ------------------------------------------------------------------

struct Keys {
  std::vector<uint8_t> pk, sk, ct, ss;
  explicit Keys(uint32_t k) : pk(352 * k + 32), sk(768 * k + 96), ct(352 * k + 96), ss(32) {
    crypto_kem_keypair(pk.data(), sk.data(), k);
    crypto_kem_enc(ct.data(), ss.data(), pk.data(), k);
  }
};

void BM_KemKeypair(benchmark::State &state) {
  const auto k = static_cast<uint32_t>(state.range(0));
  Keys keys(k);
  timed(state, [&] { crypto_kem_keypair(keys.pk.data(), keys.sk.data(), k); });
}

void BM_KemEnc(benchmark::State &state) {
  const auto k = static_cast<uint32_t>(state.range(0));
  Keys keys(k);
  timed(state, [&] { crypto_kem_enc(keys.ct.data(), keys.ss.data(), keys.pk.data(), k); });
}

void BM_KemDec(benchmark::State &state) {
  const auto k = static_cast<uint32_t>(state.range(0));
  Keys keys(k);
  timed(state, [&] { crypto_kem_dec(keys.ss.data(), keys.ct.data(), keys.sk.data(), k); });
}

// keypair + enc + dec in one iteration: the figure the target is set for.
void BM_KemAllThree(benchmark::State &state) {
  const auto k = static_cast<uint32_t>(state.range(0));
  Keys keys(k);
  std::vector<uint8_t> ss2(32);
  timed(state, [&] {
    crypto_kem_keypair(keys.pk.data(), keys.sk.data(), k);
    crypto_kem_enc(keys.ct.data(), keys.ss.data(), keys.pk.data(), k);
    crypto_kem_dec(ss2.data(), keys.ct.data(), keys.sk.data(), k);
  });
}

BENCHMARK(BM_KemKeypair)->DenseRange(2, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KemEnc)->DenseRange(2, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KemDec)->DenseRange(2, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KemAllThree)->DenseRange(2, 4)->Unit(benchmark::kMicrosecond);

// ---- A draw through the shim, as the bridge makes it --------------------------

ZYN_HANDLE *g_handle = nullptr;

void BM_ShimRandBytes32(benchmark::State &state) {
  if (g_handle == nullptr) {
    state.SkipWithError("no core library could be attached");
    for (auto _ : state) {
    }
    return;
  }
  uint8_t buf[32];
  timed(state, [&] {
    ZYN_RAND_bytes(g_handle, buf, sizeof buf);
    benchmark::DoNotOptimize(buf);
  });
}

BENCHMARK(BM_ShimRandBytes32)->Unit(benchmark::kMicrosecond);

// The time per iteration of name for the ratios printed at the end: the
// median when repetitions are asked for, else the single run; a negative
// value when it did not run.
double time_of(const bench_report::MedianReporter &reporter, const std::string &name) {
  const bench_report::Figures *f = reporter.median_or_single(name);
  return f != nullptr ? f->time : -1;
}

}  // namespace

int main(int argc, char **argv) {
  ZYN_STATUS st;
  std::memset(&st, 0, sizeof st);
  g_handle = ZYN_Init(&st, nullptr);
  if (g_handle != nullptr) {
    const int32_t r = ZYN_Attach(g_handle, &st);
    if (r != 0 && r != 1) {
      ZYN_Cleanup(g_handle, &st);
      g_handle = nullptr;
    }
  }

  benchmark::Initialize(&argc, argv);
  bench_report::MedianReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nThroughput of our Keccak relative to OpenSSL's EVP (target >= 0.90):\n");
  for (int h : {kSha3_256, kShake128}) {
    for (int len : {64, 1024, 65536}) {
      // snprintf rather than string concatenation: GCC 12 warns falsely
      // (-Wrestrict) on the latter at -O3.
      char ours_name[64], theirs_name[64];
      std::snprintf(ours_name, sizeof ours_name, "BM_Ours/%d/%d", h, len);
      std::snprintf(theirs_name, sizeof theirs_name, "BM_OpenSSL/%d/%d", h, len);
      const double ours = time_of(reporter, ours_name), theirs = time_of(reporter, theirs_name);
      if (ours <= 0 || theirs <= 0) continue;
      std::printf("  %-8s %6d B: %.2f\n", kHashNames[h], len, theirs / ours);
    }
  }
  const double all3 = time_of(reporter, "BM_KemAllThree/3");
  if (all3 > 0) std::printf("k = 3 keypair + enc + dec: %.1f us (target <= 150 us)\n", all3);
  const double draw = time_of(reporter, "BM_ShimRandBytes32");
  if (draw > 0) {
    std::printf("a 32-byte draw through the shim: %.2f us (keypair draws twice, enc once)\n", draw);
  }
  benchmark::Shutdown();
  if (g_handle != nullptr) ZYN_Cleanup(g_handle, &st);
  return 0;
}
