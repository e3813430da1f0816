// report.h - what the benchmark programs share for their summaries: a
// console reporter that keeps each benchmark's median over its repetitions
// (and, for programs run without repetitions, the single run), and the usual
// start and end of a run.
#ifndef JVOP_BENCH_REPORT_H
#define JVOP_BENCH_REPORT_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench_report {

// Figures of one run: the time per iteration in the benchmark's unit (wall
// clock, and the CPU time of the benchmark's thread, which leaves out the
// time other processes had the core) and its counters.
struct Figures {
  double time = 0;
  double cpu = 0;
  std::map<std::string, double> counters;

  // counter returns the counter called name, 0 when there is none.
  double counter(const std::string &name) const {
    const auto it = counters.find(name);
    return it == counters.end() ? 0 : it->second;
  }
};

// MedianReporter prints what the console reporter prints and keeps the
// figures of every benchmark that ran without error, under its function name
// followed by "/<args>" when it has arguments (e.g. "BM_KemDec/3").
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  explicit MedianReporter(OutputOptions options = OO_Defaults) : ConsoleReporter(options) {}

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      if (r.error_occurred) continue;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (!median && r.run_type != Run::RT_Iteration) continue;
      Figures f;
      f.time = r.GetAdjustedRealTime();
      f.cpu = r.GetAdjustedCPUTime();
      for (const auto &[name, c] : r.counters) f.counters[name] = c.value;
      (median ? medians_ : singles_)[key(r.run_name)] = std::move(f);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // median returns the median over the repetitions of name, or nullptr when
  // it did not run with repetitions.
  const Figures *median(const std::string &name) const { return find(medians_, name); }

  // median_or_single returns the median when name ran with repetitions, else
  // its single run; nullptr when it did not run.
  const Figures *median_or_single(const std::string &name) const {
    const Figures *m = median(name);
    return m != nullptr ? m : find(singles_, name);
  }

 private:
  static std::string key(const benchmark::BenchmarkName &n) {
    return n.args.empty() ? n.function_name : n.function_name + "/" + n.args;
  }
  static const Figures *find(const std::map<std::string, Figures> &m, const std::string &name) {
    const auto it = m.find(name);
    return it == m.end() ? nullptr : &it->second;
  }

  std::map<std::string, Figures> medians_, singles_;
};

// run initialises the library from the command line, runs the benchmarks it
// selects through reporter and shuts the library down. It returns false,
// having run nothing, when an argument is not recognised.
inline bool run(int argc, char **argv, benchmark::BenchmarkReporter &reporter) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return true;
}

}  // namespace bench_report

#endif  // JVOP_BENCH_REPORT_H
