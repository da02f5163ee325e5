#pragma once
// A console reporter that keeps each benchmark's time, so a program can print the growth ratio of
// two sizes after the table (the benchmarks that check that a step grows linearly use it).
//
//   RatioReporter reporter;  benchmark::RunSpecifiedBenchmarks(&reporter);
//   reporter.PrintRatio("BM_Build/5000", "BM_Build/20000", "20k/5k time ratio", "linear: 4");
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // Prints large/small time; nothing when either did not run.
  void PrintRatio(const std::string& small, const std::string& large, const char* label,
                  const char* note) const {
    auto s = times.find(small);
    auto l = times.find(large);
    if (s == times.end() || l == times.end() || s->second <= 0) return;
    std::printf("%s: %.2f (%s)\n", label, l->second / s->second, note);
  }
  std::map<std::string, double> times;
};
