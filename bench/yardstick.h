// yardstick.h - the in-run yardstick of the post-quantum benchmarks:
// OpenSSL's SHAKE128 over 200 single blocks (200 one-block messages of 32
// bytes, each squeezed for one 168-byte block: a permutation each, plus
// OpenSSL's per-message work). Machines of one class drift by up to 2x
// between runs; a figure divided by the yardstick of the same run does not,
// so figures and targets are compared as counts of yardsticks.
#ifndef JVOP_BENCH_YARDSTICK_H
#define JVOP_BENCH_YARDSTICK_H

#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include <cstdint>

namespace bench_yardstick {

inline constexpr int kBlocks = 200;

// The yardstick of a quiet machine of the class the targets are set for, in
// microseconds (the lowest median seen on it, see bench/README.md): a target
// in yardsticks is the target in microseconds over this.
inline constexpr double kQuietYardstick = 110.0;

// run_once is one yardstick's work.
inline void run_once(EVP_MD_CTX *ctx) {
  uint8_t in[32] = {1};
  uint8_t out[168];
  for (int i = 0; i < kBlocks; ++i) {
    in[0] = static_cast<uint8_t>(i);
    EVP_DigestInit_ex(ctx, EVP_shake128(), nullptr);
    EVP_DigestUpdate(ctx, in, sizeof in);
    EVP_DigestFinalXOF(ctx, out, sizeof out);
    benchmark::DoNotOptimize(out);
  }
}

}  // namespace bench_yardstick

#endif  // JVOP_BENCH_YARDSTICK_H
