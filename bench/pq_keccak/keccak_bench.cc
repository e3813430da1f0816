// keccak_bench.cc - speed of the Keccak code: the single-state functions
// against OpenSSL's EVP SHA3-256 and SHAKE128 (throughput ratio, target at
// least 1.0 at 64 KiB), and the four-way permutation and SHAKE128 sponge of
// each instruction-set path against four single-state runs (the per-state
// speed-up).
#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "../alternation.h"
#include "../report.h"
#include "pq/isa.h"
#include "pq/keccak/fips202.h"
#include "pq/keccak/fips202x4.h"
#include "pq/keccak/fips202x5.h"
#include "pq/keccak/keccak_internal.h"

namespace {

using bench_alternation::seconds_of;
using jvop::pq_isa;

enum Hash { kSha3_256 = 0, kShake128 = 1 };
const char *const kHashNames[] = {"SHA3-256", "SHAKE128"};
constexpr int kLengths[] = {64, 1024, 65536};

// ours_hash and openssl_hash hash len bytes of in with h into the 32 bytes
// of out, the one through this library, the other through OpenSSL's EVP
// (md of h, on ctx).
void ours_hash(Hash h, uint8_t out[32], const uint8_t *in, size_t len) {
  if (h == kSha3_256) {
    sha3_256(out, in, len);
  } else {
    shake128(out, 32, in, len);
  }
}

const EVP_MD *md_of(Hash h) { return h == kSha3_256 ? EVP_sha3_256() : EVP_shake128(); }

void openssl_hash(EVP_MD_CTX *ctx, Hash h, uint8_t out[32], const uint8_t *in, size_t len) {
  EVP_DigestInit_ex(ctx, md_of(h), nullptr);
  EVP_DigestUpdate(ctx, in, len);
  if (h == kSha3_256) {
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx, out, &n);
  } else {
    EVP_DigestFinalXOF(ctx, out, 32);
  }
}

void BM_Ours(benchmark::State &state) {
  const Hash h = static_cast<Hash>(state.range(0));
  const size_t len = static_cast<size_t>(state.range(1));
  std::vector<uint8_t> in(len, 0xA5);
  uint8_t out[32];
  for (auto _ : state) {
    ours_hash(h, out, in.data(), len);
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
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  for (auto _ : state) {
    openssl_hash(ctx, h, out, in.data(), len);
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * len));
  state.SetLabel(kHashNames[h]);
}

void hash_args(benchmark::internal::Benchmark *b) {
  for (int h : {kSha3_256, kShake128}) {
    for (int len : kLengths) b->Args({h, len});
  }
}

BENCHMARK(BM_Ours)->Apply(hash_args);
BENCHMARK(BM_OpenSSL)->Apply(hash_args);

// ---- One state against four ---------------------------------------------------

void BM_Permute(benchmark::State &state) {
  keccak_state st{};
  for (auto _ : state) {
    keccak_f1600(&st);
    benchmark::DoNotOptimize(st);
  }
}
BENCHMARK(BM_Permute);

bool skip_unavailable(benchmark::State &state, pq_isa isa) {
  if (jvop::pq_isa_available(isa)) {
    state.SetLabel(jvop::pq_isa_name(isa));
    return false;
  }
  state.SkipWithError("path not available here");
  return true;
}

// The single-state permutation of each path through its own entry, whatever
// path the process runs.
void BM_PermutePath(benchmark::State &state) {
  const auto isa = static_cast<pq_isa>(state.range(0));
  if (skip_unavailable(state, isa)) return;
  const auto &path = jvop::keccak::single_path_for(isa);
  keccak_state st{};
  for (auto _ : state) {
    path.permute(st.s);
    benchmark::DoNotOptimize(st);
  }
}
BENCHMARK(BM_PermutePath)
    ->Arg(static_cast<int>(pq_isa::portable))
    ->Arg(static_cast<int>(pq_isa::avx2))
    ->Arg(static_cast<int>(pq_isa::avx512));

void BM_PermuteX4(benchmark::State &state) {
  const auto isa = static_cast<pq_isa>(state.range(0));
  if (skip_unavailable(state, isa)) return;
  const auto &path = jvop::keccak::x4_path_for(isa);
  keccak_state_x4 st{};
  for (auto _ : state) {
    path.permute(&st);
    benchmark::DoNotOptimize(st);
  }
}
BENCHMARK(BM_PermuteX4)
    ->Arg(static_cast<int>(pq_isa::portable))
    ->Arg(static_cast<int>(pq_isa::avx2))
    ->Arg(static_cast<int>(pq_isa::avx512));

// Five states: four in the four-way form, a fifth beside them.
void BM_PermuteX5(benchmark::State &state) {
  const auto isa = static_cast<pq_isa>(state.range(0));
  if (skip_unavailable(state, isa)) return;
  const auto &path = jvop::keccak::x5_path_for(isa);
  keccak_state_x5 st{};
  for (auto _ : state) {
    path.permute(&st);
    benchmark::DoNotOptimize(st);
  }
}
BENCHMARK(BM_PermuteX5)
    ->Arg(static_cast<int>(pq_isa::portable))
    ->Arg(static_cast<int>(pq_isa::avx2))
    ->Arg(static_cast<int>(pq_isa::avx512));

// A Kyber matrix entry's worth of SHAKE128: a 34-byte seed, three blocks.
constexpr size_t kSeedLen = 34;
constexpr uint32_t kBlocks = 3;

void BM_Shake128Single(benchmark::State &state) {
  uint8_t seed[kSeedLen] = {1, 2, 3};
  uint8_t out[kBlocks * kShake128Rate];
  for (auto _ : state) {
    keccak_state st;
    shake128_absorb(&st, seed, sizeof seed);
    shake128_squeeze_blocks(out, kBlocks, &st);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Shake128Single);

void BM_Shake128X4(benchmark::State &state) {
  const auto isa = static_cast<pq_isa>(state.range(0));
  if (skip_unavailable(state, isa)) return;
  const auto &path = jvop::keccak::x4_path_for(isa);
  uint8_t seed[4][kSeedLen] = {{1}, {2}, {3}, {4}};
  uint8_t out[4][kBlocks * kShake128Rate];
  const uint8_t *const in[4] = {seed[0], seed[1], seed[2], seed[3]};
  uint8_t *const outp[4] = {out[0], out[1], out[2], out[3]};
  for (auto _ : state) {
    keccak_state_x4 st;
    path.absorb(&st, kShake128Rate, in, kSeedLen, 0x1F);
    path.squeeze(outp, kBlocks, &st, kShake128Rate);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Shake128X4)
    ->Arg(static_cast<int>(pq_isa::portable))
    ->Arg(static_cast<int>(pq_isa::avx2))
    ->Arg(static_cast<int>(pq_isa::avx512));

// ab_ratio times ours and OpenSSL's hash of len bytes in alternation, a few
// calls of each at a time, and returns OpenSSL's total time over ours: a
// machine that speeds up or slows down during the run affects both alike.
double ab_ratio(Hash h, size_t len) {
  std::vector<uint8_t> in(len, 0xA5);
  uint8_t out[32];
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  const int calls = len >= 65536 ? 2 : len >= 1024 ? 64 : 1024;
  double ours = 0, theirs = 0;
  for (int round = 0; round < 200; ++round) {
    ours += seconds_of([&] {
      for (int i = 0; i < calls; ++i) {
        ours_hash(h, out, in.data(), len);
        benchmark::DoNotOptimize(out);
      }
    });
    theirs += seconds_of([&] {
      for (int i = 0; i < calls; ++i) {
        openssl_hash(ctx, h, out, in.data(), len);
        benchmark::DoNotOptimize(out);
      }
    });
  }
  EVP_MD_CTX_free(ctx);
  return theirs / ours;
}

// single_ns times the single-state permutation of every available path in
// alternation, a batch of each at a time, and writes the nanoseconds per
// permutation of path i to ns[i] (0 for a path this machine lacks).
void single_ns(double ns[3]) {
  constexpr int kBatch = 2000, kRounds = 200;
  double total[3]{};
  keccak_state st{};
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < 3; ++i) {
      const auto isa = static_cast<pq_isa>(i);
      if (!jvop::pq_isa_available(isa)) continue;
      const auto &path = jvop::keccak::single_path_for(isa);
      total[i] += seconds_of([&] {
        for (int k = 0; k < kBatch; ++k) {
          path.permute(st.s);
          benchmark::DoNotOptimize(st);
        }
      });
    }
  }
  for (int i = 0; i < 3; ++i) ns[i] = total[i] * 1e9 / (kRounds * kBatch);
}

// five_over_four times, on path isa, the five-way squeeze of one SHAKE128
// block and the four-way one in alternation, a batch of each at a time, and
// returns the five-way time over the four-way one.
double five_over_four(pq_isa isa) {
  constexpr int kBatch = 500, kRounds = 200;
  const auto &x4 = jvop::keccak::x4_path_for(isa);
  const auto &x5 = jvop::keccak::x5_path_for(isa);
  keccak_state_x4 s4{};
  keccak_state_x5 s5{};
  uint8_t out[5][kShake128Rate];
  uint8_t *const outp[5] = {out[0], out[1], out[2], out[3], out[4]};
  double four = 0, five = 0;
  for (int round = 0; round < kRounds; ++round) {
    four += seconds_of([&] {
      for (int k = 0; k < kBatch; ++k) {
        x4.squeeze(outp, 1, &s4, kShake128Rate);
        benchmark::DoNotOptimize(out);
      }
    });
    five += seconds_of([&] {
      for (int k = 0; k < kBatch; ++k) {
        x5.squeeze(outp, 1, &s5, kShake128Rate);
        benchmark::DoNotOptimize(out);
      }
    });
  }
  return five / four;
}

double time_of(const bench_report::MedianReporter &r, const char *name) {
  const bench_report::Figures *f = r.median_or_single(name);
  return f == nullptr ? 0 : f->time;
}

}  // namespace

int main(int argc, char **argv) {
  bench_report::MedianReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  if (!bench_report::run(argc, argv, reporter)) return 1;

  std::printf(
      "\nThroughput of our Keccak (%s path) relative to OpenSSL's EVP, target >= 1.00 "
      "at 64 KiB\n(from the medians above; then timed in alternation):\n",
      jvop::pq_isa_name(jvop::pq_isa_active()));
  for (int h : {kSha3_256, kShake128}) {
    for (int len : kLengths) {
      char ours_name[64], theirs_name[64];
      std::snprintf(ours_name, sizeof ours_name, "BM_Ours/%d/%d", h, len);
      std::snprintf(theirs_name, sizeof theirs_name, "BM_OpenSSL/%d/%d", h, len);
      const double ours = time_of(reporter, ours_name), theirs = time_of(reporter, theirs_name);
      if (ours <= 0 || theirs <= 0) continue;
      std::printf("  %-8s %6d B: %.2f   %.2f\n", kHashNames[h], len, theirs / ours,
                  ab_ratio(static_cast<Hash>(h), static_cast<size_t>(len)));
    }
  }
  if (time_of(reporter, "BM_PermutePath/0") > 0) {
    double ns[3];
    single_ns(ns);
    std::printf(
        "\nSingle-state permutation of each path, timed in alternation (ns, and "
        "relative to portable):\n");
    for (int i = 0; i < 3; ++i) {
      if (ns[i] > 0) {
        std::printf("  %-8s %7.1f  %.2f\n", jvop::pq_isa_name(static_cast<pq_isa>(i)), ns[i],
                    ns[i] / ns[0]);
      }
    }
  }
  std::printf("\nFour states against four single ones (per-state speed-up):\n");
  const double one = time_of(reporter, "BM_Permute");
  const double sponge = time_of(reporter, "BM_Shake128Single");
  for (pq_isa isa : {pq_isa::portable, pq_isa::avx2, pq_isa::avx512}) {
    char perm_name[64], sponge_name[64];
    std::snprintf(perm_name, sizeof perm_name, "BM_PermuteX4/%d", static_cast<int>(isa));
    std::snprintf(sponge_name, sizeof sponge_name, "BM_Shake128X4/%d", static_cast<int>(isa));
    const double perm4 = time_of(reporter, perm_name), sponge4 = time_of(reporter, sponge_name);
    if (one > 0 && perm4 > 0) {
      std::printf("  %-8s permutation: %.2f\n", jvop::pq_isa_name(isa), 4 * one / perm4);
    }
    if (sponge > 0 && sponge4 > 0) {
      std::printf("  %-8s SHAKE128, 34 B in, %u blocks out: %.2f\n", jvop::pq_isa_name(isa),
                  kBlocks, 4 * sponge / sponge4);
    }
  }
  if (time_of(reporter, "BM_PermuteX5/0") > 0) {
    std::printf(
        "\nFive states (four-way form and one beside it) against four, one SHAKE128 block\n"
        "squeezed, timed in alternation (time of five over time of four):\n");
    for (pq_isa isa : {pq_isa::portable, pq_isa::avx2, pq_isa::avx512}) {
      if (jvop::pq_isa_available(isa)) {
        std::printf("  %-8s %.2f\n", jvop::pq_isa_name(isa), five_over_four(isa));
      }
    }
  }
  return 0;
}
