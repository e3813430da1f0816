// dilithium_bench.cc - Dilithium per mode, and ECDSA P-256 as the peer.
//
// Each Dilithium benchmark reports the time per operation, the time-stamp
// counter cycles per operation (x86) and, for signing, the average number of
// signing attempts over distinct 32-byte messages. The summary at the end
// gives the medians, the ratio to the peer and, for mode 2, the ratio to the
// targets (keypair 120 us, sign 400 us, open 120 us).
#include <benchmark/benchmark.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../report.h"
#include "pq/dilithium/api.h"
#include "pq/dilithium/params.h"
#include "pq/dilithium/sign.h"
#include "pq/keccak/fips202.h"
#include "pq/random_bridge.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define JVOP_HAVE_TSC 1
#endif

// Key generation needs random bytes; a SHAKE256 counter stream keeps the
// benchmark independent of any core library.
int32_t pq_random_bytes(uint8_t *out, uint64_t len) {
  static uint64_t counter = 0;
  uint8_t in[8];
  ++counter;
  std::memcpy(in, &counter, sizeof in);
  shake256(out, len, in, sizeof in);
  return 0;
}
void pq_random_cleanup() {}

namespace {

using dilithium::params_for;

uint64_t ticks() {
#ifdef JVOP_HAVE_TSC
  return __rdtsc();
#else
  return 0;
#endif
}

void report_cycles(benchmark::State &state, uint64_t total) {
#ifdef JVOP_HAVE_TSC
  state.counters["cycles"] =
      benchmark::Counter(static_cast<double>(total), benchmark::Counter::kAvgIterations);
#else
  (void)state;
  (void)total;
#endif
}

struct Keys {
  std::vector<uint8_t> pk, sk, sm;
  uint64_t smlen = 0;
};

const Keys &keys(uint32_t mode) {
  static std::map<uint32_t, Keys> cache;
  auto it = cache.find(mode);
  if (it != cache.end()) return it->second;
  const dilithium::Params &p = *params_for(mode);
  Keys k{std::vector<uint8_t>(p.pk_bytes), std::vector<uint8_t>(p.sk_bytes),
         std::vector<uint8_t>(p.crypto_bytes + 32), 0};
  const uint8_t msg[32] = {1, 2, 3};
  dilithium::crypto_sign_keypair(k.pk.data(), k.sk.data(), mode);
  dilithium::crypto_sign(k.sm.data(), &k.smlen, msg, sizeof msg, k.sk.data(), mode);
  return cache.emplace(mode, std::move(k)).first->second;
}

void BM_Dilithium_Keypair(benchmark::State &state) {
  const auto mode = static_cast<uint32_t>(state.range(0));
  const dilithium::Params &p = *params_for(mode);
  std::vector<uint8_t> pk(p.pk_bytes), sk(p.sk_bytes);
  const uint64_t start = ticks();
  for (auto _ : state) {
    benchmark::DoNotOptimize(dilithium::crypto_sign_keypair(pk.data(), sk.data(), mode));
    benchmark::ClobberMemory();
  }
  report_cycles(state, ticks() - start);
}

void BM_Dilithium_Sign(benchmark::State &state) {
  const auto mode = static_cast<uint32_t>(state.range(0));
  const Keys &k = keys(mode);
  std::vector<uint8_t> sm(k.sm.size());
  uint8_t msg[32] = {};
  uint64_t smlen = 0, n = 0, attempts_total = 0;
  uint64_t cycles = 0;
  for (auto _ : state) {
    std::memcpy(msg, &n, sizeof n);  // a new message each time
    ++n;
    uint32_t attempts = 0;
    const uint64_t t0 = ticks();
    benchmark::DoNotOptimize(dilithium::sign_counting(sm.data(), &smlen, msg, sizeof msg,
                                                      k.sk.data(), mode, &attempts));
    cycles += ticks() - t0;
    attempts_total += attempts;
    benchmark::ClobberMemory();
  }
  report_cycles(state, cycles);
  state.counters["attempts"] = benchmark::Counter(static_cast<double>(attempts_total),
                                                  benchmark::Counter::kAvgIterations);
}

void BM_Dilithium_Open(benchmark::State &state) {
  const auto mode = static_cast<uint32_t>(state.range(0));
  const Keys &k = keys(mode);
  std::vector<uint8_t> m(k.smlen);
  uint64_t mlen = 0;
  const uint64_t start = ticks();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        dilithium::crypto_sign_open(m.data(), &mlen, k.sm.data(), k.smlen, k.pk.data(), mode));
    benchmark::ClobberMemory();
  }
  report_cycles(state, ticks() - start);
}

// The peer: ECDSA over P-256 through OpenSSL's EVP interface, signing the
// same 32-byte messages.
EVP_PKEY *ec_key() {
  static EVP_PKEY *key = EVP_EC_gen("P-256");
  return key;
}

void BM_Peer_EcdsaP256_Keypair(benchmark::State &state) {
  for (auto _ : state) {
    EVP_PKEY *k = EVP_EC_gen("P-256");
    benchmark::DoNotOptimize(k);
    EVP_PKEY_free(k);
  }
}

std::vector<uint8_t> ec_sign(const uint8_t *msg, size_t n) {
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  size_t siglen = 80;
  std::vector<uint8_t> sig(siglen);
  EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, ec_key());
  EVP_DigestSign(ctx, sig.data(), &siglen, msg, n);
  EVP_MD_CTX_free(ctx);
  sig.resize(siglen);
  return sig;
}

void BM_Peer_EcdsaP256_Sign(benchmark::State &state) {
  uint8_t msg[32] = {};
  uint64_t n = 0;
  for (auto _ : state) {
    std::memcpy(msg, &n, sizeof n);
    ++n;
    benchmark::DoNotOptimize(ec_sign(msg, sizeof msg));
  }
}

void BM_Peer_EcdsaP256_Verify(benchmark::State &state) {
  const uint8_t msg[32] = {1, 2, 3};
  const std::vector<uint8_t> sig = ec_sign(msg, sizeof msg);
  for (auto _ : state) {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, ec_key());
    benchmark::DoNotOptimize(EVP_DigestVerify(ctx, sig.data(), sig.size(), msg, sizeof msg));
    EVP_MD_CTX_free(ctx);
  }
}

constexpr int kRepetitions = 3;
BENCHMARK(BM_Dilithium_Keypair)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_Dilithium_Sign)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_Dilithium_Open)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_Peer_EcdsaP256_Keypair)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_Peer_EcdsaP256_Sign)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_Peer_EcdsaP256_Verify)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);

}  // namespace

int main(int argc, char **argv) {
  bench_report::MedianReporter reporter;
  if (!bench_report::run(argc, argv, reporter)) return 1;

  struct Op {
    const char *label, *ours, *peer;
    double target_us;
  };
  const Op ops[] = {{"keypair", "BM_Dilithium_Keypair", "BM_Peer_EcdsaP256_Keypair", 120},
                    {"sign", "BM_Dilithium_Sign", "BM_Peer_EcdsaP256_Sign", 400},
                    {"open", "BM_Dilithium_Open", "BM_Peer_EcdsaP256_Verify", 120}};
  std::printf("\nmedians: mode op        us      cycles  attempts  vs ECDSA-P256  vs target\n");
  for (int mode = 0; mode < 4; ++mode) {
    for (const Op &op : ops) {
      // Times are in the benchmarks' unit, us.
      const auto *ours = reporter.median(std::string(op.ours) + "/" + std::to_string(mode));
      if (ours == nullptr) continue;
      const auto *peer = reporter.median(op.peer);
      const double attempts = ours->counter("attempts");
      std::printf("         %d    %-7s %8.1f  %10.0f  %8s  %12s  %s\n", mode, op.label, ours->time,
                  ours->counter("cycles"),
                  attempts > 0 ? std::to_string(attempts).substr(0, 5).c_str() : "",
                  peer ? (std::to_string(ours->time / peer->time).substr(0, 5) + "x").c_str() : "",
                  mode == 2 ? ((std::to_string(ours->time / op.target_us).substr(0, 4) + "x") +
                               (ours->time <= op.target_us ? " (within)" : " (ABOVE)"))
                                  .c_str()
                            : "");
    }
  }
  return 0;
}
