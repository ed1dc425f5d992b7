#pragma once

// A console reporter that also keeps every run's time, so that a benchmark's
// main can print how its measurements compare to a reference measured in the
// same run. Machines here are shared and noisy: the ratios are what to watch.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace deziv {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

  void print_ratio(const std::string& label, const std::string& measured,
                   const std::string& reference) const {
    auto m = times_.find(measured);
    auto r = times_.find(reference);
    if (m == times_.end() || r == times_.end() || r->second <= 0) return;
    std::printf("%-44s %8.2fx the reference\n", label.c_str(), m->second / r->second);
  }

 private:
  std::map<std::string, double> times_;
};

// One ratio to print after the run: `measured`'s time over `reference`'s.
struct Ratio {
  const char* label;
  const char* measured;
  const char* reference;
};

// A benchmark program's main: runs the benchmarks the command line selects,
// then prints each ratio whose two benchmarks ran.
inline int run_benchmarks_with_ratios(int argc, char** argv, std::initializer_list<Ratio> ratios) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  for (const Ratio& ratio : ratios)
    reporter.print_ratio(ratio.label, ratio.measured, ratio.reference);
  benchmark::Shutdown();
  return 0;
}

}  // namespace deziv
