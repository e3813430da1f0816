// forward_bench.cc - what the shim adds to a call.
//
// The same trivial table entry is called twice per pair: through the exported
// function (the shim's loads and tests from handle to entry, plus the call
// into the shim) and directly through a function pointer held in a register.
// The entries sit in a shared library of their own (core_entries.cc), as a
// core library's do. The difference is the shim's cost per call; the target
// is at most 2 ns. A second pair uses the 13-argument operation, whose
// arguments go partly on the stack.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "../report.h"
#include "core_entries.h"
#include "common/handle.h"
#include "jvop/core_abi.h"
#include "jvop/zyn.h"

namespace {

constexpr int kMdSizeWord = 33;
constexpr int kDeriveWord = 465;

struct FakeCore {
  void *table[ZYN_CORE_TABLE_WORDS] = {};
  void *const *library[1] = {table};
  lib_binding binding{library, nullptr};
  zyn_handle_st handle{};
  FakeCore() {
    table[kMdSizeWord] = reinterpret_cast<void *>(&api_bench_md_size);
    table[kDeriveWord] = reinterpret_cast<void *>(&api_bench_derive);
    handle.slot[0] = &binding;
  }
};

FakeCore &core() {
  static FakeCore c;
  return c;
}

void BM_MdSize_Direct(benchmark::State &state) {
  auto fn = reinterpret_cast<int (*)(const EVP_MD *)>(core().table[kMdSizeWord]);
  const EVP_MD *md = nullptr;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fn);
    benchmark::DoNotOptimize(md);
    benchmark::DoNotOptimize(fn(md));
  }
}

void BM_MdSize_Shim(benchmark::State &state) {
  ZYN_HANDLE *h = &core().handle;
  const EVP_MD *md = nullptr;
  for (auto _ : state) {
    benchmark::DoNotOptimize(h);
    benchmark::DoNotOptimize(md);
    benchmark::DoNotOptimize(ZYN_EVP_MD_size(h, md));
  }
}

using DeriveFn = int (*)(RSA *, BIGNUM *, BIGNUM *, BIGNUM *, BIGNUM *, const BIGNUM *,
                         const BIGNUM *, const BIGNUM *, const BIGNUM *, const BIGNUM *,
                         const BIGNUM *, const BIGNUM *, BN_GENCB *);

void BM_Derive13_Direct(benchmark::State &state) {
  auto fn = reinterpret_cast<DeriveFn>(core().table[kDeriveWord]);
  BIGNUM *b = nullptr;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fn);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(fn(nullptr, b, b, b, b, b, b, b, b, b, b, b, nullptr));
  }
}

void BM_Derive13_Shim(benchmark::State &state) {
  ZYN_HANDLE *h = &core().handle;
  BIGNUM *b = nullptr;
  for (auto _ : state) {
    benchmark::DoNotOptimize(h);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(
        ZYN_RSA_X931_derive_ex(h, nullptr, b, b, b, b, b, b, b, b, b, b, b, nullptr));
  }
}

constexpr int kRepetitions = 5;
BENCHMARK(BM_MdSize_Direct)->Repetitions(kRepetitions);
BENCHMARK(BM_MdSize_Shim)->Repetitions(kRepetitions);
BENCHMARK(BM_Derive13_Direct)->Repetitions(kRepetitions);
BENCHMARK(BM_Derive13_Shim)->Repetitions(kRepetitions);

}  // namespace

int main(int argc, char **argv) {
  bench_report::MedianReporter reporter;
  if (!bench_report::run(argc, argv, reporter)) return 1;

  // The target applies to an ordinary call; the 13-argument call also moves
  // its seven stack arguments up by one word (the handle goes first), which is
  // reported for information.
  constexpr double kTargetNs = 2.0;
  struct Pair {
    const char *name;
    bool has_target;
  };
  for (const Pair &pair : {Pair{"MdSize", true}, Pair{"Derive13", false}}) {
    const auto *direct = reporter.median(std::string("BM_") + pair.name + "_Direct");
    const auto *shim = reporter.median(std::string("BM_") + pair.name + "_Shim");
    if (direct == nullptr || shim == nullptr) continue;
    const double added = shim->time - direct->time;
    std::printf("%s: direct %.2f ns, through the shim %.2f ns: +%.2f ns per call (ratio %.2f)%s\n",
                pair.name, direct->time, shim->time, added, shim->time / direct->time,
                !pair.has_target     ? ""
                : added <= kTargetNs ? ", within the 2 ns target"
                                     : ", ABOVE the 2 ns target");
  }
  return 0;
}
