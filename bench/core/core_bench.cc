// core_bench.cc - what a forwarded operation costs over the direct call.
//
// Each pair runs one libcrypto operation on the same kind of context: once
// through the shim and the secondary core library (ZYN_*, whose table entry
// is libcrypto's own function), once as a direct call of libcrypto. Targets:
// a 16-byte SHA-256 update at most 1.05 times the direct call, a 16 KiB
// AES-128-GCM encryption at most 1.01 times.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../report.h"
#include "jvop/zyn.h"

namespace {

ZYN_HANDLE *handle() {
  static ZYN_HANDLE *h = [] {
    ZYN_STATUS st{};
    ZYN_HANDLE *hd = ZYN_Init(&st, nullptr);
    if (hd == nullptr || ZYN_Attach(hd, &st) != 0) {
      std::fprintf(stderr, "no core library: %s\n", st.description);
      std::exit(1);
    }
    return hd;
  }();
  return h;
}

constexpr size_t kSmall = 16;
constexpr size_t kLarge = 16 * 1024;

void BM_DigestUpdate16_Direct(benchmark::State &state) {
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  EVP_DigestInit(ctx, EVP_sha256());
  unsigned char buf[kSmall] = {1};
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_DigestUpdate(ctx, buf, kSmall));
  }
  EVP_MD_CTX_free(ctx);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSmall));
}

void BM_DigestUpdate16_Shim(benchmark::State &state) {
  ZYN_HANDLE *h = handle();
  EVP_MD_CTX *ctx = ZYN_EVP_MD_CTX_new(h);
  ZYN_EVP_DigestInit(h, ctx, ZYN_EVP_get_digestbyname(h, "SHA256"));
  unsigned char buf[kSmall] = {1};
  for (auto _ : state) {
    benchmark::DoNotOptimize(ZYN_EVP_DigestUpdate(h, ctx, buf, kSmall));
  }
  ZYN_EVP_MD_CTX_free(h, ctx);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSmall));
}

const unsigned char kKey[16] = {0x42};
const unsigned char kIv[12] = {0x24};

void BM_Gcm16K_Direct(benchmark::State &state) {
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit(ctx, EVP_aes_128_gcm(), kKey, kIv);
  std::vector<unsigned char> in(kLarge, 7), out(kLarge + 16);
  int len = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_EncryptUpdate(ctx, out.data(), &len, in.data(), int(kLarge)));
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLarge));
}

void BM_Gcm16K_Shim(benchmark::State &state) {
  ZYN_HANDLE *h = handle();
  EVP_CIPHER_CTX *ctx = ZYN_EVP_CIPHER_CTX_new(h);
  ZYN_EVP_EncryptInit(h, ctx, ZYN_EVP_get_cipherbyname(h, "AES-128-GCM"), kKey, kIv);
  std::vector<unsigned char> in(kLarge, 7), out(kLarge + 16);
  int len = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ZYN_EVP_EncryptUpdate(h, ctx, out.data(), &len, in.data(), int(kLarge)));
  }
  ZYN_EVP_CIPHER_CTX_free(h, ctx);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLarge));
}

// The repetitions of all four run randomly interleaved and the medians are
// compared, so that a frequency change or a busy neighbour during the run
// touches both sides of a pair alike.
constexpr int kRepetitions = 12;
BENCHMARK(BM_DigestUpdate16_Direct)->Repetitions(kRepetitions);
BENCHMARK(BM_DigestUpdate16_Shim)->Repetitions(kRepetitions);
BENCHMARK(BM_Gcm16K_Direct)->Repetitions(kRepetitions);
BENCHMARK(BM_Gcm16K_Shim)->Repetitions(kRepetitions);

}  // namespace

int main(int argc, char **argv) {
  // Random interleaving by default: repetitions of the pairs alternate.
  std::vector<char *> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int n = int(args.size());
  args.push_back(nullptr);
  argv = args.data();
  argc = n;
  bench_report::MedianReporter reporter;
  if (!bench_report::run(argc, argv, reporter)) return 1;

  struct Pair {
    const char *name, *direct, *shim;
    double target;
  };
  const Pair pairs[] = {
      {"SHA-256 update, 16 bytes", "BM_DigestUpdate16_Direct", "BM_DigestUpdate16_Shim", 1.05},
      {"AES-128-GCM encrypt, 16 KiB", "BM_Gcm16K_Direct", "BM_Gcm16K_Shim", 1.01},
  };
  // Reported, not enforced: `./run bench` goes on with the other benchmarks.
  for (const Pair &p : pairs) {
    const auto *d = reporter.median(p.direct), *s = reporter.median(p.shim);
    if (d == nullptr || s == nullptr) continue;
    const double ratio = s->time / d->time;
    std::printf(
        "%-28s direct %9.2f ns, through the shim %9.2f ns (%+.2f ns): ratio %.3f, %s %.2f\n",
        p.name, d->time, s->time, s->time - d->time, ratio, ratio <= p.target ? "within" : "ABOVE",
        p.target);
  }
  return 0;
}
