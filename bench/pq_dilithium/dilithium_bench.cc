// dilithium_bench.cc - Dilithium per mode and per instruction-set path, each
// figure beside an in-run yardstick, with the pieces of the operations.
//
// Run without JVOP_PQ_ISA, the program runs itself once per path this
// processor has (portable, avx2, avx512), with JVOP_PQ_ISA set, since the
// path of a process is chosen once; run with JVOP_PQ_ISA it measures that
// path only. Every benchmark reports microseconds (CPU and wall) and
// time-stamp-counter ticks per operation (x86); signing also the average attempt
// count over distinct 32-byte messages. The yardstick (yardstick.h) is
// measured in the same run: machines of this class drift by up to 2x between
// runs, so figures are compared as counts of yardsticks. The summary lists
// each operation and piece with its targets (for a quiet machine) and the
// ratio to them; then the operations with targets (modes 2 and 3) are timed
// in alternation with the yardstick (alternation.h), the verdicts there taken
// on the best of the rounds.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "../alternation.h"
#include "../report.h"
#include "../yardstick.h"
#include "counter_random.h"
#include "pq/dilithium/api.h"
#include "pq/dilithium/kernels.h"
#include "pq/dilithium/params.h"
#include "pq/dilithium/polyvec.h"
#include "pq/dilithium/sampling.h"
#include "pq/dilithium/sign.h"
#include "pq/isa.h"
#include "pq/keccak/fips202.h"
#include "pq/random_bridge.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define JVOP_HAVE_TSC 1
#endif

// Key generation needs random bytes; a SHAKE256 counter stream
// (counter_random.h) keeps the benchmark independent of any core library.
void pq_random_cleanup() {}

namespace {

using dilithium::kN;
using dilithium::params_for;
using dilithium::poly;

uint64_t ticks() {
#ifdef JVOP_HAVE_TSC
  return __rdtsc();
#else
  return 0;
#endif
}

// timed runs body once per iteration and reports the ticks per iteration.
template <typename F>
void timed(benchmark::State &state, F &&body) {
  const uint64_t t0 = ticks();
  for (auto _ : state) {
    body();
    benchmark::ClobberMemory();
  }
  state.counters["ticks"] = benchmark::Counter(static_cast<double>(ticks() - t0),
                                               benchmark::Counter::kAvgIterations);
}

// ---- The yardstick (../yardstick.h) ----------------------------------------

void BM_Yardstick(benchmark::State &state) {
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  timed(state, [&] { bench_yardstick::run_once(ctx); });
  EVP_MD_CTX_free(ctx);
}

// ---- Whole operations -------------------------------------------------------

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

void BM_Keypair(benchmark::State &state) {
  const auto mode = static_cast<uint32_t>(state.range(0));
  const dilithium::Params &p = *params_for(mode);
  std::vector<uint8_t> pk(p.pk_bytes), sk(p.sk_bytes);
  timed(state, [&] {
    benchmark::DoNotOptimize(dilithium::crypto_sign_keypair(pk.data(), sk.data(), mode));
  });
}

void BM_Sign(benchmark::State &state) {
  const auto mode = static_cast<uint32_t>(state.range(0));
  const Keys &k = keys(mode);
  std::vector<uint8_t> sm(k.sm.size());
  uint8_t msg[32] = {};
  uint64_t smlen = 0, n = 0, attempts_total = 0;
  timed(state, [&] {
    std::memcpy(msg, &n, sizeof n);  // a new message each time
    ++n;
    uint32_t attempts = 0;
    benchmark::DoNotOptimize(
        dilithium::sign_counting(sm.data(), &smlen, msg, sizeof msg, k.sk.data(), mode, &attempts));
    attempts_total += attempts;
  });
  state.counters["attempts"] = benchmark::Counter(static_cast<double>(attempts_total),
                                                  benchmark::Counter::kAvgIterations);
}

void BM_Open(benchmark::State &state) {
  const auto mode = static_cast<uint32_t>(state.range(0));
  const Keys &k = keys(mode);
  std::vector<uint8_t> m(k.smlen);
  uint64_t mlen = 0;
  timed(state, [&] {
    benchmark::DoNotOptimize(
        dilithium::crypto_sign_open(m.data(), &mlen, k.sm.data(), k.smlen, k.pk.data(), mode));
  });
}

// ---- Pieces -----------------------------------------------------------------

const uint8_t kSeed[dilithium::kGamma1SeedBytes] = {7, 1, 2, 3, 4, 5};

void BM_Matrix(benchmark::State &state) {
  const dilithium::Params &p = *params_for(static_cast<uint32_t>(state.range(0)));
  std::vector<poly> A(p.k * dilithium::kMaxL);
  timed(state, [&] { dilithium::expand_matrix(A.data(), kSeed, p); });
}

void BM_Secrets(benchmark::State &state) {
  const dilithium::Params &p = *params_for(static_cast<uint32_t>(state.range(0)));
  dilithium::polyvecl s1;
  dilithium::polyveck s2;
  timed(state, [&] { dilithium::sample_secrets(s1.vec, s2.vec, kSeed, p); });
}

// The mask of one signing attempt: l polynomials.
void BM_Mask(benchmark::State &state) {
  const dilithium::Params &p = *params_for(static_cast<uint32_t>(state.range(0)));
  dilithium::polyvecl y;
  uint16_t nonce = 0;
  timed(state, [&] {
    dilithium::sample_mask(y.vec, p.l, kSeed, nonce);
    nonce = static_cast<uint16_t>(nonce + p.l);
  });
}

void BM_Challenge(benchmark::State &state) {
  const dilithium::Params &p = *params_for(static_cast<uint32_t>(state.range(0)));
  dilithium::polyveck w1{};
  for (uint32_t i = 0; i < p.k; ++i) {
    for (uint32_t j = 0; j < kN; ++j) w1.vec[i].coeffs[j] = (i * 7 + j * 3) & 15;
  }
  poly c;
  timed(state, [&] { dilithium::challenge(&c, kSeed, w1.vec, p); });
}

// One kernel call of the process's path on a polynomial of reduced values.
poly reduced_poly(uint32_t salt) {
  poly a;
  uint64_t x = 0x9E3779B97F4A7C15ull * (salt + 1);
  for (uint32_t &c : a.coeffs) {
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    c = static_cast<uint32_t>(x >> 32) % dilithium::kQ;
  }
  return a;
}

enum Kernel {
  kNtt,
  kInvntt,
  kPointwiseAcc5,
  kDecompose,
  kMakeHint,
  kUseHint,
  kPower2round,
  kExceedsBound,
  kReduceFull,
  kRejUniform,
  kRejGamma1,
  kRejEta,
  kW1Pack,
  kRows5x4,
  kKernelCount
};
const char *const kKernelNames[kKernelCount] = {"ntt",
                                                "invntt",
                                                "pointwise_acc x5",
                                                "decompose",
                                                "make_hint",
                                                "use_hint",
                                                "power2round",
                                                "exceeds_bound",
                                                "reduce_full",
                                                "rej_uniform 840 B",
                                                "rej_gamma1 680 B",
                                                "rej_eta 272 B",
                                                "w1_pack",
                                                "acc_rows 5 x 4"};

void BM_Kernel(benchmark::State &state) {
  const dilithium::Kernels &kern = dilithium::kernels();
  const auto which = static_cast<Kernel>(state.range(0));
  dilithium::polyvecl u, v;
  for (uint32_t i = 0; i < dilithium::kMaxL; ++i) {
    u.vec[i] = reduced_poly(i);
    v.vec[i] = reduced_poly(10 + i);
  }
  poly a = reduced_poly(20), b = reduced_poly(21), r1, r0;
  poly hints{};
  for (uint32_t j = 0; j < kN; j += 9) hints.coeffs[j] = 1;
  std::vector<uint8_t> buf(840);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>(i * 151 + 7);
  uint32_t out[kN];
  poly w1;
  for (uint32_t j = 0; j < kN; ++j) w1.coeffs[j] = (j * 7 + 3) & 15;
  uint8_t packed[dilithium::kPolyW1PackedBytes];
  // Five rows of a matrix, kMaxL polynomials apart, and the products' rows.
  std::vector<uint32_t> rows(size_t{5} * dilithium::kMaxL * kN), w(size_t{5} * kN);
  for (size_t i = 0; i < rows.size(); ++i)
    rows[i] = u.vec[i / kN % dilithium::kMaxL].coeffs[i % kN];
  timed(state, [&] {
    switch (which) {
      case kNtt:
        r1 = a;
        kern.ntt(r1.coeffs);
        break;
      case kInvntt:
        r1 = a;
        kern.invntt(r1.coeffs);
        break;
      case kPointwiseAcc5:
        kern.pointwise_acc(r1.coeffs, u.vec[0].coeffs, v.vec[0].coeffs, 5);
        break;
      case kDecompose: kern.decompose(r1.coeffs, r0.coeffs, a.coeffs); break;
      case kMakeHint:
        benchmark::DoNotOptimize(kern.make_hint(r1.coeffs, a.coeffs, b.coeffs));
        break;
      case kUseHint: kern.use_hint(r1.coeffs, a.coeffs, hints.coeffs); break;
      case kPower2round: kern.power2round(r1.coeffs, r0.coeffs, a.coeffs); break;
      case kExceedsBound:
        benchmark::DoNotOptimize(kern.exceeds_bound(a.coeffs, dilithium::kGamma2));
        break;
      case kReduceFull:
        r1 = b;
        kern.reduce_full(r1.coeffs);
        break;
      case kRejUniform: benchmark::DoNotOptimize(kern.rej_uniform(out, kN, buf.data(), 840)); break;
      case kRejGamma1: benchmark::DoNotOptimize(kern.rej_gamma1(out, kN, buf.data(), 680)); break;
      case kRejEta: benchmark::DoNotOptimize(kern.rej_eta(out, kN, buf.data(), 272, 5)); break;
      case kW1Pack:
        kern.w1_pack(packed, w1.coeffs);
        benchmark::DoNotOptimize(packed);
        break;
      case kRows5x4:
        kern.pointwise_acc_rows(w.data(), rows.data(), v.vec[0].coeffs, 5, 4);
        benchmark::DoNotOptimize(w.data());
        break;
      case kKernelCount: break;
    }
    benchmark::DoNotOptimize(r1);
  });
}

constexpr int kRepetitions = 5;
BENCHMARK(BM_Yardstick)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_Keypair)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_Sign)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_Open)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_Matrix)->DenseRange(2, 3)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_Secrets)->DenseRange(2, 3)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_Mask)->DenseRange(2, 3)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_Challenge)->DenseRange(2, 3)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_Kernel)
    ->DenseRange(0, kKernelCount - 1)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions);

// Targets in microseconds on a quiet machine of the development class
// (keypair, sign of a 32-byte message, open); 0 where none is set. The
// vector paths share theirs.
struct Target {
  const char *path;
  uint32_t mode;
  double keypair, sign, open;
};
constexpr Target kTargets[] = {
    {"avx2", 2, 34, 80, 34},   {"avx2", 3, 40, 90, 40},      {"avx512", 2, 34, 80, 34},
    {"avx512", 3, 40, 90, 40}, {"portable", 3, 88, 295, 80},
};

const Target *target_for(const char *path, uint32_t mode) {
  for (const Target &t : kTargets) {
    if (std::strcmp(t.path, path) == 0 && t.mode == mode) return &t;
  }
  return nullptr;
}

// The summary gives CPU time (the benchmark thread's; on a shared machine
// wall time also counts the time other processes had the core), wall time,
// TSC ticks (wall) and the CPU time as a count of yardsticks, and, where a
// target is set, the target in microseconds and the figure against it: the
// count of yardsticks over the target's count on a quiet machine (target /
// kQuietYardstick), so that a slow spell of the host moves both.
void summary(const bench_report::MedianReporter &reporter) {
  const char *path = jvop::pq_isa_name(jvop::pq_isa_active());
  const bench_report::Figures *yard = reporter.median_or_single("BM_Yardstick");
  const double y = yard != nullptr ? yard->cpu : 0;
  std::printf("\npath %s; yardstick (OpenSSL SHAKE128, %d single blocks) %.2f us CPU\n", path,
              bench_yardstick::kBlocks, y);
  std::printf("  %-22s %9s %9s %10s %10s %8s %9s\n", "operation", "us CPU", "us wall", "ticks",
              "yardsticks", "target", "vs target");
  const auto line = [&](const std::string &label, const std::string &name, double target) {
    const bench_report::Figures *f = reporter.median_or_single(name);
    if (f == nullptr) return;
    std::printf("  %-22s %9.2f %9.2f %10.0f %10.4f", label.c_str(), f->cpu, f->time,
                f->counter("ticks"), y > 0 ? f->cpu / y : 0.0);
    if (target > 0) {
      // Against the target in yardsticks of a quiet machine, as the run's
      // own count of yardsticks; in microseconds only when no yardstick ran.
      const double vs = y > 0 ? (f->cpu / y) / (target / bench_yardstick::kQuietYardstick)
                              : f->cpu / target;
      std::printf(" %8.1f %8.2fx%s", target, vs, vs <= 1 ? "" : " ABOVE");
    }
    const double attempts = f->counter("attempts");
    if (attempts > 0) std::printf("   %.2f attempts", attempts);
    std::printf("\n");
  };
  for (uint32_t mode = 0; mode < 4; ++mode) {
    const Target *t = target_for(path, mode);
    const std::string m = std::to_string(mode);
    line("mode " + m + " keypair", "BM_Keypair/" + m, t ? t->keypair : 0);
    line("mode " + m + " sign", "BM_Sign/" + m, t ? t->sign : 0);
    line("mode " + m + " open", "BM_Open/" + m, t ? t->open : 0);
  }
  for (uint32_t mode = 2; mode < 4; ++mode) {
    const std::string m = std::to_string(mode);
    line("mode " + m + " matrix", "BM_Matrix/" + m, 0);
    line("mode " + m + " s1, s2", "BM_Secrets/" + m, 0);
    line("mode " + m + " mask (l)", "BM_Mask/" + m, 0);
    line("mode " + m + " challenge", "BM_Challenge/" + m, 0);
  }
  for (int k = 0; k < kKernelCount; ++k) line(kKernelNames[k], "BM_Kernel/" + std::to_string(k), 0);
}

// ---- The targets' figures in alternation with the yardstick ---------------

// Calls per figure: key generation i draws from the counter at i, and
// verification checks one signature throughout. Signing takes the first
// messages of BM_Sign's sequence under the key of counter 0; their count per
// mode is where the set's mean attempt count meets that of 20000 messages
// (mode 2: 6.61 against 6.61, mode 3: 4.32 against 4.32), so the figure
// stands for the average message.
constexpr int kKeyCalls = 16;
int sign_calls(uint32_t mode) { return mode == 2 ? 102 : 50; }

void message(uint8_t (&msg)[32], uint64_t n) {
  std::memset(msg, 0, sizeof msg);
  std::memcpy(msg, &n, sizeof n);
}

// The key of counter 0 and its signature of message 0, and the buffers the
// operations timed write into.
struct ModeRun {
  explicit ModeRun(uint32_t m) : mode(m) {
    const dilithium::Params &p = *params_for(mode);
    pk.resize(p.pk_bytes);
    sk.resize(p.sk_bytes);
    sm.resize(p.crypto_bytes + 32);
    pk_out.resize(pk.size());
    sk_out.resize(sk.size());
    sm_out.resize(sm.size());
    test_common::g_random_counter = 0;
    dilithium::crypto_sign_keypair(pk.data(), sk.data(), mode);
    message(msg, 0);
    dilithium::crypto_sign(sm.data(), &smlen, msg, sizeof msg, sk.data(), mode);
  }
  uint32_t mode;
  std::vector<uint8_t> pk, sk, sm, pk_out, sk_out, sm_out;
  uint64_t smlen = 0, len = 0;
  uint8_t msg[32];
};

// alternation times, for modes 2 and 3, each of keypair, sign and open whose
// benchmark ran in alternation with the yardstick (alternation.h).
void alternation(const bench_report::MedianReporter &reporter) {
  const char *path = jvop::pq_isa_name(jvop::pq_isa_active());
  const auto ran = [&](const std::string &name) {
    return reporter.median_or_single(name) != nullptr;
  };
  std::deque<ModeRun> runs;
  bench_alternation::Section section;
  for (uint32_t mode = 2; mode < 4; ++mode) {
    const Target *t = target_for(path, mode);
    const std::string m = std::to_string(mode);
    ModeRun &r = runs.emplace_back(mode);
    if (ran("BM_Keypair/" + m)) {
      section.add(
          "mode " + m + " keypair", kKeyCalls,
          [&r](int i) {
            test_common::g_random_counter = static_cast<uint64_t>(i);
            dilithium::crypto_sign_keypair(r.pk_out.data(), r.sk_out.data(), r.mode);
          },
          t ? t->keypair : 0);
    }
    if (ran("BM_Sign/" + m)) {
      const int calls = sign_calls(mode);
      uint64_t attempts = 0;
      for (int i = 0; i < calls; ++i) {
        uint32_t a = 0;
        message(r.msg, static_cast<uint64_t>(i));
        dilithium::sign_counting(r.sm_out.data(), &r.len, r.msg, sizeof r.msg, r.sk.data(), mode,
                                 &a);
        attempts += a;
      }
      char tail[64];
      std::snprintf(tail, sizeof tail, "   %.2f attempts (%d messages)",
                    static_cast<double>(attempts) / calls, calls);
      section.add(
          "mode " + m + " sign", calls,
          [&r](int i) {
            message(r.msg, static_cast<uint64_t>(i));
            dilithium::crypto_sign(r.sm_out.data(), &r.len, r.msg, sizeof r.msg, r.sk.data(),
                                   r.mode);
          },
          t ? t->sign : 0, tail);
    }
    if (ran("BM_Open/" + m)) {
      section.add(
          "mode " + m + " open", kKeyCalls,
          [&r](int) {
            dilithium::crypto_sign_open(r.sm_out.data(), &r.len, r.sm.data(), r.smlen, r.pk.data(),
                                        r.mode);
          },
          t ? t->open : 0);
    }
  }
  if (!section.empty()) section.run(bench_alternation::rounds());
}

// run_each_path runs this program once per available path with
// JVOP_PQ_ISA set and returns the worst exit status.
int run_each_path(char **argv) {
  int worst = 0;
  for (jvop::pq_isa isa : {jvop::pq_isa::portable, jvop::pq_isa::avx2, jvop::pq_isa::avx512}) {
    if (!jvop::pq_isa_available(isa)) continue;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
      setenv("JVOP_PQ_ISA", jvop::pq_isa_name(isa), 1);
      execv("/proc/self/exe", argv);
      std::perror("execv");
      _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      worst = 1;
    }
  }
  return worst;
}

}  // namespace

int main(int argc, char **argv) {
  if (std::getenv("JVOP_PQ_ISA") == nullptr) return run_each_path(argv);
  std::printf("== Dilithium, path %s\n", jvop::pq_isa_name(jvop::pq_isa_active()));
  bench_report::MedianReporter reporter;
  if (!bench_report::run(argc, argv, reporter)) return 1;
  summary(reporter);
  alternation(reporter);
  return 0;
}
