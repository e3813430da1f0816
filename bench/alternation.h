// alternation.h - operations timed in alternation with the yardstick
// (yardstick.h) in one process, for verdicts that hold on a noisy machine.
//
// An operation is a fixed set of calls (call i's inputs depend on i alone, so
// every round does the same work), cut into slices of consecutive calls that
// each take about as long as one yardstick. A round of an operation times,
// slice by slice, one yardstick run and then the slice; the rounds of all
// operations of a section take turns. Interference from other work on the
// host only ever adds time, so the fastest round of each slice is the quiet
// machine's figure for it: the operation's figure is the sum of those minima
// over the calls, set against the fastest of the yardsticks timed beside it.
// A burst that hits the operation and not the yardstick (or the other way
// round) in some of the rounds does not move the verdict. The median over the
// rounds of each round's own ratio (its calls' time over its yardsticks'
// mean) is printed beside it, as the figure of a typical moment.
#ifndef JVOP_BENCH_ALTERNATION_H
#define JVOP_BENCH_ALTERNATION_H

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "yardstick.h"

namespace bench_alternation {

// Rounds per figure unless JVOP_BENCH_ROUNDS says otherwise.
inline constexpr int kDefaultRounds = 100;

// rounds returns JVOP_BENCH_ROUNDS when it is a positive count, else
// kDefaultRounds.
inline int rounds() {
  const char *env = std::getenv("JVOP_BENCH_ROUNDS");
  if (env == nullptr) return kDefaultRounds;
  char *end = nullptr;
  const long n = std::strtol(env, &end, 10);
  return end != env && *end == '\0' && n > 0 && n <= 1000000 ? static_cast<int>(n) : kDefaultRounds;
}

// seconds_of returns the wall time that body() takes: the clock of every
// alternation in the benchmark programs.
template <typename F>
double seconds_of(F &&body) {
  using clock = std::chrono::steady_clock;
  const auto t0 = clock::now();
  body();
  return std::chrono::duration<double>(clock::now() - t0).count();
}

struct Figures {
  double best_us = 0;       // per call: the slices' fastest rounds, summed, over the calls
  double yardstick_us = 0;  // the fastest of the yardsticks timed beside them
  double median_ratio = 0;  // the median of the rounds' own ratios

  // ratio is the figure in yardsticks, the one a verdict is taken on.
  double ratio() const { return best_us / yardstick_us; }
};

// Section times the operations added to it in alternation with the yardstick
// and prints one line each. Its rounds take every operation in turn, so each
// operation's rounds spread over the whole section and a quiet spell of the
// host, wherever it falls, reaches all of them.
class Section {
 public:
  Section() : ctx_(EVP_MD_CTX_new()) {}
  ~Section() { EVP_MD_CTX_free(ctx_); }
  Section(const Section &) = delete;
  Section &operator=(const Section &) = delete;

  // add takes call(0) ... call(calls - 1) as one operation, printed as label
  // with its target in microseconds (0: none) and tail after it. What call
  // refers to must outlive run. An operation of no calls is left out.
  void add(std::string label, int calls, std::function<void(int)> call, double target_us,
           std::string tail = "") {
    if (calls < 1) return;
    Entry e;
    e.label = std::move(label);
    e.tail = std::move(tail);
    e.calls = calls;
    e.target_us = target_us;
    e.call = std::move(call);
    // Warm both up and size the slices from the faster of two passes.
    double yard = yardstick(), first = seconds_of([&] { e.call(0); });
    yard = std::min(yard, yardstick());
    first = std::min(first, seconds_of([&] { e.call(0); }));
    e.per_slice = std::clamp(static_cast<int>(std::lround(yard / std::max(first, 1e-9))), 1, calls);
    e.best.assign(static_cast<size_t>((calls + e.per_slice - 1) / e.per_slice), INFINITY);
    entries_.push_back(std::move(e));
  }

  bool empty() const { return entries_.empty(); }

  // run times rounds rounds of every operation added and prints the section.
  void run(int rounds) {
    for (int r = 0; r < rounds; ++r) {
      for (Entry &e : entries_) round(e);
    }
    std::printf(
        "\ntimed in alternation with the yardstick (best of %d rounds; a target in yardsticks "
        "is\nthe target over %.0f us, the quiet machine's yardstick; the verdict is on the "
        "best-of ratio):\n",
        rounds, bench_yardstick::kQuietYardstick);
    std::printf("  %-22s %9s %10s %8s %9s  %s\n", "operation", "best us", "yardstick", "best Y",
                "median Y", "target");
    for (const Entry &e : entries_) print(e, figures(e));
  }

 private:
  struct Entry {
    std::string label, tail;
    int calls = 0;
    double target_us = 0;
    std::function<void(int)> call;
    int per_slice = 1;
    std::vector<double> best;     // per slice, seconds
    double best_yard = INFINITY;  // seconds
    std::vector<double> ratios;   // per round
  };

  double yardstick() {
    return seconds_of([this] { bench_yardstick::run_once(ctx_); });
  }

  // round times each slice of e once, each after a yardstick.
  void round(Entry &e) {
    double ops = 0, yards = 0;
    const size_t slices = e.best.size();
    for (size_t s = 0; s < slices; ++s) {
      const double y = yardstick();
      const int begin = static_cast<int>(s) * e.per_slice;
      const int end = std::min(e.calls, begin + e.per_slice);
      const double t = seconds_of([&] {
        for (int i = begin; i < end; ++i) e.call(i);
      });
      e.best_yard = std::min(e.best_yard, y);
      e.best[s] = std::min(e.best[s], t);
      ops += t;
      yards += y;
    }
    e.ratios.push_back((ops / e.calls) / (yards / static_cast<double>(slices)));
  }

  static Figures figures(const Entry &e) {
    Figures f;
    double sum = 0;
    for (double b : e.best) sum += b;
    f.best_us = sum / e.calls * 1e6;
    f.yardstick_us = e.best_yard * 1e6;
    std::vector<double> r = e.ratios;
    std::sort(r.begin(), r.end());
    const size_t n = r.size();
    if (n > 0) f.median_ratio = n % 2 == 1 ? r[n / 2] : (r[n / 2 - 1] + r[n / 2]) / 2;
    return f;
  }

  static void print(const Entry &e, const Figures &f) {
    char target[48] = "-";
    if (e.target_us > 0) {
      const double y = e.target_us / bench_yardstick::kQuietYardstick;
      std::snprintf(target, sizeof target, "%5.1f us = %.3f Y: %s", e.target_us, y,
                    f.ratio() <= y ? "met" : "not met");
    }
    std::printf("  %-22s %9.2f %7.1f us %8.3f %9.3f  ", e.label.c_str(), f.best_us, f.yardstick_us,
                f.ratio(), f.median_ratio);
    if (e.tail.empty()) {
      std::printf("%s\n", target);
    } else {
      std::printf("%-27s%s\n", target, e.tail.c_str());
    }
  }

  EVP_MD_CTX *ctx_;
  std::vector<Entry> entries_;
};

}  // namespace bench_alternation

#endif  // JVOP_BENCH_ALTERNATION_H
