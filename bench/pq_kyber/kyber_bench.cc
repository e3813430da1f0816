// kyber_bench.cc - speed of the KEM (k = 2, 3, 4) and of its pieces on each
// instruction-set path this processor has, in microseconds, time-stamp
// counter ticks and yardsticks (yardstick.h), with the targets beside them.
//
// The path is chosen once per process: run without JVOP_PQ_ISA, the program
// runs itself once per available path with JVOP_PQ_ISA set (the benchmark
// arguments passed on), and each run reports its own path against its own
// yardstick; run with JVOP_PQ_ISA it measures that path only. After the
// summary of the medians, keypair + enc + dec (the figure with targets) is
// timed in alternation with the yardstick (alternation.h), and the verdicts
// there are taken on the best of the rounds. The KEM draws from a local
// deterministic generator, so the figures leave out the core library (its
// own draws, a SHAKE256 permutation each, stay in); the cost of a real draw
// through the shim (what the bridge adds per call) is measured at the end
// when a core library is staged.
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define JVOP_HAVE_RDTSC 1
#endif

#include "../alternation.h"
#include "../report.h"
#include "../yardstick.h"
#include "counter_random.h"
#include "jvop/zyn.h"
#include "jvop/zyn_ops.h"
#include "pq/isa.h"
#include "pq/keccak/fips202.h"
#include "pq/kyber/kem.h"
#include "pq/kyber/kernels.h"
#include "pq/kyber/sample.h"
#include "pq/random_bridge.h"

// The KEM's random source in this benchmark is SHAKE256 over a counter
// (counter_random.h), deterministic, so the KEM figures exclude the core
// library; they include its draws, a permutation each (three per keypair +
// enc + dec).

void pq_random_cleanup() {}

namespace {

uint64_t ticks() {
#ifdef JVOP_HAVE_RDTSC
  return __rdtsc();
#else
  return 0;
#endif
}

// Timed loop with the ticks per iteration as a counter.
template <typename F>
void timed(benchmark::State &state, F &&body) {
  const uint64_t t0 = ticks();
  for (auto _ : state) body();
  const uint64_t t1 = ticks();
  state.counters["ticks"] = static_cast<double>(t1 - t0) / static_cast<double>(state.iterations());
}

const kyber_params &params(const benchmark::State &state) {
  return *kyber_params_for(static_cast<uint32_t>(state.range(0)));
}

// ---- The KEM ------------------------------------------------------------------

struct Keys {
  std::vector<uint8_t> pk, sk, ct, ss;
  explicit Keys(const kyber_params &p)
      : pk(p.public_key), sk(p.secret_key), ct(p.ciphertext), ss(32) {
    crypto_kem_keypair(pk.data(), sk.data(), p.k);
    crypto_kem_enc(ct.data(), ss.data(), pk.data(), p.k);
  }
};

void BM_KemKeypair(benchmark::State &state) {
  const kyber_params &p = params(state);
  Keys keys(p);
  timed(state, [&] { crypto_kem_keypair(keys.pk.data(), keys.sk.data(), p.k); });
}

void BM_KemEnc(benchmark::State &state) {
  const kyber_params &p = params(state);
  Keys keys(p);
  timed(state, [&] { crypto_kem_enc(keys.ct.data(), keys.ss.data(), keys.pk.data(), p.k); });
}

void BM_KemDec(benchmark::State &state) {
  const kyber_params &p = params(state);
  Keys keys(p);
  timed(state, [&] { crypto_kem_dec(keys.ss.data(), keys.ct.data(), keys.sk.data(), p.k); });
}

// keypair + enc + dec in one iteration: the figure the targets are set for.
void BM_KemAllThree(benchmark::State &state) {
  const kyber_params &p = params(state);
  Keys keys(p);
  std::vector<uint8_t> ss2(32);
  timed(state, [&] {
    crypto_kem_keypair(keys.pk.data(), keys.sk.data(), p.k);
    crypto_kem_enc(keys.ct.data(), keys.ss.data(), keys.pk.data(), p.k);
    crypto_kem_dec(ss2.data(), keys.ct.data(), keys.sk.data(), p.k);
  });
}

void BM_Yardstick(benchmark::State &state) {
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  timed(state, [&] { bench_yardstick::run_once(ctx); });
  EVP_MD_CTX_free(ctx);
}

// ---- The pieces, on the kernels of the run's path -------------------------------

const uint8_t kSeed[kKyberSymBytes] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                       12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                       23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

void sample_matrix(kyber_spolyvec *a, const kyber_params &p,
                   const kyber_kernels &kern = kyber_kernels_active()) {
  int16_t *entries[kKyberMaxK * kKyberMaxK];
  kyber_matrix_entries(entries, a, p);
  kyber_sampling s;
  s.entries = entries;
  s.rho = kSeed;
  kyber_sample(s, p, kern);
}

kyber_spolyvec sample_vector(const kyber_params &p) {
  kyber_spolyvec v[kKyberMaxK];
  sample_matrix(v, p);
  return v[0];
}

// The public matrix: SHAKE128 of k^2 entries and their rejection sampling.
void BM_Matrix(benchmark::State &state) {
  const kyber_params &p = params(state);
  kyber_spolyvec a[kKyberMaxK];
  timed(state, [&] {
    sample_matrix(a, p);
    benchmark::DoNotOptimize(a);
  });
}

// The same in four lanes of the four-way permutation (the bare AVX2 table,
// whose sampler runs four), for the avx512 path, whose own runs eight, and
// the avx2 path, whose own runs five.
void BM_Matrix4(benchmark::State &state) {
  const kyber_params &p = params(state);
  const kyber_kernels &four = *kyber_kernels_avx2_table();
  kyber_spolyvec a[kKyberMaxK];
  timed(state, [&] {
    sample_matrix(a, p, four);
    benchmark::DoNotOptimize(a);
  });
}

// The noise of a key generation: 2k polynomials, SHAKE256 and binomial sampling.
void BM_Noise(benchmark::State &state) {
  const kyber_params &p = params(state);
  kyber_spolyvec v[2];
  int16_t *out[2 * kKyberMaxK];
  for (uint32_t i = 0; i < 2 * p.k; ++i) out[i] = v[i / p.k].vec[i % p.k].coeffs;
  timed(state, [&] {
    kyber_sampling s;
    s.noise = out;
    s.noise_count = 2 * p.k;
    s.noise_seed = kSeed;
    kyber_sample(s, p, kyber_kernels_active());
    benchmark::DoNotOptimize(v);
  });
}

void BM_Ntt(benchmark::State &state) {
  kyber_spoly a = sample_vector(kKyberParams[1]).vec[0];
  const kyber_kernels &kern = kyber_kernels_active();
  timed(state, [&] {
    // The input stays in range: the output of one transform is centred.
    kern.ntt(a.coeffs);
    benchmark::DoNotOptimize(a);
  });
}

void BM_InvNtt(benchmark::State &state) {
  kyber_spoly a = sample_vector(kKyberParams[1]).vec[0];
  const kyber_kernels &kern = kyber_kernels_active();
  kern.ntt(a.coeffs);
  const kyber_spoly in = a;
  timed(state, [&] {
    a = in;
    kern.invntt(a.coeffs);
    benchmark::DoNotOptimize(a);
  });
}

void BM_BaseMulAcc(benchmark::State &state) {
  const kyber_params &p = params(state);
  const kyber_spolyvec a = sample_vector(p), b = a;
  kyber_spoly r;
  const kyber_kernels &kern = kyber_kernels_active();
  timed(state, [&] {
    kern.basemul_acc(r.coeffs, a.vec, b.vec, p.k);
    benchmark::DoNotOptimize(r);
  });
}

// A vector's packing as the public key and ciphertext have it (11 bits),
// both ways, and as the secret key has it (13 bits), both ways.
void BM_Compress11(benchmark::State &state) {
  const kyber_params &p = params(state);
  const kyber_spolyvec v = sample_vector(p);
  uint8_t out[kKyberMaxK * kKyberPolyVecCompressedBytes];
  const kyber_kernels &kern = kyber_kernels_active();
  timed(state, [&] {
    for (uint32_t i = 0; i < p.k; ++i) {
      kern.compress11(out + kKyberPolyVecCompressedBytes * i, v.vec[i].coeffs);
    }
    benchmark::DoNotOptimize(out);
  });
}

void BM_Decompress11(benchmark::State &state) {
  const kyber_params &p = params(state);
  uint8_t in[kKyberMaxK * kKyberPolyVecCompressedBytes];
  for (size_t i = 0; i < sizeof in; ++i) in[i] = static_cast<uint8_t>(i * 37);
  kyber_spolyvec v;
  const kyber_kernels &kern = kyber_kernels_active();
  timed(state, [&] {
    for (uint32_t i = 0; i < p.k; ++i) {
      kern.decompress11(v.vec[i].coeffs, in + kKyberPolyVecCompressedBytes * i);
    }
    benchmark::DoNotOptimize(v);
  });
}

void BM_ToBytes(benchmark::State &state) {
  const kyber_params &p = params(state);
  const kyber_spolyvec v = sample_vector(p);
  uint8_t out[kKyberMaxK * kKyberPolyBytes];
  const kyber_kernels &kern = kyber_kernels_active();
  timed(state, [&] {
    for (uint32_t i = 0; i < p.k; ++i) kern.tobytes(out + kKyberPolyBytes * i, v.vec[i].coeffs);
    benchmark::DoNotOptimize(out);
  });
}

void BM_FromBytes(benchmark::State &state) {
  const kyber_params &p = params(state);
  uint8_t in[kKyberMaxK * kKyberPolyBytes];
  for (size_t i = 0; i < sizeof in; ++i) in[i] = static_cast<uint8_t>(i * 37);
  kyber_spolyvec v;
  const kyber_kernels &kern = kyber_kernels_active();
  timed(state, [&] {
    for (uint32_t i = 0; i < p.k; ++i) kern.frombytes(v.vec[i].coeffs, in + kKyberPolyBytes * i);
    benchmark::DoNotOptimize(v);
  });
}

// Rejection sampling of one matrix entry from its first four blocks.
void BM_RejUniform(benchmark::State &state) {
  uint8_t buf[kMatrixBlocks * kShake128Rate];
  shake128(buf, sizeof buf, kSeed, sizeof kSeed);
  int16_t r[kKyberN];
  const kyber_kernels &kern = kyber_kernels_active();
  timed(state, [&] {
    benchmark::DoNotOptimize(kern.rej_uniform(r, kKyberN, buf, sizeof buf));
    benchmark::DoNotOptimize(r);
  });
}

// Binomial sampling of one noise polynomial from its SHAKE256 bytes.
void BM_Cbd(benchmark::State &state) {
  const kyber_params &p = params(state);
  uint8_t buf[kKyberMaxNoiseBytes];
  shake256(buf, sizeof buf, kSeed, sizeof kSeed);
  kyber_spoly r;
  const kyber_kernels &kern = kyber_kernels_active();
  timed(state, [&] {
    kern.cbd(r.coeffs, buf, p.eta);
    benchmark::DoNotOptimize(r);
  });
}

void register_path_benchmarks() {
  benchmark::RegisterBenchmark("BM_Yardstick", BM_Yardstick)->Unit(benchmark::kMicrosecond);
  struct Ranked {
    const char *name;
    void (*fn)(benchmark::State &);
  };
  static constexpr Ranked kRanked[] = {{"BM_KemKeypair", BM_KemKeypair},
                                       {"BM_KemEnc", BM_KemEnc},
                                       {"BM_KemDec", BM_KemDec},
                                       {"BM_KemAllThree", BM_KemAllThree},
                                       {"BM_Matrix", BM_Matrix},
                                       {"BM_Noise", BM_Noise},
                                       {"BM_BaseMulAcc", BM_BaseMulAcc},
                                       {"BM_Compress11", BM_Compress11},
                                       {"BM_Decompress11", BM_Decompress11},
                                       {"BM_ToBytes", BM_ToBytes},
                                       {"BM_FromBytes", BM_FromBytes},
                                       {"BM_Cbd", BM_Cbd}};
  for (const Ranked &r : kRanked) {
    benchmark::RegisterBenchmark(r.name, r.fn)->DenseRange(2, 4)->Unit(benchmark::kMicrosecond);
  }
  if (jvop::pq_isa_active() != jvop::pq_isa::portable) {
    benchmark::RegisterBenchmark("BM_Matrix4", BM_Matrix4)
        ->DenseRange(2, 4)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("BM_Ntt", BM_Ntt)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_InvNtt", BM_InvNtt)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_RejUniform", BM_RejUniform)->Unit(benchmark::kMicrosecond);
}

// ---- Targets ------------------------------------------------------------------

// Targets of keypair + enc + dec in microseconds for a quiet machine of the
// class the figures were taken on; bench_yardstick::kQuietYardstick is the
// yardstick of such a machine, so a target in yardsticks is target over it.
using bench_yardstick::kQuietYardstick;
constexpr double kAvx2Targets[3] = {19, 29, 37};
constexpr double kPortableTargetK3 = 105;

// target_of returns the total's target for rank k on the path, or 0.
double target_of(jvop::pq_isa isa, uint32_t k) {
  if (isa == jvop::pq_isa::portable) return k == 3 ? kPortableTargetK3 : 0;
  return kAvx2Targets[k - 2];
}

void print_summary(const bench_report::MedianReporter &rep) {
  const jvop::pq_isa isa = jvop::pq_isa_active();
  const bench_report::Figures *y = rep.median_or_single("BM_Yardstick");
  if (y == nullptr || y->time <= 0) return;
  const double yard = y->time;
  std::printf("\n== path %s: yardstick %.1f us (OpenSSL SHAKE128 over %d single blocks) ==\n",
              jvop::pq_isa_name(isa), yard, bench_yardstick::kBlocks);
  const auto line = [&](const char *label, const std::string &name, double target) {
    const bench_report::Figures *f = rep.median_or_single(name);
    if (f == nullptr) return;
    std::printf("  %-28s %9.2f us %10.0f ticks %7.3f Y", label, f->time, f->counter("ticks"),
                f->time / yard);
    if (target > 0) {
      std::printf("   target %5.1f us = %.3f Y: %s", target, target / kQuietYardstick,
                  f->time / yard <= target / kQuietYardstick ? "met" : "not met");
    }
    std::printf("\n");
  };
  struct Row {
    const char *label;
    std::string name;
    double target;
  };
  // A heading is printed only over rows that ran (a filter may leave none).
  const auto group = [&](const std::string &heading, const std::vector<Row> &rows) {
    bool any = false;
    for (const Row &r : rows) any = any || rep.median_or_single(r.name) != nullptr;
    if (!any) return;
    std::printf(" %s\n", heading.c_str());
    for (const Row &r : rows) line(r.label, r.name, r.target);
  };
  for (uint32_t k = 2; k <= kKyberMaxK; ++k) {
    const std::string arg = std::string("/").append(std::to_string(k));
    group("k = " + std::to_string(k),
          {{"keypair", "BM_KemKeypair" + arg, 0},
           {"enc", "BM_KemEnc" + arg, 0},
           {"dec", "BM_KemDec" + arg, 0},
           {"keypair + enc + dec", "BM_KemAllThree" + arg, target_of(isa, k)},
           {"matrix (k^2 entries)", "BM_Matrix" + arg, 0},
           {"matrix in four lanes", "BM_Matrix4" + arg, 0},
           {"noise (2k polynomials)", "BM_Noise" + arg, 0},
           {"base products (k)", "BM_BaseMulAcc" + arg, 0},
           {"compress vector (11 bits)", "BM_Compress11" + arg, 0},
           {"decompress vector", "BM_Decompress11" + arg, 0},
           {"vector to bytes (13 bits)", "BM_ToBytes" + arg, 0},
           {"vector from bytes", "BM_FromBytes" + arg, 0},
           {"binomial sample (1 poly)", "BM_Cbd" + arg, 0}});
  }
  group("one polynomial", {{"transform", "BM_Ntt", 0},
                           {"inverse transform", "BM_InvNtt", 0},
                           {"rejection sampling (4 blocks)", "BM_RejUniform", 0}});
}

// ---- The targets' figures in alternation with the yardstick ----------------------

// Sixteen calls of keypair + enc + dec, call i drawing from the counter at 3i
// (keypair draws twice, enc once), so that every round does the same work.
constexpr int kAlternationCalls = 16;

// print_alternation times keypair + enc + dec in alternation with the yardstick
// (alternation.h) for each k whose benchmark ran.
void print_alternation(const bench_report::MedianReporter &rep) {
  const jvop::pq_isa isa = jvop::pq_isa_active();
  struct Run {
    uint32_t rank;
    Keys keys;
    std::vector<uint8_t> ss2 = std::vector<uint8_t>(32);
  };
  std::deque<Run> runs;
  bench_alternation::Section section;
  for (uint32_t k = 2; k <= kKyberMaxK; ++k) {
    if (rep.median_or_single("BM_KemAllThree/" + std::to_string(k)) == nullptr) continue;
    Run &r = runs.emplace_back(Run{k, Keys(*kyber_params_for(k))});
    section.add(
        "k = " + std::to_string(k) + " keypair+enc+dec", kAlternationCalls,
        [&r](int i) {
          test_common::g_random_counter = 3 * static_cast<uint64_t>(i);
          crypto_kem_keypair(r.keys.pk.data(), r.keys.sk.data(), r.rank);
          crypto_kem_enc(r.keys.ct.data(), r.keys.ss.data(), r.keys.pk.data(), r.rank);
          crypto_kem_dec(r.ss2.data(), r.keys.ct.data(), r.keys.sk.data(), r.rank);
        },
        target_of(isa, k));
  }
  if (!section.empty()) section.run(bench_alternation::rounds());
}

// ---- A draw through the shim, as the bridge makes it ----------------------------

ZYN_HANDLE *g_handle = nullptr;

void BM_ShimRandBytes32(benchmark::State &state) {
  uint8_t buf[32];
  timed(state, [&] {
    ZYN_RAND_bytes(g_handle, buf, sizeof buf);
    benchmark::DoNotOptimize(buf);
  });
}

// run_path runs this program for one path and waits for it; false when it
// could not be started or failed.
bool run_path(jvop::pq_isa isa, char **argv) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    setenv("JVOP_PQ_ISA", jvop::pq_isa_name(isa), 1);
    execv("/proc/self/exe", argv);
    std::perror("kyber bench: exec");
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// filter_selects says whether the --benchmark_filter among the arguments (a
// regular expression searched for in the name, negated by a leading '-';
// none selects everything) selects name, so that a run filtered to other
// benchmarks skips the shim's draw instead of reporting that nothing matched.
bool filter_selects(int argc, char **argv, const std::string &name) {
  constexpr std::string_view kFlag = "--benchmark_filter=";
  std::string filter;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, kFlag.size()) == kFlag) filter = arg.substr(kFlag.size());
  }
  if (filter.empty() || filter == "all") return true;
  const bool negated = filter[0] == '-';
  if (negated) filter.erase(0, 1);
  try {
    return std::regex_search(name, std::regex(filter, std::regex::extended)) != negated;
  } catch (const std::regex_error &) {
    return true;  // the benchmark library reports the bad expression itself
  }
}

int path_run(int argc, char **argv) {
  register_path_benchmarks();
  bench_report::MedianReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  if (!bench_report::run(argc, argv, reporter)) return 1;
  print_summary(reporter);
  print_alternation(reporter);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (std::getenv("JVOP_PQ_ISA") != nullptr) return path_run(argc, argv);

  int failed = 0;
  for (jvop::pq_isa isa : {jvop::pq_isa::portable, jvop::pq_isa::avx2, jvop::pq_isa::avx512}) {
    if (!jvop::pq_isa_available(isa)) {
      std::printf("\n== path %s: not available on this processor ==\n", jvop::pq_isa_name(isa));
      continue;
    }
    if (!run_path(isa, argv)) ++failed;
  }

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
  if (g_handle != nullptr && filter_selects(argc, argv, "BM_ShimRandBytes32")) {
    benchmark::RegisterBenchmark("BM_ShimRandBytes32", BM_ShimRandBytes32)
        ->Unit(benchmark::kMicrosecond);
    bench_report::MedianReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    if (!bench_report::run(argc, argv, reporter)) ++failed;
    const bench_report::Figures *draw = reporter.median_or_single("BM_ShimRandBytes32");
    if (draw != nullptr) {
      std::printf("\na 32-byte draw through the shim: %.2f us (keypair draws twice, enc once)\n",
                  draw->time);
    }
  }
  if (g_handle != nullptr) {
    ZYN_Cleanup(g_handle, &st);
  } else {
    std::printf("\nno core library could be attached: no draw through the shim measured\n");
  }
  return failed == 0 ? 0 : 1;
}
